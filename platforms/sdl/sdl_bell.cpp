// SdlBell: SDL's queued audio on the default device, opened with standard error pointed at the
// null device so that the sound libraries' complaints about a missing device stay off it.
#include "platforms/sdl/sdl_bell.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace pizora {

namespace {

constexpr int kBellRate = 22050;  // samples per second
constexpr int kBellHz = 800;
constexpr int kBellMs = 100;
constexpr std::int16_t kBellAmplitude = 6000;
// After the tone has played the device stays open this much longer before it is closed.
constexpr int kAudioGraceMs = 50;

// Points standard error at /dev/null; returns a copy of the old descriptor (-1 when nothing
// was changed) for restoreStderr.
int muteStderr() {
  const int saved = dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || null < 0) {
    if (saved >= 0) {
      ::close(saved);
    }
    if (null >= 0) {
      ::close(null);
    }
    return -1;
  }
  dup2(null, STDERR_FILENO);
  ::close(null);
  return saved;
}

void restoreStderr(int saved) {
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
}

}  // namespace

SdlBell::SdlBell() {
  const int samples = kBellRate * kBellMs / 1000;
  tone_.resize(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const bool high = (2 * i * kBellHz / kBellRate) % 2 == 0;
    tone_[static_cast<std::size_t>(i)] = high ? kBellAmplitude : -kBellAmplitude;
  }
}

SdlBell::~SdlBell() {
  close();
}

void SdlBell::open() {
  audio_ = Audio::Unavailable;
  const int savedStderr = muteStderr();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec wanted{};
    wanted.freq = kBellRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ != 0) {
      SDL_PauseAudioDevice(device_, 0);
      audio_ = Audio::Open;
    } else {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  restoreStderr(savedStderr);
}

void SdlBell::close() {
  if (audio_ != Audio::Open) {
    return;
  }
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  // A device that opened once may open again for the next bell.
  audio_ = Audio::Untried;
}

int SdlBell::waitLimitMs() const {
  if (audio_ != Audio::Open) {
    return -1;
  }
  const std::uint64_t now = SDL_GetTicks64();
  // Past the end the device is closed as soon as its queue has drained; look again shortly.
  return now >= doneTicks_ ? 10 : static_cast<int>(doneTicks_ - now);
}

void SdlBell::closeWhenPlayed() {
  if (audio_ == Audio::Open && SDL_GetTicks64() >= doneTicks_ &&
      SDL_GetQueuedAudioSize(device_) == 0) {
    close();
  }
}

void SdlBell::ring() {
  if (audio_ == Audio::Untried) {
    open();
  }
  if (audio_ != Audio::Open) {
    return;
  }
  const auto toneBytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
  if (SDL_GetQueuedAudioSize(device_) > toneBytes) {
    return;
  }
  SDL_QueueAudio(device_, tone_.data(), toneBytes);
  const Uint32 queuedMs = SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t) * 1000 /
                          static_cast<Uint32>(kBellRate);
  doneTicks_ = SDL_GetTicks64() + queuedMs + kAudioGraceMs;
}

}  // namespace pizora
