// The built pizora-batch run as a program, in a test directory: its exit status and what it
// wrote to standard output and error (kept in out.txt and err.txt there).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_directory.hpp"

namespace pizora::support {

struct Program {
  int status = -1;
  std::string out;
  std::string err;
};

// `arguments` as a shell reads them; the program is the one in PIZORA_BUILD_DIR.
inline Program runProgram(const TempDirectory& directory, const std::string& arguments) {
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string binary = std::string(build != nullptr ? build : ".") + "/pizora-batch";
  const std::string command = "cd '" + directory.path().string() + "' && '" + binary + "' " +
                              arguments + " > out.txt 2> err.txt";
  Program program;
  const int status = std::system(command.c_str());
  program.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  program.out = readBytes(directory.file("out.txt"));
  program.err = readBytes(directory.file("err.txt"));
  return program;
}

}  // namespace pizora::support
