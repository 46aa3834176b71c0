// A string as a chunk source for the batch tool's readers, handed over at most `block` bytes at a
// time so the readers' joins across blocks are tried.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "formats/chunk_source.hpp"

namespace pizora::support {

class StringChunks final : public ChunkSource {
 public:
  explicit StringChunks(std::string text,
                        std::size_t block = std::numeric_limits<std::size_t>::max())
      : text_(std::move(text)), block_(block) {}

  Result<std::size_t> read(char* data, std::size_t size) override {
    const std::size_t count = std::min({size, block_, text_.size() - position_});
    std::copy_n(text_.data() + position_, count, data);
    position_ += count;
    return count;
  }

 private:
  std::string text_;
  std::size_t block_;
  std::size_t position_ = 0;
};

}  // namespace pizora::support
