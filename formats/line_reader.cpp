#include "formats/line_reader.hpp"

#include <cstring>

namespace pizora {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Reads one more block behind what is left; false at the source's end. What was handed out
// before begin_ is dropped first, so the buffer holds at most a line and a block.
Result<bool> LineReader::fill() {
  if (ended_) {
    return false;
  }
  if (begin_ > 0) {
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
  const std::size_t held = buffer_.size();
  buffer_.resize(held + kBlockSize);
  const Result<std::size_t> got = source_->read(buffer_.data() + held, kBlockSize);
  buffer_.resize(held + got.value_or(0));
  if (!got || *got == 0) {
    ended_ = true;
  }
  if (!got) {
    return tl::unexpected<Problem>(got.error());
  }
  return *got != 0;
}

// Passes over a UTF-8 byte order mark at the source's start.
Result<void> LineReader::start() {
  started_ = true;
  while (buffer_.size() < kByteOrderMark.size()) {
    const Result<bool> filled = fill();
    if (!filled) {
      return tl::unexpected<Problem>(filled.error());
    }
    if (!*filled) {
      break;
    }
  }
  if (std::string_view(buffer_).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    buffer_.erase(0, kByteOrderMark.size());
  }
  return {};
}

// The next line ending in a line break within what the buffer holds, into last_; false when
// the buffer holds no line break beyond those already handed out.
bool LineReader::takeLine() {
  const char* start = buffer_.data() + begin_;
  const std::size_t held = buffer_.size() - begin_;
  const void* found = std::memchr(start + scanned_, '\n', held - scanned_);
  if (found == nullptr) {
    scanned_ = held;
    return false;
  }
  const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
  last_ = std::string_view(start, length);
  begin_ += length + 1;
  scanned_ = 0;
  return true;
}

Result<bool> LineReader::next(std::string_view& line) {
  if (kept_) {
    kept_ = false;
    line = last_;
    return true;
  }
  if (!started_) {
    if (const Result<void> started = start(); !started) {
      return tl::unexpected<Problem>(started.error());
    }
  }
  while (!takeLine()) {
    if (buffer_.size() - begin_ > kLongestSweepLine) {
      ended_ = true;
      buffer_.clear();
      begin_ = 0;
      scanned_ = 0;
      return problem(
          "is longer than " + std::to_string(kLongestSweepLine) + " bytes: no line of a sweep is",
          {}, static_cast<std::size_t>(number_ + 1));
    }
    const Result<bool> filled = fill();
    if (!filled) {
      return filled;
    }
    if (!*filled) {
      if (buffer_.size() == begin_) {
        return false;
      }
      // The last line, without a line break.
      last_ = std::string_view(buffer_.data() + begin_, buffer_.size() - begin_);
      begin_ = buffer_.size();
      scanned_ = 0;
      break;
    }
  }
  ++number_;
  line = last_;
  return true;
}

}  // namespace pizora
