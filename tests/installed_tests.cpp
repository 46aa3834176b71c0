// The tests' own look-up of an installed program: what decides whether the tests of ngspice's,
// xmllint's and rsvg-convert's runs take place or skip.
#include "support/installed.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_directory.hpp"

namespace pizora::support {
namespace {

TEST(Installed, FindsAnExecutableFileInAnyFolderOfThePath) {
  TempDirectory first;
  TempDirectory second;
  writeBytes(first.file("tool"), "#!/bin/sh\n");
  chmod(first.file("tool").c_str(), 0755);
  writeBytes(first.file("plain"), "text\n");
  chmod(first.file("plain").c_str(), 0644);
  std::filesystem::create_directory(first.file("folder"));
  writeBytes(second.file("later"), "#!/bin/sh\n");
  chmod(second.file("later").c_str(), 0700);
  const char* saved = std::getenv("PATH");
  const std::string before = saved != nullptr ? saved : "";
  setenv("PATH", (first.path().string() + ":" + second.path().string()).c_str(), 1);
  const struct {
    const char* program;
    bool found;
  } cases[] = {
      {"tool", true},     // in the first folder
      {"later", true},    // in the second
      {"plain", false},   // a file that may not be run
      {"folder", false},  // a directory of that name
      {"missing", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installed(c.program), c.found) << c.program;
  }
  setenv("PATH", before.c_str(), 1);
}

}  // namespace
}  // namespace pizora::support
