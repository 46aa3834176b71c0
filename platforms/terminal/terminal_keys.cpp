// The decoder reads one key at a time from the front of the input: a plain byte, a UTF-8
// character, or a sequence that starts with Esc (CSI "Esc [", SS3 "Esc O", the Linux console's
// "Esc [ [", or Esc before a character for Alt). Modifier parameters of xterm's forms
// ("Esc [ 1 ; 5 D") pick the Shift, Ctrl or Alt form of the key, which the PC key table gives.
#include "platforms/terminal/terminal_keys.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "input/pc_keys.hpp"
#include "screen/cp437.hpp"

namespace pizora {

namespace {

// The byte that begins every sequence, and the Esc key's own.
constexpr char kEsc = keychar::Esc;
// Longest sequence the decoder waits for; anything longer is not a key.
constexpr std::size_t kMaxSequence = 32;

// Modifier bits as xterm numbers them in its parameter (the parameter less one).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;  // counted as Alt

KeyString chr(int code) {
  return KeyString(1, static_cast<char>(code));
}

// A key in a state that the table has a key string for.
KeyString pcKey(PcKey key, PcModifier modifier = PcModifier::None) {
  return *pcKeyString(key, modifier);
}

PcKey functionKey(int number) {
  return static_cast<PcKey>(static_cast<int>(PcKey::F1) + number - 1);
}

// Alt wins over Ctrl and Ctrl over Shift, as the PC BIOS decides; a state without a key string
// of its own falls back to the next one.
KeyString namedKey(PcKey key, int modifiers) {
  if ((modifiers & (kAlt | kMeta)) != 0) {
    if (std::optional<KeyString> alt = pcKeyString(key, PcModifier::Alt)) {
      return *alt;
    }
  }
  if ((modifiers & kCtrl) != 0) {
    return pcKey(key, PcModifier::Ctrl);
  }
  return pcKey(key, (modifiers & kShift) != 0 ? PcModifier::Shift : PcModifier::None);
}

// Alt with a character key gives the PC scan code of that key (US layout positions); shifted
// characters give the code of their key.
std::optional<KeyString> altKey(unsigned char c) {
  switch (c) {
    case keychar::Backspace:
    case 127:  // what most terminals send for Backspace
      return pcKey(PcKey::Backspace, PcModifier::Alt);
    case keychar::Tab:
      return pcKey(PcKey::Tab, PcModifier::Alt);
    case keychar::Enter:
      return pcKey(PcKey::Enter, PcModifier::Alt);
    case ' ':
      return pcKey(PcKey::Space, PcModifier::Alt);
    default:
      break;
  }
  // Ctrl+Alt with a letter: the letter's Alt code.
  if (c >= 1 && c <= 26) {
    c = static_cast<unsigned char>('a' + c - 1);
  }
  if (const std::optional<TypingKey> typing = keyTyping(static_cast<char>(c))) {
    return pcKeyString(typing->key, PcModifier::Alt);
  }
  return std::nullopt;
}

// A byte below 128 on its own: DEL (what most terminals send for Backspace) is Backspace, NUL
// (Ctrl+Space, Ctrl+2) is the PC's Ctrl+2; everything else is its own character.
KeyString plainByte(unsigned char b) {
  if (b == 127) {
    return pcKey(PcKey::Backspace);
  }
  if (b == 0) {
    return pcKey(PcKey::Digit2, PcModifier::Ctrl);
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

// A UTF-8 character as its code page 437 byte. Characters the code page lacks are dropped, and so
// are the graphic forms of the control codes (a typed heart is not Ctrl+C).
Step utf8Step(std::string_view rest, bool timedOut) {
  const Utf8Read read = readUtf8(rest);
  switch (read.kind) {
    case Utf8Read::Kind::Unfinished:
      return timedOut ? dropStep(read.length) : waitStep();
    case Utf8Read::Kind::Malformed:
      return dropStep(read.length);
    case Utf8Read::Kind::Character:
      break;
  }
  if (!read.permitted) {
    return dropStep(read.length);
  }
  const std::optional<std::uint8_t> code = unicodeToCp437(read.character);
  if (!code || *code < 32) {
    return dropStep(read.length);
  }
  return keyStep(read.length, chr(*code));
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

std::optional<PcKey> letterKey(char final) {
  switch (final) {
    case 'A':
      return PcKey::Up;
    case 'B':
      return PcKey::Down;
    case 'C':
      return PcKey::Right;
    case 'D':
      return PcKey::Left;
    case 'H':
      return PcKey::Home;
    case 'F':
      return PcKey::End;
    case 'E':
    case 'G':
      return PcKey::Centre;
    case 'P':
      return PcKey::F1;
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
std::optional<PcKey> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:  // rxvt
      return PcKey::Home;
    case 2:
      return PcKey::Ins;
    case 3:
      return PcKey::Del;
    case 4:
    case 8:  // rxvt
      return PcKey::End;
    case 5:
      return PcKey::PgUp;
    case 6:
      return PcKey::PgDn;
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
      return pcKey(PcKey::Tab, PcModifier::Shift);
    case '~':
    case '^':  // rxvt's Ctrl forms
    case '$':  // rxvt's Shift forms
    case '@':  // rxvt's Ctrl+Shift forms
      if (const std::optional<PcKey> key = tildeKey(first)) {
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
  if (const std::optional<PcKey> key = letterKey(s.final)) {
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
  if (const std::optional<PcKey> key = letterKey(final)) {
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
    return timedOut ? keyStep(1, pcKey(PcKey::Esc)) : waitStep();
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
      return timedOut ? keyStep(1, pcKey(PcKey::Esc)) : waitStep();
    }
    if (rest[2] != '[' && rest[2] != 'O') {
      return keyStep(1, pcKey(PcKey::Esc));
    }
    const SequenceStep s = sequenceStep(rest.substr(1), kAlt);
    switch (s.state) {
      case Sequence::State::Whole:
        return s.key ? keyStep(s.length + 1, *s.key) : dropStep(s.length + 1);
      case Sequence::State::Broken:
        return dropStep(s.length + 1);
      case Sequence::State::Unfinished:
        return timedOut ? keyStep(1, pcKey(PcKey::Esc)) : waitStep();
    }
    return dropStep(rest.size());
  }
  if (const std::optional<KeyString> key = altKey(static_cast<unsigned char>(second))) {
    return keyStep(2, *key);
  }
  // Nothing the PC keyboard has under Alt: the Esc key, and the rest on its own.
  return keyStep(1, pcKey(PcKey::Esc));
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
