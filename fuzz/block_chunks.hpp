// A source that gives a text in blocks of sizes the fuzzer chooses, so that the readers that
// pull their bytes a block at a time meet every way a line, a quote or a byte order mark can be
// cut between two reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/chunk_source.hpp"
#include "fuzz/fuzz_support.hpp"

namespace pizora::fuzzing {

// At each read at most the next of its block sizes (taken in turn); without sizes, what is asked.
class BlockChunks final : public ChunkSource {
 public:
  BlockChunks(std::string_view text, std::vector<std::size_t> sizes)
      : text_(text), sizes_(std::move(sizes)) {}

  Result<std::size_t> read(char* data, std::size_t size) override {
    const std::size_t block = sizes_.empty() ? size : sizes_[next_++ % sizes_.size()];
    const std::size_t count = std::min({size, block, text_.size() - position_});
    std::copy_n(text_.data() + position_, count, data);
    position_ += count;
    return count;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
  std::size_t position_ = 0;
};

// The block sizes from the input: a byte n (its low 4 bits), then n bytes, each a size less one.
inline std::vector<std::size_t> takeBlockSizes(ByteCursor& cursor) {
  const std::size_t count = takeByte(cursor) & 15;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    sizes.push_back(std::size_t{takeByte(cursor)} + 1);
  }
  return sizes;
}

}  // namespace pizora::fuzzing
