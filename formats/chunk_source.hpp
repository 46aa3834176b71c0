// The port the readers pull their bytes from, a block at a time, so a file of any length takes
// the same memory: an input file, standard input, or a string in the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace pizora {

// Thrown by a source that cannot be read, with the system's reason.
struct ReadFailure {
  std::string reason;
};

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Fills up to `size` bytes at `data` and returns how many; 0 at the end. Throws ReadFailure
  // when the source cannot be read.
  virtual std::size_t read(char* data, std::size_t size) = 0;
};

// Text held elsewhere, as a source: a file's start already read, looked at again. The text
// outlives it.
class TextChunks final : public ChunkSource {
 public:
  explicit TextChunks(std::string_view text) : text_(text) {}

  std::size_t read(char* data, std::size_t size) override {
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
