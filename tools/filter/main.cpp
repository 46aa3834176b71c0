// pizora-filter: a crystal ladder filter designed from the crystals of one set and proved by the
// exact analysis of its circuit.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platforms/windows/windows_files.hpp"
#else
#include "platforms/posix/files.hpp"
#endif
#include "tools/filter/filter_run.hpp"
#include "tools/filter/options.hpp"

namespace {

#ifdef _WIN32
using NativeFileSystem = pizora::WindowsFileSystem;

// The arguments in UTF-8, as the file system port takes names: the CRT's argv is in the ANSI
// code page, which cannot spell every file name.
std::vector<std::string> utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 0; i < count; ++i) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(needed, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), needed, nullptr, nullptr);
    text.resize(text.size() - 1);
    arguments.push_back(text);
  }
  LocalFree(wide);
  return arguments;
}
#else
using NativeFileSystem = pizora::PosixFileSystem;
#endif

void write(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  const std::vector<std::string> utf8 = utf8Arguments();
  std::vector<const char*> pointers;
  for (const std::string& text : utf8) {
    pointers.push_back(text.c_str());
  }
  if (!pointers.empty()) {
    argc = static_cast<int>(pointers.size());
  }
  const char* const* arguments = pointers.empty() ? argv : pointers.data();
#else
  const char* const* arguments = argv;
#endif
  const auto options = pizora::filtertool::parseOptions(argc, arguments);
  if (!options) {
    write(stdout, options.error().output);
    write(stderr, options.error().error);
    return options.error().exitCode;
  }
  NativeFileSystem fs;
  std::string output;
  std::string errors;
  const int code = pizora::filtertool::runFilter(*options, fs, output, errors);
  write(stdout, output);
  write(stderr, errors);
  return code;
}
