// pizora-replay: runs the real Pizora headless on the scripted platform and writes what the
// screen shows, as text, as cell attributes, or as a PNG picture.
//
//   pizora-replay [--dir DIR] [--text FILE] [--attrs FILE] [--png FILE] [--stdin]
//                 [--stdout-redirected] [--keys-file FILE | KEYS]
//   pizora-replay --help | --version
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_loop.hpp"
#include "input/key_names.hpp"
#include "platforms/headless/png_file.hpp"
#include "platforms/headless/scripted_platform.hpp"
#ifdef _WIN32
#include "platforms/windows/windows_program.hpp"
#else
#include "platforms/posix/program.hpp"
#endif
#include "screen/readback.hpp"

namespace {

#ifdef _WIN32
std::string errorText(std::uint32_t error) {
  return "Windows error " + std::to_string(error);
}
#else
std::string errorText(int error) {
  return std::strerror(error);
}
#endif

struct Options {
  std::string dir;
  std::string textFile;
  std::string attrsFile;
  std::string pngFile;
  bool stdinKeys = false;
  bool stdoutRedirected = false;
  std::string keysFile;
  std::string keys;
  bool keysGiven = false;
};

constexpr const char* kUsage =
    "Usage: pizora-replay [--dir DIR] [--text FILE] [--attrs FILE] [--png FILE]"
    " [--stdin] [--stdout-redirected] [--keys-file FILE | KEYS]\n";

// The version is the CMake project's, given by the build.
constexpr const char* kVersion = "pizora-replay " PIZORA_VERSION
                                 "\n"
                                 "License GPL-2.0-or-later: GNU GPL version 2 or later.\n";

constexpr const char* kHelp =
    "\n"
    "Runs the real Pizora headless on the keys given and, when they have run out, writes what\n"
    "its screen shows; prints \"waiting\" when the program waits for a key, or \"ended N\" with\n"
    "its exit code.\n"
    "\n"
    "  --dir DIR              the working directory of the run (where pizora1.dat is)\n"
    "  --text FILE            the screen as 30 lines of 80 characters\n"
    "  --attrs FILE           each cell's colour attribute as a hex digit\n"
    "  --png FILE             the 640 x 480 picture\n"
    "  --stdin                the keys as the bytes of a redirected standard input\n"
    "  --stdout-redirected    standard output counts as redirected\n"
    "  --keys-file FILE       the keys from FILE (newlines ignored)\n"
    "  KEYS                   characters, and key names in braces: {F1}, {Enter}, {Ctrl+C}\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Exit status: 0 when the keys were replayed, 2 for bad arguments. The manual:\n"
    "man pizora-replay.\n";

int usage(const std::string& message) {
  std::cerr << "pizora-replay: " << message << "\n" << kUsage;
  return 2;
}

// --help and --version answer wherever they stand, before any other argument is looked at.
std::optional<int> answerInformationOption(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "--version") {
      std::cout << (arg == "--help" ? std::string(kUsage) + kHelp : std::string(kVersion))
                << std::flush;
      if (!std::cout) {
        std::cerr << "pizora-replay: cannot write to standard output\n";
        return 1;
      }
      return 0;
    }
  }
  return std::nullopt;
}

bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) {
    out << line << '\n';
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // The outputs are compared byte for byte with Linux's: no CR before each LF, and the keys of
  // --stdin taken as they come. The arguments stay the C runtime's, as the key file is opened
  // by the standard library, which takes names in the ANSI code page.
  pizora::useBinaryStandardStreams();
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<int> answered = answerInformationOption(args)) {
    return *answered;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        return false;
      }
      target = args[++i];
      return true;
    };
    if (arg == "--dir") {
      if (!value(options.dir))
        return usage("--dir needs a directory");
    } else if (arg == "--text") {
      if (!value(options.textFile))
        return usage("--text needs a file");
    } else if (arg == "--attrs") {
      if (!value(options.attrsFile))
        return usage("--attrs needs a file");
    } else if (arg == "--png") {
      if (!value(options.pngFile))
        return usage("--png needs a file");
    } else if (arg == "--keys-file") {
      if (!value(options.keysFile))
        return usage("--keys-file needs a file");
    } else if (arg == "--stdin") {
      options.stdinKeys = true;
    } else if (arg == "--stdout-redirected") {
      options.stdoutRedirected = true;
    } else if (arg.starts_with("--")) {
      return usage("unknown option " + arg);
    } else if (options.keysGiven) {
      return usage("more than one KEYS argument");
    } else {
      options.keys = arg;
      options.keysGiven = true;
    }
  }
  if (options.keysGiven && !options.keysFile.empty()) {
    return usage("give KEYS or --keys-file, not both");
  }

  std::string script = options.keys;
  if (!options.keysFile.empty()) {
    std::ifstream in(options.keysFile, std::ios::binary);
    if (!in) {
      return usage("cannot read " + options.keysFile);
    }
    script.clear();
    for (char c : std::string(std::istreambuf_iterator<char>(in), {})) {
      if (c != '\n' && c != '\r') {
        script += c;
      }
    }
  }
  const pizora::KeyScript parsed = pizora::parseKeyScript(script);
  if (!parsed.error.empty()) {
    return usage("unknown key name {" + parsed.error + "}");
  }

  pizora::ScriptedPlatform platform;
  platform.stdoutRedirected = options.stdoutRedirected;
  if (options.stdinKeys) {
    // The keys become the bytes of a redirected standard input; without a script, the tool's
    // own standard input is used.
    std::string bytes;
    if (options.keysGiven || !options.keysFile.empty()) {
      for (const pizora::KeyString& key : parsed.keys) {
        bytes += key;
      }
    } else {
      bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    }
    platform.redirectStdin(std::move(bytes));
  } else {
    for (const pizora::KeyString& key : parsed.keys) {
      platform.script(key);
    }
  }

  // The run's files are those of --dir; the output files are named from where the tool was
  // started.
  pizora::NativeFileSystem fs;
  if (!options.dir.empty()) {
    fs = pizora::NativeFileSystem(options.dir);
    if (fs.openError() != 0) {
      return usage("cannot use directory " + options.dir + ": " + errorText(fs.openError()));
    }
  }
  auto screen = std::make_unique<pizora::Screen>();
  try {
    const pizora::RunResult result = pizora::runPizora(platform, fs, *screen);
    std::cout << "ended " << result.exitCode << "\n";
    // As the program does when no exit prompt held the report on the screen.
    if (result.reportToStandardError && !result.faultReport.empty()) {
      std::cerr << result.faultReport << "\n";
    }
  } catch (const pizora::ScriptExhausted&) {
    std::cout << "waiting\n";
  }

  const pizora::Raster& raster = screen->canvas.raster;
  bool written = true;
  if (!options.textFile.empty()) {
    written = writeLines(options.textFile, pizora::screenText(raster)) && written;
  }
  if (!options.attrsFile.empty()) {
    written = writeLines(options.attrsFile, pizora::screenAttributes(raster)) && written;
  }
  if (!options.pngFile.empty()) {
    written = pizora::writePng(raster, options.pngFile) && written;
  }
  if (!written) {
    std::cerr << "pizora-replay: could not write an output file\n";
  }
  return 0;
}
