// Whether a program the tests would run (ngspice, rsvg-convert, xmllint) is installed: looked up
// in the folders of PATH as the shell looks a command up, without a shell or a redirect.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace pizora::support {

// An executable regular file named `program` in a folder of PATH (an empty entry names the
// working directory, as for the shell).
inline bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate = (folder.empty() ? "." : std::string(folder)) + "/" + program;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace pizora::support
