// The pizora program on Windows: Pizora in a Win32 window, with the files of the working
// directory. A program of the GUI subsystem: no console window opens behind it, and standard
// input and output are whatever the caller redirected them to. When no window can be opened
// the run ends with the fault that no screen can show; its cause and the fault report go to
// standard error when that is redirected, else to a message box, so the ending always leaves a
// trace. The end of the Windows session saves as F7 does.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/main_loop.hpp"
#include "platforms/desktop/command_line.hpp"
#include "platforms/win32/win32_platform.hpp"
#include "platforms/windows/windows_console.hpp"
#include "platforms/windows/windows_files.hpp"
#include "screen/text_screen.hpp"

namespace {

std::wstring widened(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  // The reports are ASCII, the causes in the system's ANSI code page.
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(0, length)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string lines(const std::string& cause, const pizora::RunResult& result) {
  std::string text = cause;
  if (result.reportToStandardError && !result.faultReport.empty()) {
    text += result.faultReport;
    if (text.back() != '\n') {
      text += '\n';
    }
  }
  return text;
}

// What no screen showed: on standard error when it goes somewhere, else in a message box, since
// a program of the GUI subsystem started from the desktop has no standard error at all.
void tellTheUser(const std::string& text, bool mayShowABox) {
  if (text.empty()) {
    return;
  }
  if (pizora::standardStreamRedirected(pizora::StandardStream::Error) || !mayShowABox) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  MessageBoxW(nullptr, widened(text).c_str(), L"Pizora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// Windows ends the session: the process may be ended as soon as the window procedure returns,
// so the readings are saved here and the process ends here. Nobody is left to read a box.
void saveForEndedSession() {
  const pizora::RunResult result = pizora::saveForLostSession();
  tellTheUser(lines("", result), false);
  ExitProcess(static_cast<UINT>(result.exitCode));
}

// --help and --version print on standard output; started from a console without redirection
// a GUI program has none, so the text goes to the console it was started from.
void attachOutputToParentConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) {
    return;
  }
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::FILE* reopened = nullptr;
    reopened = std::freopen("CONOUT$", "w", stdout);
    static_cast<void>(reopened);
  }
}

}  // namespace

int main(int argc, char** argv) {
  pizora::useBinaryStandardStreams();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "--version") {
      attachOutputToParentConsole();
      break;
    }
  }
  if (const std::optional<int> answered = pizora::answerInformationOption(argc, argv)) {
    std::fflush(stdout);
    return *answered;
  }
  pizora::Win32Platform platform;
  pizora::WindowsFileSystem fs;
  // The raster is large for the stack.
  const auto screen = std::make_unique<pizora::Screen>();
  platform.setSessionEndHandler(saveForEndedSession);
  platform.openDisplay();
  const pizora::RunResult result = pizora::runPizora(platform, fs, *screen);
  const std::string cause = platform.displayError().empty()
                                ? std::string()
                                : "pizora: cannot open a window: " + platform.displayError() + "\n";
  tellTheUser(lines(cause, result), true);
  return result.exitCode;
}
