// The layers of the source tree, read from its #include lines: a file includes only what stands
// below its own folder (or in it). The table here is the architecture; a test that fails names
// the file and line of the include that points up or sideways.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

struct Layer {
  std::string_view folder;
  // The folders its files may include besides their own; "*" is any folder of the project,
  // "libraries" any folder outside tools/, tests/, fuzz/ and bench/.
  std::vector<std::string_view> mayInclude;
};

// From the bottom up. A tool may use any library layer but no other tool's files; programs'
// tests, fuzzers and benchmarks stand above everything.
const std::vector<Layer> kLayers{
    {"core", {}},
    {"numbers", {"core"}},
    {"calc", {"core", "numbers"}},
    {"screen", {"core", "numbers"}},
    {"input", {"core", "numbers", "screen"}},
    {"storage", {"core", "numbers", "calc"}},
    {"app", {"core", "numbers", "calc", "screen", "input", "storage"}},
    {"formats", {"core", "numbers"}},
    {"analysis", {"core", "numbers", "calc", "formats", "storage"}},
    {"filter", {"core", "numbers", "calc", "formats", "analysis", "storage"}},
    {"instruments", {"core", "numbers", "formats"}},
    {"platforms/posix", {"core"}},
    {"platforms/headless", {"core", "screen", "formats"}},
    {"platforms/sdl", {"core", "screen", "input", "platforms/posix"}},
    {"platforms/terminal", {"core", "screen", "input", "platforms/posix"}},
    {"platforms/windows", {"core"}},
    {"platforms/win32", {"core", "screen", "input", "platforms/windows"}},
    {"platforms/desktop",
     {"core", "numbers", "calc", "screen", "input", "storage", "app", "platforms/posix",
      "platforms/sdl", "platforms/terminal", "platforms/windows", "platforms/win32"}},
    {"tools/batch", {"libraries"}},
    {"tools/filter", {"libraries"}},
    {"tools/fontgen", {"libraries"}},
    {"tools/icon", {"libraries"}},
    {"tools/replay", {"libraries"}},
    {"tests", {"*"}},
    {"fuzz", {"*"}},
    {"bench", {"*"}},
};

// The headers from outside the project a layer may include besides the standard library's: the
// header-only libraries of the layers that fail by value or problem, parse options or JSON, or
// do linear algebra, and zlib for the PNG writer and the font. The platforms, the programs'
// mains, tests, fuzzers and benchmarks include what they need.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kOutsideHeaders{
    {"formats", {"tl/expected.hpp", "zlib.h"}},
    {"analysis", {"tl/expected.hpp", "nlohmann/json.hpp", "Eigen/"}},
    {"instruments", {"tl/expected.hpp"}},
    {"filter", {"tl/expected.hpp", "Eigen/"}},
    {"tools/batch", {"tl/expected.hpp", "nlohmann/json.hpp", "CLI/", "Eigen/"}},
    {"tools/filter", {"tl/expected.hpp", "nlohmann/json.hpp", "CLI/"}},
    {"tools/fontgen", {"zlib.h"}},
};

// The C++ standard library's headers (C++20), the C ones included through them.
const std::set<std::string_view> kStandardHeaders{
    "algorithm",
    "any",
    "array",
    "atomic",
    "barrier",
    "bit",
    "bitset",
    "cassert",
    "cctype",
    "cerrno",
    "cfenv",
    "cfloat",
    "charconv",
    "chrono",
    "cinttypes",
    "climits",
    "clocale",
    "cmath",
    "codecvt",
    "compare",
    "complex",
    "concepts",
    "condition_variable",
    "coroutine",
    "csetjmp",
    "csignal",
    "cstdarg",
    "cstddef",
    "cstdint",
    "cstdio",
    "cstdlib",
    "cstring",
    "ctime",
    "cuchar",
    "cwchar",
    "cwctype",
    "deque",
    "exception",
    "execution",
    "filesystem",
    "format",
    "forward_list",
    "fstream",
    "functional",
    "future",
    "initializer_list",
    "iomanip",
    "ios",
    "iosfwd",
    "iostream",
    "istream",
    "iterator",
    "latch",
    "limits",
    "list",
    "locale",
    "map",
    "memory",
    "memory_resource",
    "mutex",
    "new",
    "numbers",
    "numeric",
    "optional",
    "ostream",
    "queue",
    "random",
    "ranges",
    "ratio",
    "regex",
    "scoped_allocator",
    "semaphore",
    "set",
    "shared_mutex",
    "source_location",
    "span",
    "sstream",
    "stack",
    "stdexcept",
    "stop_token",
    "streambuf",
    "string",
    "string_view",
    "syncstream",
    "system_error",
    "thread",
    "tuple",
    "type_traits",
    "typeindex",
    "typeinfo",
    "unordered_map",
    "unordered_set",
    "utility",
    "valarray",
    "variant",
    "vector",
    "version",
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

bool mayIncludeAnyFolder(const Layer& layer) {
  return std::find(layer.mayInclude.begin(), layer.mayInclude.end(), "*") != layer.mayInclude.end();
}

bool isLibraryLayer(const Layer& layer) {
  return !layer.folder.starts_with("tools/") && layer.folder != "tests" && layer.folder != "fuzz" &&
         layer.folder != "bench";
}

bool allowed(const Layer& from, std::string_view included) {
  const Layer* to = layerOf(included);
  if (to == nullptr) {
    // Not in a layer of the table (a generated file, a file of the build): only tests,
    // fuzzers and benchmarks may include it.
    return mayIncludeAnyFolder(from);
  }
  if (to == &from) {
    return true;
  }
  if (mayIncludeAnyFolder(from)) {
    return true;
  }
  const bool anyLibrary = std::find(from.mayInclude.begin(), from.mayInclude.end(), "libraries") !=
                          from.mayInclude.end();
  if (anyLibrary && isLibraryLayer(*to)) {
    // Programs use the app only through its entry, never its internals.
    return to->folder != "app" || std::find(kAppEntryHeaders.begin(), kAppEntryHeaders.end(),
                                            included) != kAppEntryHeaders.end();
  }
  return std::find(from.mayInclude.begin(), from.mayInclude.end(), to->folder) !=
         from.mayInclude.end();
}

// Whether `<header>` may be included by a file of `from`: the standard library's anywhere, any
// header in the platforms, the tests, fuzzers and benchmarks and a program's main, and
// elsewhere the outside headers listed for the layer.
bool allowedOutside(const Layer& from, bool programMain, std::string_view header) {
  if (kStandardHeaders.contains(header) || programMain || from.folder.starts_with("platforms/") ||
      mayIncludeAnyFolder(from)) {
    return true;
  }
  for (const auto& [folder, headers] : kOutsideHeaders) {
    if (folder != from.folder) {
      continue;
    }
    for (const std::string_view allowedHeader : headers) {
      if (allowedHeader.ends_with("/") ? header.starts_with(allowedHeader)
                                       : header == allowedHeader) {
        return true;
      }
    }
  }
  return false;
}

// Whether the file's text defines a program's main.
bool definesMain(const std::string& text) {
  static const std::regex kMain(R"(\bint\s+w?main\s*\()");
  return std::regex_search(text, kMain);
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
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool programMain = definesMain(text);
    std::size_t lineStart = 0;
    for (int number = 1; lineStart < text.size(); ++number) {
      std::size_t lineEnd = text.find('\n', lineStart);
      if (lineEnd == std::string::npos) {
        lineEnd = text.size();
      }
      const std::string line = text.substr(lineStart, lineEnd - lineStart);
      lineStart = lineEnd + 1;
      const std::size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || !std::string_view(line).substr(start).starts_with("#")) {
        continue;
      }
      const std::size_t keyword = line.find("include", start);
      const std::size_t open = line.find_first_of("\"<", start);
      if (keyword == std::string::npos || open == std::string::npos || open < keyword) {
        continue;
      }
      const std::size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
      const std::string included = line.substr(open + 1, close - open - 1);
      const std::string where = relative + ":" + std::to_string(number) + ": includes ";
      if (line[open] == '<') {
        if (!allowedOutside(*from, programMain, included)) {
          violations.push_back(where + "<" + included + "> (" + std::string(from->folder) +
                               " may include no such header)");
        }
        continue;
      }
      if (!allowed(*from, included)) {
        const Layer* to = layerOf(included);
        violations.push_back(
            where + "\"" + included + "\" (" + std::string(from->folder) + " may not include " +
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
  write("tools/replay/replay.cpp",
        "#include <fcntl.h>\n#include \"app/main_loop.hpp\"\n"
        "int main(int argc, char** argv) {}\n");
  write("formats/png.cpp", "#include <zlib.h>\n#include <tl/expected.hpp>\n");
  write("analysis/fit.cpp", "#include <Eigen/QR>\n#include \"formats/png.hpp\"\n");
  write("tools/batch/main.cpp", "#include <CLI/CLI.hpp>\n#include \"analysis/fit.hpp\"\n");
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
      {"tools/batch/batch.cpp", "#include \"app/fault_trap.hpp\"\n",
       "tools/batch/batch.cpp:1: includes \"app/fault_trap.hpp\" (tools/batch may not include "
       "app)\n"},
      {"tools/batch/plot.cpp", "#include \"tools/replay/replay.hpp\"\n",
       "tools/batch/plot.cpp:1: includes \"tools/replay/replay.hpp\" (tools/batch may not include "
       "tools/replay)\n"},
      {"formats/csv.cpp", "#include \"analysis/rows.hpp\"\n",
       "formats/csv.cpp:1: includes \"analysis/rows.hpp\" (formats may not include analysis)\n"},
      {"analysis/rows.cpp", "#include \"tools/batch/outputs.hpp\"\n",
       "analysis/rows.cpp:1: includes \"tools/batch/outputs.hpp\" (analysis may not include "
       "tools/batch)\n"},
      {"calc/circuit.cpp", "#include <cmath>\n#include <unistd.h>\n",
       "calc/circuit.cpp:2: includes <unistd.h> (calc may include no such header)\n"},
      {"formats/csv.cpp", "#include <nlohmann/json.hpp>\n",
       "formats/csv.cpp:1: includes <nlohmann/json.hpp> (formats may include no such header)\n"},
      {"tools/batch/batch.cpp", "#include <windows.h>\n",
       "tools/batch/batch.cpp:1: includes <windows.h> (tools/batch may include no such header)\n"},
      {"tools/other/other.cpp", "#include \"core/fault.hpp\"\n",
       "tools/other/other.cpp: lies in no folder of the layers\n"},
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
