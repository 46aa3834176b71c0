// pizora-filter: a crystal ladder filter designed from the crystals of one set and proved by the
// exact analysis of its circuit.
#include <cstddef>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include "platforms/windows/windows_program.hpp"
#else
#include "platforms/posix/program.hpp"
#endif
#include "formats/chunk_source.hpp"
#include "tools/filter/filter_run.hpp"
#include "tools/filter/options.hpp"

namespace {

// The process's standard input, for the input "-".
class StandardInput final : public pizora::ChunkSource {
 public:
  pizora::Result<std::size_t> read(char* data, std::size_t size) override {
    const auto got = pizora::readStandardInput(data, size);
    if (!got) {
      return pizora::readFailure(got.error());
    }
    return *got;
  }
};

void write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  pizora::useBinaryStandardStreams();
  const pizora::ProgramArguments arguments = pizora::programArguments(argc, argv);
  const auto options = pizora::filtertool::parseOptions(arguments.count(), arguments.values.data());
  if (!options) {
    write(stdout, options.error().output);
    write(stderr, options.error().error);
    return options.error().exitCode;
  }
  pizora::NativeFileSystem fs;
  std::string output;
  std::string errors;
  StandardInput input;
  const int code = pizora::filtertool::runFilter(*options, fs, input, output, errors);
  write(stdout, output);
  write(stderr, errors);
  return code;
}
