// The layers of the source tree, read from its #include lines: a file includes only what stands
// below its own folder (or in it). The table here is the architecture; a test that fails names
// the file and line of the include that points up or sideways.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

struct Layer {
  std::string_view folder;
  // The folders its files may include besides their own; "*" is any folder of the project.
  std::vector<std::string_view> mayInclude;
};

// From the bottom up. Programs, tests, fuzzers and benchmarks stand above everything.
const std::vector<Layer> kLayers{
    {"core", {}},
    {"numbers", {"core"}},
    {"calc", {"core", "numbers"}},
    {"screen", {"core", "numbers"}},
    {"input", {"core", "numbers", "screen"}},
    {"storage", {"core", "numbers", "calc"}},
    {"app", {"core", "numbers", "calc", "screen", "input", "storage"}},
    {"platforms/posix", {"core"}},
    {"platforms/headless", {"core", "screen"}},
    {"platforms/sdl", {"core", "screen", "input", "platforms/posix"}},
    {"platforms/terminal", {"core", "screen", "input", "platforms/posix"}},
    {"platforms/windows", {"core"}},
    {"platforms/win32", {"core", "screen", "input", "platforms/windows"}},
    {"platforms/desktop",
     {"core", "numbers", "calc", "screen", "input", "storage", "app", "platforms/posix",
      "platforms/sdl", "platforms/terminal", "platforms/windows", "platforms/win32"}},
    {"tools", {"*"}},
    {"tests", {"*"}},
    {"fuzz", {"*"}},
    {"bench", {"*"}},
};

// Headers of the app that programs outside it may use: the run itself. Everything else in app/
// is its own business.
constexpr std::array<std::string_view, 1> kAppEntryHeaders{"app/main_loop.hpp"};

// The layer a project path belongs to: the longest folder of the table it lies in.
const Layer* layerOf(std::string_view path) {
  const Layer* best = nullptr;
  for (const Layer& layer : kLayers) {
    const std::string prefix = std::string(layer.folder) + "/";
    if (path.starts_with(prefix) &&
        (best == nullptr || layer.folder.size() > best->folder.size())) {
      best = &layer;
    }
  }
  return best;
}

bool allowed(const Layer& from, std::string_view included) {
  const Layer* to = layerOf(included);
  if (to == nullptr) {
    // Not in a layer of the table (a generated file, a file of the build): only programs and
    // tests may include it.
    return std::find(from.mayInclude.begin(), from.mayInclude.end(), "*") != from.mayInclude.end();
  }
  if (to == &from) {
    return true;
  }
  const bool anything =
      std::find(from.mayInclude.begin(), from.mayInclude.end(), "*") != from.mayInclude.end();
  if (anything) {
    // Programs use the app only through its entry, never its internals.
    return from.folder == "tests" || from.folder == "fuzz" || from.folder == "bench" ||
           to->folder != "app" ||
           std::find(kAppEntryHeaders.begin(), kAppEntryHeaders.end(), included) !=
               kAppEntryHeaders.end();
  }
  return std::find(from.mayInclude.begin(), from.mayInclude.end(), to->folder) !=
         from.mayInclude.end();
}

// Every `#include "..."` of the C++ files under `root` that breaks the table, as
// "FILE:LINE: includes "X" (FOLDER may not include FOLDER)".
std::vector<std::string> layeringViolations(const std::filesystem::path& root) {
  std::vector<std::string> violations;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::filesystem::path& path = it->path();
    const std::string relative = std::filesystem::relative(path, root).generic_string();
    if (it->is_directory() && (relative.starts_with("build") || relative.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string extension = path.extension().string();
    if (!it->is_regular_file() || (extension != ".cpp" && extension != ".hpp")) {
      continue;
    }
    const Layer* from = layerOf(relative);
    if (from == nullptr) {
      violations.push_back(relative + ": lies in no folder of the layers");
      continue;
    }
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || !std::string_view(line).substr(start).starts_with("#")) {
        continue;
      }
      const std::size_t keyword = line.find("include", start);
      const std::size_t open = line.find('"', start);
      if (keyword == std::string::npos || open == std::string::npos || open < keyword) {
        continue;
      }
      const std::size_t close = line.find('"', open + 1);
      const std::string included = line.substr(open + 1, close - open - 1);
      if (!allowed(*from, included)) {
        const Layer* to = layerOf(included);
        violations.push_back(
            relative + ":" + std::to_string(number) + ": includes \"" + included + "\" (" +
            std::string(from->folder) + " may not include " +
            (to == nullptr ? std::string("files outside the layers") : std::string(to->folder)) +
            ")");
      }
    }
  }
  std::sort(violations.begin(), violations.end());
  return violations;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(Layering, EveryIncludeOfTheTreePointsDown) {
  const std::vector<std::string> violations = layeringViolations(PIZORA_SOURCE_DIR);
  EXPECT_TRUE(violations.empty()) << joined(violations);
}

// A small tree with one file in each of a few layers, and one wrong include planted in it.
TEST(Layering, APlantedIncludeAgainstTheTableIsNamedWithItsLine) {
  support::TempDirectory tree;
  const auto write = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((tree.path() / relative).parent_path());
    support::writeBytes(tree.file(relative), text);
  };
  write("core/fault.hpp", "#pragma once\n#include <cstdint>\n");
  write("numbers/digits.hpp", "#pragma once\n#include \"core/fault.hpp\"\n");
  write("calc/arith.cpp", "#include \"numbers/digits.hpp\"\n#include \"core/fault.hpp\"\n");
  write("tools/replay.cpp", "#include \"app/main_loop.hpp\"\n");
  ASSERT_EQ(joined(layeringViolations(tree.path())), "");

  struct Case {
    std::string file;
    std::string text;
    std::string violation;
  };
  const std::vector<Case> cases{
      {"calc/circuit.cpp", "// the maths\n#include \"app/fault_trap.hpp\"\n",
       "calc/circuit.cpp:2: includes \"app/fault_trap.hpp\" (calc may not include app)\n"},
      {"screen/canvas.cpp", "  #  include \"storage/file.hpp\"\n",
       "screen/canvas.cpp:1: includes \"storage/file.hpp\" (screen may not include storage)\n"},
      {"core/port.hpp", "#pragma once\n\n#include \"numbers/digits.hpp\"\n",
       "core/port.hpp:3: includes \"numbers/digits.hpp\" (core may not include numbers)\n"},
      {"platforms/sdl/shell.cpp", "#include \"storage/file.hpp\"\n",
       "platforms/sdl/shell.cpp:1: includes \"storage/file.hpp\" (platforms/sdl may not include "
       "storage)\n"},
      {"tools/batch.cpp", "#include \"app/fault_trap.hpp\"\n",
       "tools/batch.cpp:1: includes \"app/fault_trap.hpp\" (tools may not include app)\n"},
      {"misc/extra.cpp", "#include \"core/fault.hpp\"\n",
       "misc/extra.cpp: lies in no folder of the layers\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file, c.text);
    EXPECT_EQ(joined(layeringViolations(tree.path())), c.violation);
    std::filesystem::remove(tree.file(c.file));
  }
}

}  // namespace
}  // namespace pizora
