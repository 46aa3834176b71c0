// The port the readers pull their bytes from, a block at a time, so a file of any length takes
// the same memory: an input file, standard input, or a string in the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/problem.hpp"

namespace pizora {

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Fills up to `size` bytes at `data` and returns how many; 0 at the end. A source that cannot
  // be read says so with readFailure.
  virtual Result<std::size_t> read(char* data, std::size_t size) = 0;
};

// The problem of a source that cannot be read, with the system's reason ("Device I/O error"):
// about the whole source, as the messages name it.
inline tl::unexpected<Problem> readFailure(std::string_view reason) {
  return problem("cannot be read: " + std::string(reason));
}

// Appends the source's bytes to `text`, `blockSize` at a time, until `text` holds `enough` bytes
// or more, or the source ends; the problem of a source that cannot be read.
inline Result<void> appendBlocks(ChunkSource& source, std::string& text, std::size_t enough,
                                 std::size_t blockSize) {
  std::string block(blockSize, '\0');
  while (text.size() < enough) {
    const Result<std::size_t> got = source.read(block.data(), block.size());
    if (!got) {
      return tl::unexpected<Problem>(got.error());
    }
    if (*got == 0) {
      break;
    }
    text.append(block, 0, *got);
  }
  return {};
}

// Text held elsewhere, as a source: a file's start already read, looked at again. The text
// outlives it.
class TextChunks final : public ChunkSource {
 public:
  explicit TextChunks(std::string_view text) : text_(text) {}

  Result<std::size_t> read(char* data, std::size_t size) override {
    const std::size_t count = std::min(size, text_.size() - position_);
    std::copy_n(text_.data() + position_, count, data);
    position_ += count;
    return count;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace pizora
