// UTF-8 read back from the front of a text: characters, the forms UTF-8 does not allow, bytes
// that are no character, and a character the text ends inside; and what is written reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/cp437.hpp"

namespace pizora {
namespace {

using Kind = Utf8Read::Kind;

// Rows fill expected in the order kind, length, character, permitted. For Malformed and Unfinished
// rows the last two are fillers the loop does not compare.
struct ReadCase {
  const char* name;
  std::string text;
  Utf8Read expected;
};

TEST(ReadUtf8, CharactersFormsNotAllowedMalformedAndUnfinished) {
  // A complete but disallowed form is still a Character, with permitted false: C0 AF carries the
  // bits 00000 101111, which is 0x2F or '/', and F4 90 80 80 gives 0x110000. NUL needs
  // std::string(1, '\0') because a literal would end at its first zero byte.
  const std::vector<ReadCase> cases{
      {"ASCII", "ab", {Kind::Character, 1, 'a', true}},
      {"NUL", std::string(1, '\0'), {Kind::Character, 1, 0, true}},
      {"two bytes", "\xc3\xa9z", {Kind::Character, 2, 0xE9, true}},
      {"three bytes", "\xe2\x96\x91", {Kind::Character, 3, 0x2591, true}},
      {"four bytes", "\xf0\x9f\x98\x80", {Kind::Character, 4, 0x1F600, true}},
      {"highest", "\xf4\x8f\xbf\xbf", {Kind::Character, 4, 0x10FFFF, true}},
      {"overlong in two", "\xc0\xaf", {Kind::Character, 2, '/', false}},
      {"overlong in three", "\xe0\x81\x81", {Kind::Character, 3, 'A', false}},
      {"overlong in four", "\xf0\x80\x80\xaf", {Kind::Character, 4, '/', false}},
      {"surrogate", "\xed\xa0\x80", {Kind::Character, 3, 0xD800, false}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {Kind::Character, 4, 0x110000, false}},
      {"lead byte F5", "\xf5\x80\x80\x80", {Kind::Character, 4, 0x140000, false}},
      {"continuation byte", "\x80", {Kind::Malformed, 1, 0, true}},
      {"byte F8", "\xf8\x88\x80\x80\x80", {Kind::Malformed, 1, 0, true}},
      {"byte FF", "\xff", {Kind::Malformed, 1, 0, true}},
      {"lead before ASCII", "\xc3z", {Kind::Malformed, 1, 0, true}},
      {"broken after one continuation", "\xe2\x96z", {Kind::Malformed, 2, 0, true}},
      {"broken after two continuations", "\xf0\x9f\x98z", {Kind::Malformed, 3, 0, true}},
      {"unfinished two", "\xc3", {Kind::Unfinished, 1, 0, true}},
      {"unfinished three", "\xe2\x96", {Kind::Unfinished, 2, 0, true}},
      {"unfinished four", "\xf0\x9f\x98", {Kind::Unfinished, 3, 0, true}},
      {"C0 alone is nothing to wait for", "\xc0", {Kind::Malformed, 1, 0, true}},
      {"C1 alone", "\xc1", {Kind::Malformed, 1, 0, true}},
      {"F5 unfinished", "\xf5\x80", {Kind::Malformed, 1, 0, true}},
  };
  for (const ReadCase& c : cases) {
    const Utf8Read read = readUtf8(c.text);
    EXPECT_EQ(read.kind, c.expected.kind) << c.name;
    EXPECT_EQ(read.length, c.expected.length) << c.name;
    // A read that found no character promises nothing here about character or permitted, so these
    // checks stay inside the condition.
    if (c.expected.kind == Kind::Character) {
      EXPECT_EQ(read.character, c.expected.character) << c.name;
      EXPECT_EQ(read.permitted, c.expected.permitted) << c.name;
    }
  }
}

TEST(ReadUtf8, WhatIsWrittenReadsBackWhole) {
  // These are the edges where the encoded length changes, such as 0x7FF with two bytes and 0x800
  // with three, and the two neighbours of the surrogate range, 0xD7FF and 0xE000.
  std::vector<char32_t> characters{0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                                   0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  for (int code = 0; code < 256; ++code) {
    characters.push_back(cp437ToUnicode(static_cast<std::uint8_t>(code)));
  }
  for (const char32_t character : characters) {
    // Failure messages print the number, since C++20 deletes streaming a char32_t to a narrow
    // stream.
    const auto code = static_cast<std::uint32_t>(character);
    std::string text;
    appendUtf8(text, character);
    // The extra "x" shows that the read stops at the end of the character and not at the end of
    // the text.
    const Utf8Read read = readUtf8(text + "x");
    EXPECT_EQ(read.kind, Kind::Character) << code;
    EXPECT_EQ(read.character, character);
    EXPECT_TRUE(read.permitted) << code;
    EXPECT_EQ(read.length, text.size()) << code;
    // Every shorter start of it waits for the rest.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      // Cuts start at 1, so no empty text is read, and a one-byte character skips this loop. For
      // U+10FFFF the cuts are 1, 2 and 3 bytes.
      EXPECT_EQ(readUtf8(text.substr(0, cut)).kind, Kind::Unfinished) << code << " " << cut;
    }
  }
}

}  // namespace
}  // namespace pizora
