// pizora-batch --analyser's progress on a terminal: the program runs as a child with its standard
// error on a pseudo-terminal the test makes, against the emulated analyser; what the terminal
// receives is played on a model of a terminal's screen. The bar is one line redrawn per scan,
// fits the terminal's width, leaves nothing of a longer line before it, ends before the results
// and the prompts, and holds no byte but printable ones, CR and LF (a Windows console shows an
// escape sequence as text). The same measurement with standard error on a pipe, a line per scan
// and no bar, is the reference for what each redraw shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/analyser_emulator.hpp"
#include "tests/support/batch_program.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora::batch {
namespace {

using support::AnalyserEmulator;
using support::EmulatorOptions;

std::string withoutBlanksAtEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A terminal's screen as far as the progress needs one: printable ASCII placed at the cursor, a
// line that reaches the right edge wrapping at the next character (as xterm does), CR to the
// row's start, LF to the next row. Any other byte is kept aside as unexpected.
class Screen {
 public:
  explicit Screen(std::size_t columns) : columns_(columns) {}

  void play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r') {
        // A CR that starts a redraw, not the one the terminal puts before each LF.
        if (i + 1 < bytes.size() && bytes[i + 1] != '\n' && !rows[row_].empty()) {
          redraws.push_back(withoutBlanksAtEnd(rows[row_]));
        }
        column_ = 0;
      } else if (c == '\n') {
        ++row_;
        rows.resize(std::max(rows.size(), row_ + 1));
      } else if (c >= 0x20 && c < 0x7f) {
        if (column_ == columns_) {
          ++row_;
          rows.resize(std::max(rows.size(), row_ + 1));
          column_ = 0;
        }
        std::string& text = rows[row_];
        text.resize(std::max(text.size(), column_ + 1), ' ');
        text[column_++] = c;
      } else {
        unexpected += c;
      }
    }
  }

  // The rows as shown, without the blanks at their ends.
  std::vector<std::string> shown() const {
    std::vector<std::string> list;
    for (const std::string& text : rows) {
      list.push_back(withoutBlanksAtEnd(text));
    }
    return list;
  }
  // The cursor: at a row's start once the output has ended cleanly.
  std::size_t column() const { return column_; }

  std::vector<std::string> rows{std::string()};
  // The bar's row as it stood before each redraw, without the blanks at its end.
  std::vector<std::string> redraws;
  std::string unexpected;

 private:
  std::size_t columns_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
};

struct TerminalRun {
  int status = -1;
  std::string bytes;  // what the terminal received
  std::string out;    // standard output, when it went to out.txt
};

// pizora-batch in `directory` with standard error on a new pseudo-terminal of `columns`
// columns (standard output too when `outputOnTerminal`), `input` its standard input; the
// terminal's bytes read until the program has ended.
TerminalRun runOnTerminal(const support::TempDirectory& directory, const std::string& arguments,
                          unsigned short columns, bool outputOnTerminal, const std::string& input) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::abort();
  }
  // The terminal's other end without its name: no path outside the test's own.
  const int terminal = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int in[2];
  if (terminal < 0 || ioctl(master, TIOCSWINSZ, &size) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    std::abort();
  }
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string command = "cd '" + directory.path().string() + "' && exec '" +
                              std::string(build != nullptr ? build : ".") + "/pizora-batch' " +
                              arguments + (outputOnTerminal ? "" : " > out.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(terminal, STDOUT_FILENO);
    dup2(terminal, STDERR_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(terminal);
  close(in[0]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  TerminalRun run;
  // EIO once every descriptor of the terminal's other end is closed: the program has ended.
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
    run.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!outputOnTerminal) {
    run.out = support::readBytes(directory.file("out.txt"));
  }
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "a line without its end: " << text.substr(at);
  return lines;
}

// What the bar shows for the pipe's scan line `line` after `done` scans: eight cells, a # for
// each scan made, cut a column short of the terminal's width.
std::string barOf(int done, const std::string& line, std::size_t columns) {
  const std::size_t filled = static_cast<std::size_t>(std::min(done, 8));
  const std::string text =
      "[" + std::string(filled, '#') + std::string(8 - filled, ' ') + "] " + line;
  return withoutBlanksAtEnd(text.substr(0, columns - 1));
}

// The pipe's lines as the terminal should show them: each run of scan lines (a crystal's, with
// its repeats) one row, the last scan's bar; the rows it redrew before, in `redraws`.
std::vector<std::string> expectedRows(const std::vector<std::string>& lines, std::size_t columns,
                                      std::vector<std::string>& redraws) {
  std::vector<std::string> rows;
  bool onBar = false;
  int done = 0;
  for (const std::string& line : lines) {
    const std::size_t scan = line.find(": scan ");
    if (scan == std::string::npos || line.find(" points", scan) == std::string::npos) {
      onBar = false;
      rows.push_back(line);
      continue;
    }
    const std::string number = line.substr(scan + 7, line.find(',', scan) - scan - 7);
    done = number == "1" ? 0 : done;
    EXPECT_EQ(number, std::to_string(done + 1)) << line;
    if (onBar) {
      redraws.push_back(rows.back());
      rows.pop_back();
    }
    rows.push_back(barOf(done++, line, columns));
    onBar = true;
  }
  return rows;
}

// `rows` as a terminal of `columns` shows them, those wider wrapped, and the cursor's row after
// them, blank.
std::vector<std::string> wrapped(const std::vector<std::string>& rows, std::size_t columns) {
  std::vector<std::string> list;
  for (const std::string& row : rows) {
    for (std::size_t at = 0; at == 0 || at < row.size(); at += columns) {
      list.push_back(withoutBlanksAtEnd(row.substr(at, columns)));
    }
  }
  list.emplace_back();
  return list;
}

// The crystal the emulator holds, with the noise that makes its scans those of a bench.
EmulatorOptions noisy() {
  EmulatorOptions options;
  options.crystal = support::modelCrystal(10.000100e6, 18, 12e-3, 4.2e-12);
  options.noise = 2e-6;
  options.seed = 7;
  return options;
}

TEST(BatchProgress, OnATerminalTheScansAreOneLineRedrawnWithinItsWidth) {
  struct Case {
    std::string name;
    unsigned short columns;
    std::string arguments;
  };
  // A long name, typed or from --names, takes the bar past a narrow terminal's edge; a terminal
  // that says no width counts as 80 columns.
  const std::vector<Case> cases{
      {"80 columns", 80, "--nominal 10000"},
      {"no width said", 0, "--nominal 10000 --names 'crystal-from-the-second-tray-%d'"},
      {"40 columns", 40, "--nominal 10000 --names 'crystal-from-the-second-tray-%d'"},
      {"repeated", 100, "--span 9990 10060 --repeat 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string arguments =
        "--analyser ttyACM0 " + c.arguments + " --csv -o out.csv --save-sweeps .";
    support::TempDirectory piped;
    int scans = 0;
    support::Program reference;
    {
      AnalyserEmulator emulator(piped.file("ttyACM0"), noisy());
      reference = support::runProgram(piped, arguments);
      scans = emulator.scans();
    }
    ASSERT_EQ(reference.status, 0) << reference.err;
    // On a pipe: a line per scan, and not a byte of the bar.
    const std::vector<std::string> lines = linesOf(reference.err);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find(": scan ") != std::string::npos;
                            }),
              scans);
    EXPECT_GT(scans, 3);
    EXPECT_EQ(reference.err.find_first_of("\r\x1b[#"), std::string::npos) << reference.err;

    support::TempDirectory directory;
    AnalyserEmulator emulator(directory.file("ttyACM0"), noisy());
    const TerminalRun run = runOnTerminal(directory, arguments, c.columns, false, "");
    ASSERT_EQ(run.status, 0) << run.bytes;
    EXPECT_EQ(emulator.scans(), scans);
    const std::size_t columns = c.columns == 0 ? 80 : c.columns;
    Screen screen(columns);
    screen.play(run.bytes);
    EXPECT_EQ(screen.unexpected, "");
    std::vector<std::string> redraws;
    const std::vector<std::string> expected = expectedRows(lines, columns, redraws);
    EXPECT_EQ(screen.shown(), wrapped(expected, columns)) << run.bytes;
    EXPECT_EQ(screen.column(), 0u);
    EXPECT_EQ(screen.redraws, redraws);
    // Every scan drawn, all on one row: each but the last drawn over.
    EXPECT_EQ(screen.redraws.size(), static_cast<std::size_t>(scans - 1));
    EXPECT_EQ(support::readBytes(directory.file("out.csv")),
              support::readBytes(piped.file("out.csv")));
  }
}

TEST(BatchProgress, TheBarEndsBeforeTheResultsAndThePrompt) {
  // Standard output on the same terminal: the table of the crystal measured after its bar, then
  // the prompt for the next.
  const std::string arguments = "--analyser ttyACM0 --nominal 10000 --batch --save-sweeps .";
  const std::string input = "\nq\n";
  support::TempDirectory piped;
  support::Program reference;
  support::writeBytes(piped.file("input.txt"), input);
  {
    AnalyserEmulator emulator(piped.file("ttyACM0"), noisy());
    reference = support::runProgram(piped, arguments + " < input.txt");
  }
  ASSERT_EQ(reference.status, 0) << reference.err;

  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy());
  const TerminalRun run = runOnTerminal(directory, arguments, 120, true, input);
  ASSERT_EQ(run.status, 0) << run.bytes;
  Screen screen(120);
  screen.play(run.bytes);
  EXPECT_EQ(screen.unexpected, "");
  std::vector<std::string> redraws;
  std::vector<std::string> expected = expectedRows(linesOf(reference.err), 120, redraws);
  // The error lines: the analyser, the prompt, the bar, the next prompt.
  ASSERT_EQ(expected.size(), 4u) << reference.err;
  ASSERT_EQ(expected[3],
            "Put crystal X2 in the fixture and press Enter (q to end), or type its "
            "name and Enter:");
  const std::vector<std::string> table = linesOf(reference.out);
  ASSERT_FALSE(table.empty());
  expected.insert(expected.begin() + 3, table.begin(), table.end());
  EXPECT_EQ(screen.shown(), wrapped(expected, 120)) << run.bytes;
  EXPECT_EQ(screen.column(), 0u);
  EXPECT_EQ(screen.redraws, redraws);
}

}  // namespace
}  // namespace pizora::batch
