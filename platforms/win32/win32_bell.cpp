// The tone is built once; PlaySound's SND_ASYNC returns at once and SND_NODEFAULT keeps the
// system's default sound out when the tone cannot be played.
#include "platforms/win32/win32_bell.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <string_view>

namespace pizora {

namespace {

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace

std::vector<std::uint8_t> bellWave() {
  constexpr std::uint32_t samples = kBellRate * kBellMs / 1000;
  constexpr std::uint32_t dataBytes = samples * 2;
  std::vector<std::uint8_t> wave;
  wave.reserve(44 + dataBytes);
  putText(wave, "RIFF");
  putLittleEndian(wave, 36 + dataBytes, 4);
  putText(wave, "WAVEfmt ");
  putLittleEndian(wave, 16, 4);  // the format chunk's size
  putLittleEndian(wave, 1, 2);   // PCM
  putLittleEndian(wave, 1, 2);   // mono
  putLittleEndian(wave, kBellRate, 4);
  putLittleEndian(wave, kBellRate * 2, 4);  // bytes per second
  putLittleEndian(wave, 2, 2);              // bytes per sample
  putLittleEndian(wave, 16, 2);             // bits per sample
  putText(wave, "data");
  putLittleEndian(wave, dataBytes, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const bool high = (2 * i * kBellHz / kBellRate) % 2 == 0;
    const std::int16_t sample = high ? kBellAmplitude : static_cast<std::int16_t>(-kBellAmplitude);
    putLittleEndian(wave, static_cast<std::uint16_t>(sample), 2);
  }
  return wave;
}

unsigned long bellPlayFlags() {
  return SND_MEMORY | SND_ASYNC | SND_NODEFAULT;
}

void ringBell(const Win32Bell& bell) {
  PlaySoundW(reinterpret_cast<LPCWSTR>(bell.wave.data()), nullptr, bellPlayFlags());
}

void silenceBell(const Win32Bell&) {
  PlaySoundW(nullptr, nullptr, 0);
}

}  // namespace pizora
