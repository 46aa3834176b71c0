// The three endings and their one exit sequence: files closed, the exit prompt only for break
// and fault on an interactive console, the display given back, the interrupt keys restored.
#include "app/program_end.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/keys.hpp"
#include "input/number_entry.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"
#include "screen/colours.hpp"
#include "screen/readback.hpp"
#include "storage/measurement_file.hpp"
#include "support/temp_directory.hpp"

namespace pizora {
namespace {

// Compared with the result of row(), which drops trailing blanks, so this text must not end in a
// space.
constexpr std::string_view kExitPrompt = "Hit any key to return to system";

// Each test gets a new fixture object, so the counts kept by the platform belong to a single test.
// The exit sequence runs on these members directly, without the rest of the program.
class ExitTest : public testing::Test {
 protected:
  void SetUp() override {
    setGraphicsMode(screen);
    setTextColour(screen, 14);
  }

  int runExit(Ending ending) { return runExitSequence(screen, platform, files, fs, ending); }

  // Rows count from 1, as in setCursor. On a blank row find_last_not_of gives npos, and npos + 1
  // wraps to 0, so the erase leaves an empty string. Leading blanks stay.
  std::string row(int row) const {
    std::string line = screenText(screen.canvas.raster)[row - 1];
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  bool screenBlank() const {
    for (const std::string& line : screenText(screen.canvas.raster)) {
      if (line.find_first_not_of(' ') != std::string::npos) {
        return false;
      }
    }
    return true;
  }
  // The display was given back and the platform's interrupt keys restored, once each.
  void expectRestored() const {
    EXPECT_EQ(platform.displayCloses, 1);
    // Comparing the whole vector checks the count as well as the value: a second restore would
    // fail here.
    EXPECT_EQ(platform.interruptKeySettings, std::vector<bool>{true});
  }

  Screen screen;
  ScriptedPlatform platform;
  FileTable files;
  PosixFileSystem fs;
};

TEST(ExitCodes, ZeroForNormalAndBreak255ForFault) {
  EXPECT_EQ(exitCodeOf(Ending::Normal), 0);
  EXPECT_EQ(exitCodeOf(Ending::Break), 0);
  EXPECT_EQ(exitCodeOf(Ending::Fault), 255);
}

// The ending travels as an exception, so the code that holds the screen and the files can catch it
// and run the exit sequence, as the last test does.
TEST(EndProgram, ThrowsTheEndingToTheOwnerOfTheRun) {
  for (const Ending ending : {Ending::Normal, Ending::Break, Ending::Fault}) {
    try {
      endProgram(ending);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.ending, ending);
    }
  }
}

TEST_F(ExitTest, TheNormalEndingWritesNothingAndWaitsForNothing) {
  platform.typeAhead({"a"});
  EXPECT_EQ(runExit(Ending::Normal), 0);
  EXPECT_TRUE(screenBlank());
  EXPECT_TRUE(platform.pausesMs.empty());
  // The typed key is still queued: without a prompt the queue is not emptied.
  EXPECT_EQ(platform.keysQueued(), 1u);
  expectRestored();
}

TEST_F(ExitTest, AFaultEndingOnTheConsolePromptsAndWaitsForAKeyPressedAfterThePrompt) {
  // The fault report left the cursor at column 1 of row 18.
  setCursor(screen, 18, 1);
  platform.typeAhead({"a", extendedKey(keycode::F7)});  // typed before the prompt
  platform.script({"x", "y"});
  EXPECT_EQ(runExit(Ending::Fault), 255);
  // The prompt begins on a new line even when the cursor is already at column 1, so row 18 stays
  // empty. The text fills row 19 and the cursor ends on row 20.
  EXPECT_EQ(row(18), "");
  EXPECT_EQ(row(19), kExitPrompt);
  EXPECT_EQ(readCell(screen.canvas.raster, 19, 1).attribute, colour::consoleText);
  // Exactly one key after the prompt ended the wait; the queued ones did not.
  EXPECT_EQ(platform.scriptLeft(), 1u);
  EXPECT_EQ(platform.pausesMs.size(), 1u);
  EXPECT_EQ(screen.text.cursorRow, 20);
  EXPECT_EQ(screen.text.cursorColumn, 1);
  expectRestored();
}

TEST_F(ExitTest, KeysQueuedBeforeThePromptDoNotEndTheWait) {
  platform.typeAhead({"a", "b", "\r"});
  // With the queue discarded and no scripted key to follow, the wait runs dry and the platform
  // throws. That exception is the proof that "a", "b" and Enter were not accepted.
  EXPECT_THROW(runExit(Ending::Fault), ScriptExhausted);
  EXPECT_EQ(row(2), kExitPrompt);
}

TEST_F(ExitTest, WhatTheKeyLeftInTheQueueIsDiscarded) {
  // One press that reaches the queue as two keys (a key repeat); the next press is not taken.
  platform.scriptBurst({"x", "x"});
  platform.script("z");
  EXPECT_EQ(runExit(Ending::Break), 0);
  // The first "x" ends the wait and the second is thrown away; "z" is a separate press and stays
  // in the script.
  EXPECT_EQ(platform.keysQueued(), 0u);
  EXPECT_EQ(platform.scriptLeft(), 1u);
}

TEST_F(ExitTest, NoPromptWhenOutputOrInputIsRedirected) {
  {
    platform.stdoutRedirected = true;
    EXPECT_EQ(runExit(Ending::Fault), 255);
    EXPECT_TRUE(screenBlank());
    EXPECT_TRUE(platform.pausesMs.empty());
    expectRestored();
  }
  {
    // A second platform is needed: the first still has its output redirected, which alone
    // suppresses the prompt, and its display has already been closed once.
    ScriptedPlatform redirected;
    redirected.redirectStdin("");
    EXPECT_EQ(runExitSequence(screen, redirected, files, fs, Ending::Break), 0);
    EXPECT_TRUE(screenBlank());
    EXPECT_EQ(redirected.displayCloses, 1);
  }
}

TEST_F(ExitTest, AClosedWindowEndsTheWaitForAKey) {
  platform.scriptClose();
  // No key is scripted, so the wait has to return because of the close. The exit code still
  // follows the ending.
  EXPECT_EQ(runExit(Ending::Fault), 255);
  expectRestored();
}

TEST_F(ExitTest, OpenFilesAreFlushedAndClosed) {
  const support::TempDirectory directory;
  const std::string path = directory.file("pizora1.dat");
  openForWriting(files, fs, path, 1);
  const std::array<NumberValue, 1> values{NumberValue{9000, NumberKind::Double}};
  writeValueList(files, fs, 1, values);

  // File 1 is deliberately still open here, so the exit sequence has to write out its content. The
  // normal ending shows that this does not depend on the prompt.
  EXPECT_EQ(runExit(Ending::Normal), 0);
  EXPECT_TRUE(files.open.empty());
  std::ifstream written(path);
  std::stringstream content;
  content << written.rdbuf();
  EXPECT_NE(content.str().find("9000"), std::string::npos) << content.str();
}

TEST_F(ExitTest, ABreakInAnEntryShowsBreakThenThePromptAndEndsWithCodeZero) {
  setCursor(screen, 11, 10);
  platform.script({"1", "2", "\x03", "q"});
  // Starts as Normal so that the assertion below stops the test if no ProgramEnd arrives.
  Ending ending = Ending::Normal;
  try {
    enterNumber(screen, platform, "f1 / kHz : ", NumberKind::Double);
    ADD_FAILURE() << "the entry returned";
  } catch (const ProgramEnd& end) {
    ending = end.ending;
  }
  ASSERT_EQ(ending, Ending::Break);
  EXPECT_EQ(runExit(ending), 0);
  // Nine blanks precede the prompt because the entry began at column 10. The "? " comes from the
  // entry itself, then the echoed "12", then the break mark.
  EXPECT_EQ(row(11), "         f1 / kHz : ? 12*Break*");
  EXPECT_EQ(row(12), kExitPrompt);
  // The entry took "1", "2" and the break key; "q" was left for the exit prompt.
  EXPECT_EQ(platform.scriptLeft(), 0u);
  expectRestored();
}

}  // namespace
}  // namespace pizora
