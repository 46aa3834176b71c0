// pizora-batch on the machine it runs on: the process's standard streams as the run's port,
// --help and --version printed, the serial ports listed, and a measuring run with its analyser,
// Ctrl+C and a directory for its sweeps. For the program's main; the run itself is portable.
#pragma once

#include <string>

#include "formats/chunk_source.hpp"
#include "tools/batch/analyser_run.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {

// Standard input, output and error of the process, unbuffered: what is written is out at once.
class StandardInput final : public ChunkSource {
 public:
  Result<std::size_t> read(char* data, std::size_t size) override;
};

class StandardStreams final : public BatchStreams {
 public:
  ChunkSource& standardInput() override { return input_; }
  Result<void> writeOutput(std::string_view bytes) override;
  void writeError(std::string_view bytes) override;

 private:
  StandardInput input_;
};

// --help and --version: their text on standard output, exit code 0 (1 when it cannot be
// written).
int printInformation(const std::string& text);

// --list-ports: the USB serial devices, one a line, with what the system says they are.
int listPorts();

// A run with the analyser: Ctrl+C ends every wait on it, its sweep is set back, and the program
// ends with what was measured kept. Without --save-sweeps the sweeps go to a directory of the
// program's own, removed at the end.
int measure(const BatchOptions& options, AnalyserOptions analyser);

}  // namespace pizora::batch
