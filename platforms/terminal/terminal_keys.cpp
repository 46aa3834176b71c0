// The decoder reads one key at a time from the front of the input: a plain byte, a UTF-8
// character, or a sequence that starts with Esc (CSI "Esc [", SS3 "Esc O", the Linux console's
// "Esc [ [", or Esc before a character for Alt). Modifier parameters of xterm's forms
// ("Esc [ 1 ; 5 D") pick the Shift, Ctrl or Alt code of the key from a table of PC BIOS codes.
#include "platforms/terminal/terminal_keys.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "screen/cp437.hpp"

namespace pizora {

namespace {

constexpr char kEsc = 0x1B;
// Longest sequence the decoder waits for; anything longer is not a key.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits as xterm numbers them in its parameter (the parameter less one).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;  // counted as Alt

constexpr int kNoCode = -1;

KeyString ext(int code) {
  return KeyString{'\0', static_cast<char>(code)};
}
KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

// Keys without a character, with their PC codes plain and under Shift, Ctrl and Alt.
enum class Named { Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del, Begin, F1 };

struct NamedCodes {
  int plain;
  int shift;
  int ctrl;
  int alt;
};

// Up to Begin in the order of `Named`; F1 to F12 follow.
constexpr std::array<NamedCodes, 23> kNamedCodes{{
    {72, 72, 141, 152},      // Up
    {80, 80, 145, 160},      // Down
    {77, 77, 116, 157},      // Right
    {75, 75, 115, 155},      // Left
    {71, 71, 119, 151},      // Home
    {79, 79, 117, 159},      // End
    {73, 73, 132, 153},      // PgUp
    {81, 81, 118, 161},      // PgDn
    {82, 82, 146, 162},      // Ins
    {83, 83, 147, 163},      // Del
    {76, 76, 143, kNoCode},  // the keypad's centre key with Num Lock off
    {59, 84, 94, 104},       // F1
    {60, 85, 95, 105},       // F2
    {61, 86, 96, 106},       // F3
    {62, 87, 97, 107},       // F4
    {63, 88, 98, 108},       // F5
    {64, 89, 99, 109},       // F6
    {65, 90, 100, 110},      // F7
    {66, 91, 101, 111},      // F8
    {67, 92, 102, 112},      // F9
    {68, 93, 103, 113},      // F10
    {133, 135, 137, 139},    // F11
    {134, 136, 138, 140},    // F12
}};

Named functionKey(int number) {
  return static_cast<Named>(static_cast<int>(Named::F1) + number - 1);
}

// Alt wins over Ctrl and Ctrl over Shift, as the PC BIOS decides; a state without a code of its
// own falls back to the next one.
KeyString namedKey(Named key, int modifiers) {
  const NamedCodes& codes = kNamedCodes[static_cast<std::size_t>(key)];
  if ((modifiers & (kAlt | kMeta)) != 0 && codes.alt != kNoCode) {
    return ext(codes.alt);
  }
  if ((modifiers & kCtrl) != 0) {
    return ext(codes.ctrl);
  }
  return ext((modifiers & kShift) != 0 ? codes.shift : codes.plain);
}

// Alt with a character key gives the PC scan code of that key (US layout positions); shifted
// characters give the code of their key.
std::optional<KeyString> altKey(unsigned char c) {
  constexpr std::string_view kRow1 = "qwertyuiop";  // 16 to 25
  constexpr std::string_view kRow2 = "asdfghjkl";   // 30 to 38
  constexpr std::string_view kRow3 = "zxcvbnm";     // 44 to 50
  constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
  struct Punctuation {
    char c;
    int code;
  };
  constexpr std::array<Punctuation, 11> kPunctuation{{{'-', 130},
                                                      {'=', 131},
                                                      {'[', 26},
                                                      {']', 27},
                                                      {';', 39},
                                                      {'\'', 40},
                                                      {'`', 41},
                                                      {'\\', 43},
                                                      {',', 51},
                                                      {'.', 52},
                                                      {'/', 53}}};
  switch (c) {
    case 8:
    case 127:
      return ext(14);  // Alt+Backspace
    case 9:
      return ext(165);  // Alt+Tab
    case 13:
      return ext(28);  // Alt+Enter
    case ' ':
      return chr(' ');  // Alt+space types the blank on a PC
    default:
      break;
  }
  // Ctrl+Alt with a letter: the letter's Alt code.
  if (c >= 1 && c <= 26) {
    c = static_cast<unsigned char>('a' + c - 1);
  }
  if (c >= 'A' && c <= 'Z') {
    c = static_cast<unsigned char>(c - 'A' + 'a');
  }
  if (const std::size_t at = kShifted.find(static_cast<char>(c)); at != std::string_view::npos) {
    c = static_cast<unsigned char>(kUnshifted[at]);
  }
  if (c >= '1' && c <= '9') {
    return ext(120 + (c - '1'));
  }
  if (c == '0') {
    return ext(129);
  }
  for (const auto& [row, base] :
       {std::pair{kRow1, 16}, std::pair{kRow2, 30}, std::pair{kRow3, 44}}) {
    if (const std::size_t at = row.find(static_cast<char>(c)); at != std::string_view::npos) {
      return ext(base + static_cast<int>(at));
    }
  }
  for (const Punctuation& p : kPunctuation) {
    if (p.c == static_cast<char>(c)) {
      return ext(p.code);
    }
  }
  return std::nullopt;
}

// A byte below 128 on its own: DEL (what most terminals send for Backspace) is Backspace, NUL
// (Ctrl+Space, Ctrl+2) is the PC's Ctrl+2; everything else is its own character.
KeyString plainByte(unsigned char b) {
  if (b == 127) {
    return chr(8);
  }
  if (b == 0) {
    return ext(3);
  }
  return chr(b);
}

// One step of the decoder.
enum class Outcome { Key, Drop, Wait };

struct Step {
  Outcome outcome = Outcome::Drop;
  std::size_t length = 1;
  KeyString key;
};

Step keyStep(std::size_t length, KeyString key) {
  return {Outcome::Key, length, std::move(key)};
}
Step dropStep(std::size_t length) {
  return {Outcome::Drop, length, {}};
}
Step waitStep() {
  return {Outcome::Wait, 0, {}};
}

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// A UTF-8 character as its code page 437 byte. Characters the code page lacks are dropped, and so
// are the graphic forms of the control codes (a typed heart is not Ctrl+C).
Step utf8Step(std::string_view rest, bool timedOut) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = 0;
  char32_t character = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
    lowest = 0x10000;
  } else {
    return dropStep(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= rest.size()) {
      return timedOut ? dropStep(rest.size()) : waitStep();
    }
    const auto b = static_cast<unsigned char>(rest[i]);
    if (!isContinuation(b)) {
      return dropStep(i);
    }
    character = character << 6 | (b & 0x3F);
  }
  if (character < lowest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return dropStep(length);
  }
  const std::optional<std::uint8_t> code = unicodeToCp437(character);
  if (!code || *code < 32) {
    return dropStep(length);
  }
  return keyStep(length, chr(*code));
}

// A CSI or SS3 sequence split into its parts.
struct Sequence {
  enum class State { Whole, Unfinished, Broken } state = State::Broken;
  std::size_t length = 0;  // Whole: the whole sequence; Broken: the bytes up to the bad one
  std::array<int, 2> numbers{};
  int count = 0;             // numbers given
  bool privateForm = false;  // parameter bytes other than digits and ';'
  char final = 0;
};

// Reads parameters, intermediates and the final byte from `at` on.
Sequence readSequence(std::string_view rest, std::size_t at) {
  Sequence sequence;
  int current = -1;
  auto endNumber = [&] {
    if (sequence.count < static_cast<int>(sequence.numbers.size())) {
      sequence.numbers[static_cast<std::size_t>(sequence.count)] = current < 0 ? 1 : current;
    }
    ++sequence.count;
    current = -1;
  };
  bool intermediates = false;
  for (std::size_t i = at; i < rest.size(); ++i) {
    if (i >= kMaxSequence) {
      sequence.length = i;
      return sequence;
    }
    const auto b = static_cast<unsigned char>(rest[i]);
    if (b >= '0' && b <= '?' && !intermediates) {
      if (b >= '0' && b <= '9') {
        current = std::min((current < 0 ? 0 : current) * 10 + (b - '0'), 9999);
      } else if (b == ';') {
        endNumber();
      } else {
        sequence.privateForm = true;
      }
    } else if (b >= 0x20 && b <= 0x2F) {
      intermediates = true;
      sequence.privateForm = true;
    } else if (b >= 0x40 && b <= 0x7E) {
      if (current >= 0 || sequence.count > 0) {
        endNumber();
      }
      sequence.state = Sequence::State::Whole;
      sequence.length = i + 1;
      sequence.final = static_cast<char>(b);
      return sequence;
    } else {
      sequence.length = i;
      return sequence;
    }
  }
  sequence.state = Sequence::State::Unfinished;
  return sequence;
}

// xterm's modifier parameter: 1 + the modifier bits.
int modifiersOf(int parameter) {
  return parameter > 1 ? parameter - 1 : 0;
}

std::optional<Named> letterKey(char final) {
  switch (final) {
    case 'A':
      return Named::Up;
    case 'B':
      return Named::Down;
    case 'C':
      return Named::Right;
    case 'D':
      return Named::Left;
    case 'H':
      return Named::Home;
    case 'F':
      return Named::End;
    case 'E':
    case 'G':
      return Named::Begin;
    case 'P':
      return Named::F1;
    case 'Q':
      return functionKey(2);
    case 'R':
      return functionKey(3);
    case 'S':
      return functionKey(4);
    default:
      return std::nullopt;
  }
}

// The number of the VT220 "Esc [ n ~" forms.
std::optional<Named> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:  // rxvt
      return Named::Home;
    case 2:
      return Named::Ins;
    case 3:
      return Named::Del;
    case 4:
    case 8:  // rxvt
      return Named::End;
    case 5:
      return Named::PgUp;
    case 6:
      return Named::PgDn;
    case 23:
      return functionKey(11);
    case 24:
      return functionKey(12);
    default:
      break;
  }
  if (number >= 11 && number <= 15) {
    return functionKey(number - 10);
  }
  if (number >= 17 && number <= 21) {
    return functionKey(number - 11);
  }
  return std::nullopt;
}

std::optional<KeyString> csiKey(const Sequence& s, int modifiers) {
  if (s.privateForm || s.count > 2) {
    return std::nullopt;
  }
  const int first = s.count > 0 ? s.numbers[0] : 1;
  if (s.count == 2) {
    modifiers |= modifiersOf(s.numbers[1]);
  }
  switch (s.final) {
    case 'Z':
      return ext(15);  // Shift+Tab
    case '~':
    case '^':  // rxvt's Ctrl forms
    case '$':  // rxvt's Shift forms
    case '@':  // rxvt's Ctrl+Shift forms
      if (const std::optional<Named> key = tildeKey(first)) {
        const int rxvt = s.final == '^'   ? kCtrl
                         : s.final == '$' ? kShift
                         : s.final == '@' ? kCtrl | kShift
                                          : 0;
        return namedKey(*key, modifiers | rxvt);
      }
      return std::nullopt;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift+arrows
      return namedKey(*letterKey(static_cast<char>(s.final - 'a' + 'A')), modifiers | kShift);
    default:
      break;
  }
  // "Esc [ 2 A" would be a cursor movement, not a key: only 1 stands before a modifier.
  if (first != 1) {
    return std::nullopt;
  }
  if (const std::optional<Named> key = letterKey(s.final)) {
    return namedKey(*key, modifiers);
  }
  return std::nullopt;
}

std::optional<KeyString> ss3Key(const Sequence& s, int modifiers) {
  if (s.privateForm || s.count > 2) {
    return std::nullopt;
  }
  // Some terminals put the modifier straight after "Esc O" ("Esc O 5 P"), others after a 1.
  if (s.count > 0) {
    modifiers |= modifiersOf(s.numbers[static_cast<std::size_t>(s.count - 1)]);
  }
  const char final = s.final;
  if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl+arrows
    return namedKey(*letterKey(static_cast<char>(final - 'a' + 'A')), modifiers | kCtrl);
  }
  // The numeric keypad in application mode types its characters.
  if (final >= 'p' && final <= 'y') {
    return chr('0' + (final - 'p'));
  }
  constexpr std::string_view kKeypadFinals = "jklmnoXM";
  constexpr std::string_view kKeypadChars = "*+,-./=\r";
  if (const std::size_t at = kKeypadFinals.find(final); at != std::string_view::npos) {
    return chr(kKeypadChars[at]);
  }
  if (const std::optional<Named> key = letterKey(final)) {
    return namedKey(*key, modifiers);
  }
  return std::nullopt;
}

// A CSI or SS3 sequence at the front of `rest` ("Esc [" or "Esc O" already seen there), with
// `modifiers` held on top of the ones it names.
struct SequenceStep {
  Sequence::State state = Sequence::State::Broken;
  std::size_t length = 0;
  std::optional<KeyString> key;
};

SequenceStep sequenceStep(std::string_view rest, int modifiers) {
  const bool csi = rest[1] == '[';
  if (csi && rest.size() > 2 && rest[2] == '[') {
    // The Linux console's F1 to F5: "Esc [ [ A" to "Esc [ [ E".
    if (rest.size() == 3) {
      return {Sequence::State::Unfinished, 0, std::nullopt};
    }
    if (rest[3] >= 'A' && rest[3] <= 'E') {
      return {Sequence::State::Whole, 4, namedKey(functionKey(rest[3] - 'A' + 1), modifiers)};
    }
    return {Sequence::State::Broken, 3, std::nullopt};
  }
  const Sequence sequence = readSequence(rest, 2);
  if (sequence.state != Sequence::State::Whole) {
    return {sequence.state, sequence.length, std::nullopt};
  }
  return {Sequence::State::Whole, sequence.length,
          csi ? csiKey(sequence, modifiers) : ss3Key(sequence, modifiers)};
}

Step escapeStep(std::string_view rest, bool timedOut) {
  if (rest.size() == 1) {
    return timedOut ? keyStep(1, chr(kEsc)) : waitStep();
  }
  const char second = rest[1];
  if (second == '[' || second == 'O') {
    const SequenceStep s = sequenceStep(rest, 0);
    switch (s.state) {
      case Sequence::State::Whole:
        return s.key ? keyStep(s.length, *s.key) : dropStep(s.length);
      case Sequence::State::Broken:
        // "Esc [" or "Esc O" before a byte that no sequence has was Alt with that key.
        if (s.length == 2) {
          return keyStep(2, *altKey(static_cast<unsigned char>(second)));
        }
        return dropStep(s.length);
      case Sequence::State::Unfinished:
        if (!timedOut) {
          return waitStep();
        }
        // "Esc [" or "Esc O" and nothing after it was Alt with that key.
        if (rest.size() == 2) {
          return keyStep(2, *altKey(static_cast<unsigned char>(second)));
        }
        return dropStep(rest.size());
    }
    return dropStep(rest.size());
  }
  if (second == kEsc) {
    // Esc before a sequence is Alt with its key (rxvt, xterm without its modifier forms); Esc
    // before anything else is the Esc key pressed twice.
    if (rest.size() == 2) {
      return timedOut ? keyStep(1, chr(kEsc)) : waitStep();
    }
    if (rest[2] != '[' && rest[2] != 'O') {
      return keyStep(1, chr(kEsc));
    }
    const SequenceStep s = sequenceStep(rest.substr(1), kAlt);
    switch (s.state) {
      case Sequence::State::Whole:
        return s.key ? keyStep(s.length + 1, *s.key) : dropStep(s.length + 1);
      case Sequence::State::Broken:
        return dropStep(s.length + 1);
      case Sequence::State::Unfinished:
        return timedOut ? keyStep(1, chr(kEsc)) : waitStep();
    }
    return dropStep(rest.size());
  }
  if (const std::optional<KeyString> key = altKey(static_cast<unsigned char>(second))) {
    return keyStep(2, *key);
  }
  // Nothing the PC keyboard has under Alt: the Esc key, and the rest on its own.
  return keyStep(1, chr(kEsc));
}

Step nextStep(std::string_view rest, bool timedOut) {
  const auto b = static_cast<unsigned char>(rest[0]);
  if (b == kEsc) {
    return escapeStep(rest, timedOut);
  }
  if (b < 0x80) {
    return keyStep(1, plainByte(b));
  }
  return utf8Step(rest, timedOut);
}

}  // namespace

TerminalKeys decodeTerminalKeys(std::string_view bytes, bool timedOut) {
  TerminalKeys result;
  while (result.used < bytes.size()) {
    Step step = nextStep(bytes.substr(result.used), timedOut);
    if (step.outcome == Outcome::Wait) {
      break;
    }
    if (step.outcome == Outcome::Key) {
      result.keys.push_back(std::move(step.key));
    }
    result.used += step.length;
  }
  return result;
}

}  // namespace pizora
