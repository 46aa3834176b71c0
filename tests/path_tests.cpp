// Paths as text under both rules, whatever the system the tests run on: where a path is cut,
// its root, base name, extension and stem, and a name joined to a directory.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/path.hpp"

namespace pizora {
namespace {

struct SplitCase {
  std::string path;
  std::string directory;
  std::string name;
  std::size_t root;
  std::string extension;
  std::string stem;
  // The directory and the name joined again: with the separator the directory last uses, '/'
  // when it has none.
  std::string rejoined;
};

void checkSplits(const std::vector<SplitCase>& cases, PathRules rules) {
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = splitPath(c.path, rules);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(baseName(c.path, rules), c.name);
    EXPECT_EQ(pathRootLength(c.path, rules), c.root);
    EXPECT_EQ(hasPathRoot(c.path, rules), c.root > 0);
    EXPECT_EQ(pathExtension(c.path, rules), c.extension);
    EXPECT_EQ(pathStem(c.path, rules), c.stem);
    EXPECT_EQ(joinPath(parts.directory, parts.name, rules), c.rejoined);
  }
}

// path, directory, name, root length, extension, stem, rejoined
TEST(SplitPath, PosixCutsAtSlashesOnly) {
  checkSplits(
      {
          {"", "", "", 0, "", "", ""},
          {"x.csv", "", "x.csv", 0, ".csv", "x", "x.csv"},
          {"in/crystal.s2p", "in", "crystal.s2p", 0, ".s2p", "crystal", "in/crystal.s2p"},
          {"a/b/c", "a/b", "c", 0, "", "c", "a/b/c"},
          {"/x", "/", "x", 1, "", "x", "/x"},
          {"/", "/", "", 1, "", "", "/"},
          {"//x", "/", "x", 1, "", "x", "/x"},
          {"a//b", "a/", "b", 0, "", "b", "a/b"},
          {"a/", "a", "", 0, "", "", "a/"},
          {"/usr/share/a.tar.gz", "/usr/share", "a.tar.gz", 1, ".gz", "a.tar",
           "/usr/share/a.tar.gz"},
          {"dir.d/file", "dir.d", "file", 0, "", "file", "dir.d/file"},
          {"dir/.json", "dir", ".json", 0, ".json", ".json", "dir/.json"},
          {"dir/x.", "dir", "x.", 0, ".", "x", "dir/x."},
          // A backslash is a letter of a name, and so is a colon.
          {"in\\pizora1.dat", "", "in\\pizora1.dat", 0, ".dat", "in\\pizora1", "in\\pizora1.dat"},
          {"C:\\x", "", "C:\\x", 0, "", "C:\\x", "C:\\x"},
          {"C:x", "", "C:x", 0, "", "C:x", "C:x"},
          {"\\\\server\\share\\x", "", "\\\\server\\share\\x", 0, "", "\\\\server\\share\\x",
           "\\\\server\\share\\x"},
      },
      PathRules::Posix);
}

TEST(SplitPath, WindowsCutsAtBothSeparatorsAfterDrivesAndShares) {
  checkSplits(
      {
          {"", "", "", 0, "", "", ""},
          {"x.csv", "", "x.csv", 0, ".csv", "x", "x.csv"},
          {"in\\crystal.s2p", "in", "crystal.s2p", 0, ".s2p", "crystal", "in/crystal.s2p"},
          {"in/crystal.s2p", "in", "crystal.s2p", 0, ".s2p", "crystal", "in/crystal.s2p"},
          {"out\\t2.txt", "out", "t2.txt", 0, ".txt", "t2", "out/t2.txt"},
          {"in\\pizora1.dat", "in", "pizora1.dat", 0, ".dat", "pizora1", "in/pizora1.dat"},
          {"a/b\\c", "a/b", "c", 0, "", "c", "a/b/c"},
          {"a\\b/c", "a\\b", "c", 0, "", "c", "a\\b\\c"},
          {"a\\", "a", "", 0, "", "", "a/"},
          {"a\\\\b", "a\\", "b", 0, "", "b", "a\\b"},
          // The root of the current drive.
          {"\\x", "\\", "x", 1, "", "x", "\\x"},
          {"/x", "/", "x", 1, "", "x", "/x"},
          {"\\", "\\", "", 1, "", "", "\\"},
          // A drive's root, and the working directory of a drive.
          {"C:\\x.s2p", "C:\\", "x.s2p", 3, ".s2p", "x", "C:\\x.s2p"},
          {"c:/x", "c:/", "x", 3, "", "x", "c:/x"},
          {"C:\\in\\x.s2p", "C:\\in", "x.s2p", 3, ".s2p", "x", "C:\\in\\x.s2p"},
          {"C:\\", "C:\\", "", 3, "", "", "C:\\"},
          {"C:x.s2p", "C:", "x.s2p", 2, ".s2p", "x", "C:x.s2p"},
          {"C:in\\x", "C:in", "x", 2, "", "x", "C:in/x"},
          {"C:", "C:", "", 2, "", "", "C:"},
          {"Z:\\tmp\\out\\t2.txt", "Z:\\tmp\\out", "t2.txt", 3, ".txt", "t2",
           "Z:\\tmp\\out\\t2.txt"},
          // A colon after anything but one letter is part of a name.
          {"1:x", "", "1:x", 0, "", "1:x", "1:x"},
          {"ab:x", "", "ab:x", 0, "", "ab:x", "ab:x"},
          // UNC shares, and names without the length limit.
          {"\\\\server\\share\\x.s2p", "\\\\server\\share\\", "x.s2p", 15, ".s2p", "x",
           "\\\\server\\share\\x.s2p"},
          {"\\\\server\\share\\in\\x", "\\\\server\\share\\in", "x", 15, "", "x",
           "\\\\server\\share\\in\\x"},
          {"\\\\server\\share", "\\\\server\\share", "", 14, "", "", "\\\\server\\share\\"},
          {"\\\\server", "\\\\server", "", 8, "", "", "\\\\server\\"},
          {"//server/share/x", "//server/share/", "x", 15, "", "x", "//server/share/x"},
          {"\\\\?\\C:\\dir\\file", "\\\\?\\C:\\dir", "file", 7, "", "file", "\\\\?\\C:\\dir\\file"},
          {"//?/C:/dir/file", "//?/C:/dir", "file", 7, "", "file", "//?/C:/dir/file"},
      },
      PathRules::Windows);
}

struct JoinCase {
  std::string directory;
  std::string name;
  std::string joined;
};

// POSIX joins with one slash; Windows with the separator the directory last uses, and a drive's
// working directory ("C:") with none.
TEST(JoinPath, JoinsWithTheRulesSeparator) {
  const std::pair<PathRules, std::vector<JoinCase>> tables[] = {
      {PathRules::Posix,
       {
           {"", "x", "x"},
           {"plots", "x.svg", "plots/x.svg"},
           {"plots/", "x.svg", "plots/x.svg"},
           {"/", "x", "/x"},
           {"a\\b", "x", "a\\b/x"},
           {"C:", "x", "C:/x"},
           {"a", "", "a/"},
       }},
      {PathRules::Windows,
       {
           {"", "x", "x"},
           {"plots", "x.svg", "plots/x.svg"},
           {"out\\plots", "x.svg", "out\\plots\\x.svg"},
           {"out/plots", "x.svg", "out/plots/x.svg"},
           {"a\\b/c", "x", "a\\b/c/x"},
           {"a/b\\c", "x", "a/b\\c\\x"},
           {"plots\\", "x.svg", "plots\\x.svg"},
           {"plots/", "x.svg", "plots/x.svg"},
           {"C:", "x", "C:x"},
           {"c:", "x", "c:x"},
           {"C:\\", "x", "C:\\x"},
           {"\\", "x", "\\x"},
           {"\\\\server\\share", "x", "\\\\server\\share\\x"},
           {"ab:", "x", "ab:/x"},
       }},
  };
  for (const auto& [rules, cases] : tables) {
    for (const JoinCase& c : cases) {
      EXPECT_EQ(joinPath(c.directory, c.name, rules), c.joined)
          << c.directory << " + " << c.name << (rules == PathRules::Windows ? " (Windows)" : "");
    }
  }
}

TEST(PathRules, NativeRulesAreTheBuildsSystems) {
#ifdef _WIN32
  EXPECT_EQ(kNativePathRules, PathRules::Windows);
#else
  EXPECT_EQ(kNativePathRules, PathRules::Posix);
#endif
  EXPECT_EQ(splitPath("in\\x").name, kNativePathRules == PathRules::Windows ? "x" : "in\\x");
}

}  // namespace
}  // namespace pizora
