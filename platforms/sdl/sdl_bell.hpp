// The window's bell: a short square-wave tone through SDL audio, as a PC speaker gives it. The
// audio device is opened for a bell and closed again once the tone has played, since an open
// device keeps a thread busy; a machine without sound gives a silent bell.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace pizora {

class SdlBell {
 public:
  SdlBell();
  ~SdlBell();
  SdlBell(const SdlBell&) = delete;
  SdlBell& operator=(const SdlBell&) = delete;

  // Queues the tone, opening the device first where needed. One tone playing and one waiting
  // are enough: a held key does not pile up seconds of beeps.
  void ring();
  // How long a wait may block: without limit (-1), or until the tone has played and the device
  // can be closed.
  int waitLimitMs() const;
  // Closes the device once the tone has played.
  void closeWhenPlayed();
  // Closes the device at once; a later bell opens it again. Needed before SDL_Quit.
  void close();

 private:
  void open();

  enum class Audio { Untried, Open, Unavailable };
  Audio audio_ = Audio::Untried;
  SDL_AudioDeviceID device_ = 0;
  std::vector<std::int16_t> tone_;
  std::uint64_t doneTicks_ = 0;
};

}  // namespace pizora
