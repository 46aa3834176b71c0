// The batch tool run whole in a test: in a temporary directory, with standard input from a
// string and standard output and error collected.
#pragma once

#include <string>
#include <string_view>

#include "platforms/posix/files.hpp"
#include "tests/support/string_chunks.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::support {

struct BatchRun {
  int exitCode = 0;
  std::string out;
  std::string err;
};

// Standard input from a string; standard output and error into a run's strings.
class CollectedStreams final : public batch::BatchStreams {
 public:
  CollectedStreams(const std::string& standardInput, BatchRun& run)
      : input_(standardInput), run_(&run) {}

  ChunkSource& standardInput() override { return input_; }
  Result<void> writeOutput(std::string_view bytes) override {
    run_->out += bytes;
    return {};
  }
  void writeError(std::string_view bytes) override { run_->err += bytes; }

 private:
  StringChunks input_;
  BatchRun* run_;
};

// `seam` (a file system of the same directory, its failure seam set) stands in for the plain one
// when given.
inline BatchRun runBatchIn(const TempDirectory& directory, batch::BatchOptions options,
                           const std::string& standardInput = "", PosixFileSystem* seam = nullptr) {
  PosixFileSystem fs(directory.path().string());
  BatchRun result;
  CollectedStreams streams(standardInput, result);
  result.exitCode = batch::runBatch(options, seam != nullptr ? *seam : fs, streams);
  return result;
}

}  // namespace pizora::support
