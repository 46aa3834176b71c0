// The sweep readers' lines, pulled one at a time from a chunk source: memory for the longest
// line and one block, whatever the file's length, and nothing for blank or comment lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"

namespace pizora {

// No line of a sweep file is longer than this; a longer one is refused with its line number
// (a sweep's line is a frequency and a few numbers, so this is no file of points).
inline constexpr std::size_t kLongestSweepLine = 1 << 20;

class LineReader {
 public:
  explicit LineReader(ChunkSource& source) : source_(&source) {}

  // The next line without its line break (and a UTF-8 byte order mark at the file's start) in
  // `line`, true; false at the end. The text stays valid until the next call. The problem of a
  // line longer than kLongestSweepLine (on its line), or of a source that cannot be read; the
  // lines end there.
  Result<bool> next(std::string_view& line);

  // The number of the line last returned, from 1.
  int number() const { return number_; }

  // The next call of next() returns the same line again.
  void keep() { kept_ = true; }

 private:
  Result<bool> fill();
  Result<void> start();
  bool takeLine();

  ChunkSource* source_;
  std::string buffer_;
  std::size_t begin_ = 0;    // the first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line break
  std::string_view last_;
  bool kept_ = false;
  bool ended_ = false;
  bool started_ = false;
  int number_ = 0;
};

}  // namespace pizora
