// Helpers shared by the fuzz targets: a failed property aborts with a message (which libFuzzer
// reports as a crash and the replay program as a failed test), a cursor over the input bytes
// (taken one at a time, as 16-bit fractions or as text), and a scratch directory for the targets
// that need files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pizora::fuzzing {

[[noreturn]] inline void failProperty(const std::string& what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const std::string& what) {
  if (!holds) {
    failProperty(what);
  }
}

// Takes bytes from the front of the input; past its end every byte reads as 0.
struct ByteCursor {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

inline bool atEnd(const ByteCursor& cursor) {
  return cursor.position >= cursor.size;
}

inline std::uint8_t takeByte(ByteCursor& cursor) {
  return atEnd(cursor) ? 0 : cursor.data[cursor.position++];
}

// Two bytes, high first, as a fraction from 0 to 1.
inline double fraction(ByteCursor& cursor) {
  const unsigned high = takeByte(cursor);
  const unsigned low = takeByte(cursor);
  return static_cast<double>(high << 8 | low) / 65535.0;
}

// Up to `count` bytes as text.
inline std::string takeText(ByteCursor& cursor, std::size_t count) {
  const std::size_t available = atEnd(cursor) ? 0 : cursor.size - cursor.position;
  const std::size_t taken = count < available ? count : available;
  std::string text(reinterpret_cast<const char*>(cursor.data + cursor.position), taken);
  cursor.position += taken;
  return text;
}

inline std::string takeRest(ByteCursor& cursor) {
  return takeText(cursor, cursor.size);
}

// A fresh directory under the system's temporary directory, made once per process and removed
// when it ends; the fuzzer runs millions of inputs in one process, so the directory is reused and
// emptied between them.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pizora-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      failProperty("cannot make a scratch directory");
    }
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

inline const std::filesystem::path& scratchDirectory() {
  static const ScratchDirectory directory;
  return directory.path;
}

inline void emptyDirectory(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
}

}  // namespace pizora::fuzzing
