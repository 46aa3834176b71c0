// The text shell of the NanoVNA-H and NanoVNA-D firmwares, as pure functions on its bytes: the
// command lines, where an answer ends, what the identification says, and the replies of `sweep`,
// `cal`, `bandwidth` and `scan` (text and binary). The session (analyser_session.hpp) does the
// reading and writing; nothing here touches a port.
//
// The shell echoes every printable character it receives and ends the line with CR LF when it
// gets the CR; its answers are lines ended by CR LF, and the prompt "ch> " follows every answer.
// Frequencies are whole Hz; values are double precision.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace pizora::instruments {

inline constexpr std::string_view kPrompt = "ch> ";
// The shell keeps at most this many characters of a line and reads at most this many
// arguments after the command's name.
inline constexpr std::size_t kMostLineChars = 63;
inline constexpr std::size_t kMostArguments = 4;
// The scan's output mask: frequency, S11 and S21. S11 stays asked for, since the analyser's
// enhanced-response correction of S21 works from it. The binary bit makes it answer in bytes.
inline constexpr unsigned kScanMask = 0x07;
inline constexpr unsigned kBinaryMaskBit = 0x80;
// A binary scan's bytes: a 16-bit mask and a 16-bit count, then per point a 32-bit frequency
// and four 32-bit floats (S11 re, im, S21 re, im), all little-endian.
inline constexpr std::size_t kBinaryHeaderBytes = 4;
inline constexpr std::size_t kBinaryPointBytes = 20;

// The line sent for a command, CR at its end: the command's words as given. Refused (with
// why) when it holds what the shell cannot take: more than kMostArguments arguments, more than
// kMostLineChars characters, a character that is not printable.
tl::expected<std::string, std::string> commandLine(std::string_view command);

// What the shell echoes of a command: its characters, then CR LF.
std::string expectedEcho(std::string_view command);

// Where a text answer ends in the bytes after the echo: the offset of the prompt that starts a
// line (at the very start, or after a CR LF) and ends the bytes so far. None while the answer
// is still coming.
std::optional<std::size_t> promptOffset(std::string_view bytes);

// The lines of an answer (the bytes before the prompt), each without its CR LF; a last line
// without CR LF is kept too.
std::vector<std::string_view> answerLines(std::string_view answer);

// What the shell says of a command it does not know ("NAME?") or of arguments it cannot use
// ("usage: ..."): the line that says it, or empty.
std::string refusal(std::string_view command, std::string_view answer);

enum class Firmware { Unknown, NanoVnaH, NanoVnaD };
enum class ScanForm { Text, BinaryCommand, BinaryMask };

// What `version`, `info` and `help` tell of the analyser.
struct Identity {
  Firmware firmware = Firmware::Unknown;
  std::string version;  // the answer of `version`
  std::string board;    // "NanoVNA-H 4", from info's Board line; empty when it has none
  // The most points one scan may ask: what info states ("[p:401"), else 401 for the NanoVNA-D
  // firmware on a board of the STM32F303 (the H4), else the original hardware's 101.
  int pointsLimit = 101;
  // Binary scans: `scan_bin` where help lists it, else the binary mask bit of the NanoVNA-D
  // firmware, else text.
  ScanForm scanForm = ScanForm::Text;
};

// False when the answers are no NanoVNA shell's: `version` gave no version number.
bool looksLikeAnalyser(std::string_view versionAnswer);
Identity identify(std::string_view versionAnswer, std::string_view infoAnswer,
                  std::string_view helpAnswer);

// The sweep the analyser is set to, as `sweep` prints it ("START STOP POINTS").
struct SweepSetting {
  std::uint64_t startHz = 0;
  std::uint64_t stopHz = 0;
  int points = 0;
  friend bool operator==(const SweepSetting&, const SweepSetting&) = default;
};
tl::expected<SweepSetting, std::string> parseSweepSetting(std::string_view answer);
// The command that sets it back: "sweep START STOP POINTS".
std::string sweepCommand(const SweepSetting& setting);

// Whether `cal` reports a calibration applied: its answer holds the word "cal'ed".
bool calibrationApplied(std::string_view calAnswer);

// The IF bandwidth in Hz that `bandwidth` reports ("1000Hz 3", "bandwidth 1000", ...): the
// first number followed by "Hz", else the first number; none when there is no number.
std::optional<double> parseBandwidthHz(std::string_view answer);

// The time a scan may take before its silence is a fault: a margin for the USB and the
// analyser's own work, and per point a few periods of the IF bandwidth for each port and the
// synthesiser's settling. `bandwidthHz` none: the slowest bandwidth the firmwares offer.
int scanTimeLimitMs(int points, std::optional<double> bandwidthHz);

// One point of a scan.
struct ScanPoint {
  std::uint64_t hz = 0;
  std::complex<double> s11;
  std::complex<double> s21;
};

struct ScanData {
  std::vector<ScanPoint> points;  // strictly rising frequencies
  // The step of the last digit of the text values (1e-6 for six decimals; the finest the
  // answer shows, since the firmware prints every value alike), where the fit
  // weighs the quantisation; 0 for binary floats.
  double quantum = 0;
};

// The command of one scan of `points` points, in the analyser's form.
std::string scanCommand(std::uint64_t startHz, std::uint64_t stopHz, int points, ScanForm form);

// A text scan's answer (the bytes between echo and prompt): `points` lines of a frequency and
// four values, each followed by a separator (a space, or the tab, comma or semicolon a firmware
// may be set to), in decimals (six on the older firmwares, nine on NanoVNA-D) or byte 0x19 for
// an infinity. Refused, with the line and what is wrong, when it has fewer or more lines, a
// field that is no number, a "usage:" line, or frequencies that do not rise.
tl::expected<ScanData, std::string> parseScanText(std::string_view answer, int points);

// The bytes a binary scan of `points` points sends before its prompt.
constexpr std::size_t binaryScanBytes(int points) {
  return kBinaryHeaderBytes + kBinaryPointBytes * static_cast<std::size_t>(points);
}

// A binary scan's bytes: exactly binaryScanBytes(points), its header's mask holding the
// frequency, S11 and S21 and its count `points`.
tl::expected<ScanData, std::string> parseScanBinary(std::string_view bytes, int points);

}  // namespace pizora::instruments
