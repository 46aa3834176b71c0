// The batch tool run whole in a test: in a temporary directory, with standard input from a
// string and standard output and error collected.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platforms/posix/files.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::support {

struct BatchRun {
  int exitCode = 0;
  std::string out;
  std::string err;
};

// `seam` (a file system of the same directory, its failure seam set) stands in for the plain one
// when given.
inline BatchRun runBatchIn(const TempDirectory& directory, batch::BatchOptions options,
                           const std::string& standardInput = "", PosixFileSystem* seam = nullptr) {
  PosixFileSystem fs(directory.path().string());
  BatchRun result;
  auto position = std::make_shared<std::size_t>(0);
  batch::BatchIo io;
  io.fs = seam != nullptr ? seam : &fs;
  io.standardInput = [standardInput, position](char* data, std::size_t size) {
    const std::size_t count = std::min(size, standardInput.size() - *position);
    std::copy_n(standardInput.data() + *position, count, data);
    *position += count;
    return count;
  };
  io.standardOutput = [&](std::string_view bytes) { result.out += bytes; };
  io.standardError = [&](std::string_view bytes) { result.err += bytes; };
  result.exitCode = batch::runBatch(options, io);
  return result;
}

}  // namespace pizora::support
