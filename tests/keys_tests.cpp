// Key polling: the key strings, the two comparisons, the queue order, redirected standard input
// and a closed window.
#include "input/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_end.hpp"
#include "platforms/headless/scripted_platform.hpp"

namespace pizora {
namespace {

using namespace std::string_literals;

// Checks how keys are represented, compared and fetched. A key is a string: one byte for a
// character, or NUL and a code for a key without one. The fetching tests load a ScriptedPlatform
// with typed keys, redirected input or a window closing, then read it through pollKey, which
// returns empty when nothing waits, or waitKey, which goes on to the next key. The two also differ
// at the end of redirected input, where pollKey throws ProgramEnd and waitKey returns an empty
// key.
TEST(KeyStrings, KeysWithoutACharacterAreNulAndTheirPcCode) {
  struct Case {
    char code;
    std::string expected;
  };
  // The s suffix is needed: as plain C strings these would end at their leading NUL and be empty.
  const std::vector<Case> cases{
      {keycode::F1, "\0;"s},        {keycode::F7, "\0A"s},       {keycode::F10, "\0D"s},
      {keycode::F11, "\0\x85"s},    {keycode::F12, "\0\x86"s},   {keycode::Home, "\0G"s},
      {keycode::Up, "\0H"s},        {keycode::Left, "\0K"s},     {keycode::Right, "\0M"s},
      {keycode::End, "\0O"s},       {keycode::Down, "\0P"s},     {keycode::PgDn, "\0Q"s},
      {keycode::Ins, "\0R"s},       {keycode::Del, "\0S"s},      {keycode::CtrlLeft, "\0s"s},
      {keycode::CtrlRight, "\0t"s}, {keycode::CtrlEnd, "\0u"s},  {keycode::CtrlPgDn, "\0v"s},
      {keycode::CtrlHome, "\0w"s},  {keycode::Ctrl2, "\0\x03"s}, {keycode::CtrlBreak, "\0\0"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extendedKey(c.code), c.expected) << static_cast<int>(c.code);
    EXPECT_EQ(extendedKey(c.code).size(), 2u);
  }
}

TEST(KeyComparisons, WholeAndLastCharacter) {
  const KeyString f7 = extendedKey(keycode::F7);
  // F7 and a plain "A" share their last character but not the whole string.
  EXPECT_TRUE(lastCharIs(f7, 'A'));
  EXPECT_TRUE(lastCharIs("A", 'A'));
  EXPECT_FALSE(keyIs(f7, "A"));
  EXPECT_TRUE(keyIs("A", "A"));
  // "1" matches only the one-byte string.
  EXPECT_TRUE(keyIs("1", "1"));
  // The escape takes three octal digits, so this is NUL followed by the character 1, two bytes in
  // all.
  EXPECT_FALSE(keyIs("\0001"s, "1"));
  EXPECT_TRUE(lastCharIs("\0001"s, '1'));
  EXPECT_TRUE(keyIs(extendedKey(keycode::Right), "\0M"s));
  EXPECT_FALSE(keyIs("M", "\0M"s));
}

TEST(KeyComparisons, AnEmptyKeyStringMatchesNoKey) {
  const KeyString none;
  // Code 0 is included because an empty string's buffer still holds a terminating NUL, which must
  // not pass for a key.
  for (int code = 0; code < 256; ++code) {
    EXPECT_FALSE(lastCharIs(none, static_cast<char>(code))) << code;
    EXPECT_FALSE(keyIs(none, std::string(1, static_cast<char>(code)))) << code;
  }
  EXPECT_FALSE(keyIs(none, "\0\0"s));
}

TEST(PollKey, AnEmptyQueueGivesTheEmptyStringEveryTime) {
  ScriptedPlatform platform;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pollKey(platform), "");
  }
}

TEST(PollKey, FiveQueuedKeysComeInOrderAndTheSixthPollIsEmpty) {
  ScriptedPlatform platform;
  // Right is two bytes but has to arrive in a single poll.
  const std::vector<KeyString> typed{"3", extendedKey(keycode::Right), "\x1b", "\r", "a"};
  platform.typeAhead({typed[0], typed[1], typed[2], typed[3], typed[4]});
  for (const KeyString& key : typed) {
    EXPECT_EQ(pollKey(platform), key);
  }
  EXPECT_EQ(pollKey(platform), "");
}

TEST(PollKey, CtrlCAndCtrlBreakAreOrdinaryKeys) {
  ScriptedPlatform platform;
  platform.script({"\x03", extendedKey(keycode::CtrlBreak)});
  EXPECT_EQ(pollKey(platform), "\x03");
  EXPECT_EQ(pollKey(platform), "\0\0"s);
  EXPECT_EQ(pollKey(platform), "");
}

TEST(PollKey, RedirectedInputGivesBytesAndItsEndEndsTheProgramNormally) {
  ScriptedPlatform platform;
  platform.script("q");  // the keyboard plays no part
  platform.redirectStdin("x\0"s);
  EXPECT_EQ(pollKey(platform), "x");
  // A NUL byte from redirected input is a key of one byte, not the start of a two-byte key.
  EXPECT_EQ(pollKey(platform), "\0"s);
  // Caught by hand because the exception's ending is checked as well as its type.
  try {
    pollKey(platform);
    ADD_FAILURE() << "pollKey returned at the end of the input";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.ending, Ending::Normal);
  }
  // The scripted "q" is still there, so the keyboard was not read.
  EXPECT_EQ(platform.scriptLeft(), 1u);
}

TEST(PollKey, AClosedWindowIsReportedAfterTheKeysPressedBeforeIt) {
  ScriptedPlatform platform;
  platform.script("a");
  platform.scriptClose();
  EXPECT_EQ(pollKey(platform), "a");
  EXPECT_THROW(pollKey(platform), WindowClosed);
}

TEST(WaitKey, WaitsForTheNextScriptedKey) {
  ScriptedPlatform platform;
  platform.script({extendedKey(keycode::F1), "z"});
  EXPECT_EQ(waitKey(platform), extendedKey(keycode::F1));
  EXPECT_EQ(waitKey(platform), "z");
  // An exhausted script throws here, where pollKey would return an empty key.
  EXPECT_THROW(waitKey(platform), ScriptExhausted);
}

TEST(WaitKey, RedirectedInputEndsInAnEmptyKey) {
  ScriptedPlatform platform;
  platform.redirectStdin("7");
  EXPECT_EQ(waitKey(platform), "7");
  EXPECT_EQ(waitKey(platform), "");
}

TEST(WaitKey, AClosedWindowEndsTheWait) {
  ScriptedPlatform platform;
  platform.scriptClose();
  EXPECT_THROW(waitKey(platform), WindowClosed);
}

}  // namespace
}  // namespace pizora
