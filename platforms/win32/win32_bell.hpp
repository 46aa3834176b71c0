// The window's bell: a short 800 Hz square-wave tone, as a PC speaker gives it, played by
// PlaySound from a WAVE image in memory without waiting for it, so the window goes on taking
// messages while it sounds. A machine without sound (Wine without an audio driver) gives a
// silent bell. Beep is not used: it waits for the tone, and Wine's writes to standard output.
#pragma once

#include <cstdint>
#include <vector>

namespace pizora {

inline constexpr int kBellRate = 22050;  // samples per second
inline constexpr int kBellHz = 800;
inline constexpr int kBellMs = 100;
inline constexpr std::int16_t kBellAmplitude = 6000;

// The tone as a RIFF WAVE file: 16-bit mono PCM at kBellRate, kBellMs long.
std::vector<std::uint8_t> bellWave();

// The WAVE image must outlive the tone: a bell rung again stops the one that plays.
struct Win32Bell {
  std::vector<std::uint8_t> wave = bellWave();
};

// PlaySound's flags for the tone: from the image in memory, without waiting for it (the window
// goes on taking messages), and silent where no sound can be made rather than the system's
// default sound.
unsigned long bellPlayFlags();

void ringBell(const Win32Bell& bell);
// Stops a tone that plays, so the image can go.
void silenceBell(const Win32Bell& bell);

}  // namespace pizora
