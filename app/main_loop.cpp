#include "app/main_loop.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/fault_trap.hpp"
#include "app/info_pages.hpp"
#include "app/main_screen.hpp"
#include "app/program_end.hpp"
#include "calc/arith.hpp"
#include "calc/circuit.hpp"
#include "input/keys.hpp"
#include "input/number_entry.hpp"
#include "screen/colours.hpp"
#include "screen/picture.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {

namespace {

// Everything the main loop owns for the whole run.
struct MainState {
  MeasurementSet set;
  double step = 0;  // kHz
  EquivalentCircuit circuit;
  ResonatingValues values;
  int fileNumber = 0;
  KeyString key;
  double previousF = 0;
  // The circuit was solved from the measurement set as it stands; until then (at start and
  // after a restart) tuning would resonate an empty or foreign circuit, so it solves first.
  bool circuitSolved = false;
};

struct Run {
  Platform& platform;
  FileSystem& fs;
  Screen& screen;
  FileTable files;
  FaultTrap trap;
  MainState state;
  RunResult result;
  bool displayShown = false;
  // What a failed save left on the prompt row; cleared, all of it, at the next key.
  std::string saveMessage;
  // Set once the run has ended and only the exit sequence is left (the exit prompt may wait).
  std::optional<Ending> ending;
};

// The run under way, for a platform whose loss of the display never comes back to the main loop
// (saveForLostSession); null outside runPizora.
Run* activeRun = nullptr;

// The steps of this module that can fault, each its own site (the main screen's are below 8).
namespace step {
constexpr std::uint16_t openDisplay = 8;
constexpr std::uint16_t tuneUpAdd = 9;
constexpr std::uint16_t tuneUpStore = 10;
constexpr std::uint16_t tuneDownSubtract = 11;
constexpr std::uint16_t tuneDownStore = 12;
constexpr std::uint16_t stepUpMultiply = 13;
constexpr std::uint16_t stepUpStore = 14;
constexpr std::uint16_t stepDownDivide = 15;
constexpr std::uint16_t stepDownStore = 16;
}  // namespace step

enum class Field { f1, f2, fs, fp, As };

struct MeasurementLine {
  int row;
  int column;
  std::string_view picture;
  Field field;
};

constexpr std::array<MeasurementLine, 5> kMeasurementLines{{
    {6, 5, "1. f1 =######.### kHz   lower -3dB", Field::f1},
    {7, 5, "2. f2 =######.### kHz   higher -3dB", Field::f2},
    {8, 5, "3. fs =######.### kHz   series res.", Field::fs},
    {9, 5, "4. fp =######.### kHz   parallel res.", Field::fp},
    {8, 50, "5. As =###.# dB  att./fs", Field::As},
}};

// The entry of a measured value: its prompt, and where its value is printed afterwards (over
// the middle of its measurement line).
struct MeasuredEntry {
  Field field;
  std::string_view prompt;
  int row;
  int column;
  std::string_view picture;
};

constexpr std::array<MeasuredEntry, 5> kMeasuredEntries{{
    {Field::f1, "f1 / kHz : ", 6, 8, "f1 =######.### kHz"},
    {Field::f2, "f2 / kHz : ", 7, 8, "f2 =######.### kHz"},
    {Field::fs, "fs / kHz : ", 8, 8, "fs =######.### kHz"},
    {Field::fp, "fp / kHz : ", 9, 8, "fp =######.### kHz"},
    {Field::As, "As / dB : ", 8, 53, "As =###.# dB"},
}};

constexpr int kPromptRow = 11;
constexpr int kPromptColumn = 10;
constexpr std::string_view kPromptBlanks = "                                 ";  // 33
constexpr int kPromptColour = colour::yellow;
constexpr int kValueColour = colour::lightGrey;
// Shown on the prompt row when F7 or closing the window could not save: the readings stay.
constexpr std::string_view kNotSavedPrefix = "Not saved: ";
constexpr std::string_view kNotSavedSuffix = " - F7 to try again";
// What failed, in place of the fault's message, when another program kept the file locked.
constexpr std::string_view kFileInUse = "the file is in use";
constexpr int kFRow = 15;
constexpr int kFColumn = 51;
constexpr std::string_view kFBlanks = "                        ";  // 24
constexpr std::string_view kFAtPicture = "At  ######.### kHz     ";
constexpr std::string_view kFForPicture = "for ######.### kHz     ";

double fieldValue(const MeasurementSet& set, Field field) {
  switch (field) {
    case Field::f1:
      return set.f1;
    case Field::f2:
      return set.f2;
    case Field::fs:
      return set.fs;
    case Field::fp:
      return set.fp;
    case Field::As:
      return set.As;
  }
  return 0;
}

NumberKind fieldKind(Field field) {
  return field == Field::As ? NumberKind::Single : NumberKind::Double;
}

void setField(MeasurementSet& set, Field field, double value) {
  switch (field) {
    case Field::f1:
      set.f1 = value;
      break;
    case Field::f2:
      set.f2 = value;
      break;
    case Field::fs:
      set.fs = value;
      break;
    case Field::fp:
      set.fp = value;
      break;
    case Field::As:
      set.As = static_cast<float>(value);  // the entry already gave a single's value
      break;
  }
}

void printAt(Screen& screen, int row, int column, std::string_view text) {
  setCursor(screen, row, column);
  printLine(screen, text);
}

void printPictureAt(Screen& screen, int row, int column, std::string_view picture, double value,
                    NumberKind kind) {
  setCursor(screen, row, column);
  printPicture(screen, picture, value, kind);
}

// ---- recalculation -------------------------------------------------------------------------

void recalculateAtF(Run& run) {
  run.trap.section = section::recalculationAtF;
  MainState& state = run.state;
  const bool resonant = resonateAt(state.circuit, state.set.f, state.values);
  showResonatingValues(run.screen, resonant, state.values);
}

void fullRecalculation(Run& run) {
  run.trap.section = section::fullRecalculation;
  Screen& screen = run.screen;
  MainState& state = run.state;
  printAt(screen, kPromptRow, kPromptColumn, kPromptBlanks);
  state.circuitSolved = false;
  solveEquivalentCircuit(state.set, state.circuit);
  state.circuitSolved = true;
  showCircuitResults(screen, state.circuit);
  recalculateAtF(run);
}

// After f changed: resonate at the new f, or solve first when the circuit does not belong to
// the measurement set on the screen.
void recalculateAfterNewF(Run& run) {
  if (run.state.circuitSolved) {
    recalculateAtF(run);
  } else {
    fullRecalculation(run);
  }
}

// ---- key actions ---------------------------------------------------------------------------

void showF(Run& run) {
  setTextColour(run.screen, kValueColour);
  printPictureAt(run.screen, kFRow, kFColumn, kFForPicture, run.state.set.f, NumberKind::Double);
}

void enterMeasuredValue(Run& run, Field field) {
  const MeasuredEntry* entry = &kMeasuredEntries[0];
  for (const MeasuredEntry& candidate : kMeasuredEntries) {
    if (candidate.field == field) {
      entry = &candidate;
    }
  }
  Screen& screen = run.screen;
  setTextColour(screen, kPromptColour);
  setCursor(screen, kPromptRow, kPromptColumn);
  // A stray Enter (or Esc and Enter) keeps the reading: storing 0 would divide by zero and throw
  // every typed value away with the defaults.
  const std::optional<double> typed =
      enterNumberUnlessBlank(screen, run.platform, entry->prompt, fieldKind(field));
  if (typed) {
    double value = *typed;
    if (field == Field::As && value < 0) {
      value = -value;  // an attenuation typed with a sign is taken as its magnitude
    }
    setField(run.state.set, field, value);
  }
  setTextColour(screen, kValueColour);
  printPictureAt(screen, entry->row, entry->column, entry->picture,
                 fieldValue(run.state.set, field), fieldKind(field));
  fullRecalculation(run);
}

void enterF(Run& run) {
  Screen& screen = run.screen;
  MainState& state = run.state;
  setTextColour(screen, kPromptColour);
  printAt(screen, kFRow, kFColumn, kFBlanks);
  state.previousF = state.set.f;
  setCursor(screen, kFRow, kFColumn);
  state.set.f = enterNumber(screen, run.platform, "f / kHz: ", NumberKind::Double);
  if (state.set.f == 0) {
    state.set.f = state.previousF;  // an empty entry keeps the old f
  }
  showF(run);
  recalculateAfterNewF(run);
}

void tuneF(Run& run, bool upward) {
  MainState& state = run.state;
  state.set.f =
      upward ? storeDouble(add(state.set.f, state.step, site::app + step::tuneUpAdd),
                           site::app + step::tuneUpStore)
             : storeDouble(subtract(state.set.f, state.step, site::app + step::tuneDownSubtract),
                           site::app + step::tuneDownStore);
  showF(run);
  recalculateAfterNewF(run);
}

void changeStep(Run& run, bool larger) {
  MainState& state = run.state;
  state.step = larger ? storeDouble(multiply(state.step, 10, site::app + step::stepUpMultiply),
                                    site::app + step::stepUpStore)
                      : storeDouble(divide(state.step, 10, site::app + step::stepDownDivide),
                                    site::app + step::stepDownStore);
}

void writeMeasurementFile(Run& run) {
  const MeasurementSet& set = run.state.set;
  const int number = run.state.fileNumber;
  closeFile(run.files, run.fs, number);
  openForWriting(run.files, run.fs, kMeasurementFileName, number);
  writeMeasurementSet(run.files, run.fs, number, set);
  closeFile(run.files, run.fs, number);
}

[[noreturn]] void reportFault(Run& run, const Fault& fault);

void showSaveMessage(Run& run) {
  if (run.saveMessage.empty()) {
    return;
  }
  setTextColour(run.screen, kPromptColour);
  printAt(run.screen, kPromptRow, kPromptColumn, run.saveMessage);
  setTextColour(run.screen, kValueColour);
}

void clearSaveMessage(Run& run) {
  if (run.saveMessage.empty()) {
    return;
  }
  printAt(run.screen, kPromptRow, kPromptColumn, std::string(run.saveMessage.size(), ' '));
  run.saveMessage.clear();
}

// Saves and ends (F7, or a close request). A save that fails with the user at the keyboard keeps
// the readings and says so on the prompt row; the user may try again. When nobody can read that
// (keys from redirected standard input, a session that ended) the run ends at once with the
// fault report and exit code 255, so a script never sees success after a failed save.
void saveAndExit(Run& run) {
  run.trap.section = section::saveAndExit;
  try {
    writeMeasurementFile(run);
  } catch (const Fault& fault) {
    if (!run.platform.stdinIsConsole() || run.platform.sessionEnded()) {
      reportFault(run, fault);
    }
    clearSaveMessage(run);
    const std::string_view failed = isFileInUse(fault) ? kFileInUse : faultMessage(fault.code);
    run.saveMessage =
        std::string(kNotSavedPrefix) + std::string(failed) + std::string(kNotSavedSuffix);
    showSaveMessage(run);
    run.platform.cancelClose();
    return;
  }
  endProgram(Ending::Normal);
}

// ---- start-up, screen set-up, screen cycle, key loop ----------------------------------------

void readMeasurementFile(Run& run) {
  run.trap.section = section::startup;
  MeasurementSet& set = run.state.set;
  const int number = run.state.fileNumber;
  openForReading(run.files, run.fs, kMeasurementFileName, number);
  // Each value is stored as soon as it is read.
  readMeasurementSet(run.files, run.fs, number, set);
}

void closeFileNumber(Run& run) {
  run.trap.section = section::closeFile;
  closeFile(run.files, run.fs, run.state.fileNumber);
}

void setUpScreen(Run& run) {
  run.trap.section = section::screenSetup;
  if (!run.platform.openDisplay()) {
    raiseFault(FaultCode::IllegalFunctionCall, site::app + step::openDisplay);
  }
  run.displayShown = true;
  setApplicationMode(run.screen);
}

void screenCycle(Run& run) {
  Screen& screen = run.screen;
  run.trap.section = section::screenCycle;
  clearScreen(screen, ClearMode::GraphicsViewport);
  clearScreen(screen, ClearMode::WholeScreen);
  setMainPalette(screen.canvas);
  run.trap.section = section::drawing;
  drawMainScreen(screen);
  run.trap.section = section::screenCycle;
  setTextColour(screen, kValueColour);
  for (const MeasurementLine& line : kMeasurementLines) {
    printPictureAt(screen, line.row, line.column, line.picture,
                   fieldValue(run.state.set, line.field), fieldKind(line.field));
  }
  printPictureAt(screen, kFRow, kFColumn, kFAtPicture, run.state.set.f, NumberKind::Double);
  showSaveMessage(run);
}

// Returns when the information pages were shown, so that the screen cycle runs again.
void keyLoop(Run& run) {
  MainState& state = run.state;
  for (;;) {
    run.trap.section = section::keyLoop;
    run.platform.present(run.screen.canvas.raster);
    try {
      state.key = pollKey(run.platform);
    } catch (const WindowClosed&) {
      saveAndExit(run);
      continue;
    }
    if (state.key.empty()) {
      run.platform.waitForKey();
      continue;
    }
    clearSaveMessage(run);
    switch (dispatchKey(state.key)) {
      case KeyAction::None:
        break;
      case KeyAction::SaveAndExit:
        saveAndExit(run);
        break;
      case KeyAction::Information:
        run.trap.section = section::informationPages;
        showInformationPages(run.screen, run.platform);
        return;
      case KeyAction::EnterF1:
        enterMeasuredValue(run, Field::f1);
        break;
      case KeyAction::EnterF2:
        enterMeasuredValue(run, Field::f2);
        break;
      case KeyAction::EnterFs:
        enterMeasuredValue(run, Field::fs);
        break;
      case KeyAction::EnterFp:
        enterMeasuredValue(run, Field::fp);
        break;
      case KeyAction::EnterAs:
        enterMeasuredValue(run, Field::As);
        break;
      case KeyAction::EnterF:
        enterF(run);
        break;
      case KeyAction::TuneUp:
        tuneF(run, true);
        break;
      case KeyAction::TuneDown:
        tuneF(run, false);
        break;
      case KeyAction::StepUp:
        changeStep(run, true);
        break;
      case KeyAction::StepDown:
        changeStep(run, false);
        break;
      case KeyAction::Recalculate:
        fullRecalculation(run);
        break;
    }
  }
}

// ---- the fault trap ------------------------------------------------------------------------

[[noreturn]] void reportFault(Run& run, const Fault& fault) {
  run.trap.current = fault.code;
  const std::string line = faultReportLine(fault, run.trap.section);
  run.result.faultReport = line;
  run.saveMessage.clear();
  setTextColour(run.screen, colour::consoleText);
  consoleLineEnd(run.screen);
  consoleText(run.screen, line);
  consoleLineEnd(run.screen);
  endProgram(Ending::Fault);
}

// The first fault of the run assigns the defaults and closes the file number; the caller then
// goes on with the screen set-up. Every later fault is reported and ends the program.
void trapFault(Run& run, const Fault& fault) {
  if (run.trap.taken) {
    reportFault(run, fault);
  }
  run.trap.taken = true;
  run.trap.current = fault.code;
  run.trap.section = section::restartDefaults;
  setDefaults(run.state.set);
  run.state.circuitSolved = false;
  try {
    closeFileNumber(run);
  } catch (const Fault& later) {
    reportFault(run, later);
  }
}

}  // namespace

RunResult saveForLostSession() {
  RunResult result;
  if (activeRun == nullptr) {
    return result;
  }
  Run& run = *activeRun;
  // Lost during the exit prompt: the run has ended already and nothing more is saved.
  if (run.ending) {
    result.exitCode = exitCodeOf(*run.ending);
    if (*run.ending == Ending::Fault) {
      result.faultReport = run.result.faultReport;
      result.reportToStandardError = true;
    }
    return result;
  }
  run.trap.section = section::saveAndExit;
  try {
    writeMeasurementFile(run);
  } catch (const Fault& fault) {
    result.exitCode = exitCodeOf(Ending::Fault);
    result.faultReport = faultReportLine(fault, run.trap.section);
    result.reportToStandardError = true;
  }
  return result;
}

KeyAction dispatchKey(const KeyString& key) {
  struct Rule {
    bool whole;  // the whole key string is this one character; else its last character is
    char code;
    KeyAction action;
  };
  // Tested in this order; the first match decides. Extended keys arrive as NUL and their code,
  // so a last-character test is met by the key and alike by the plain capital or sign its code
  // spells ("A" for F7, ";" for F1, "M", "K", "H" and "P" for the arrows), as it must be.
  static constexpr std::array<Rule, 17> kRules{{
      {false, keycode::F7, KeyAction::SaveAndExit},
      {false, keycode::F1, KeyAction::Information},
      {true, '1', KeyAction::EnterF1},
      {true, '2', KeyAction::EnterF2},
      {true, '3', KeyAction::EnterFs},
      {true, 's', KeyAction::EnterFs},
      {true, '4', KeyAction::EnterFp},
      {true, 'p', KeyAction::EnterFp},
      {true, '5', KeyAction::EnterAs},
      {true, 'a', KeyAction::EnterAs},
      {true, '7', KeyAction::EnterF},
      {true, 'f', KeyAction::EnterF},
      {false, keycode::Right, KeyAction::TuneUp},
      {false, keycode::Left, KeyAction::TuneDown},
      {false, keycode::Up, KeyAction::StepUp},
      {false, keycode::Down, KeyAction::StepDown},
      {true, ' ', KeyAction::Recalculate},
  }};
  for (const Rule& rule : kRules) {
    if (rule.whole ? keyIs(key, std::string_view(&rule.code, 1)) : lastCharIs(key, rule.code)) {
      return rule.action;
    }
  }
  return KeyAction::None;
}

RunResult runPizora(Platform& platform, FileSystem& fs, Screen& screen) {
  Run run{platform, fs, screen, {}, {}, {}, {}, false, {}, {}};
  // Also when a test's scripted platform stops the run with an exception of its own.
  struct ActiveRun {
    explicit ActiveRun(Run& run) { activeRun = &run; }
    ~ActiveRun() { activeRun = nullptr; }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
  } active(run);
  Ending ending = Ending::Normal;
  platform.setInterruptKeys(false);
  run.state.step = initialStep();
  run.state.fileNumber = freeFileNumber(run.files);
  armFaultTrap(run.trap);
  try {
    bool starting = true;
    bool saveRequested = false;
    for (;;) {
      try {
        if (starting) {
          starting = false;
          readMeasurementFile(run);
          closeFileNumber(run);
        }
        if (saveRequested) {
          // Returns only when the save failed and the user is to be told on the main screen.
          saveRequested = false;
          saveAndExit(run);
        }
        setUpScreen(run);
        for (;;) {
          screenCycle(run);
          keyLoop(run);
        }
      } catch (const Fault& fault) {
        trapFault(run, fault);
      } catch (const WindowClosed&) {
        // Closing the window saves and ends as F7 does, from any screen; a half-typed entry is
        // dropped.
        saveRequested = true;
      }
    }
  } catch (const ProgramEnd& end) {
    ending = end.ending;
  }
  run.ending = ending;
  run.result.exitCode = runExitSequence(screen, platform, run.files, fs, ending, run.displayShown);
  // Without the exit prompt nobody was held to read the report on the screen.
  if (ending == Ending::Fault && (!run.displayShown || platform.sessionEnded() ||
                                  !platform.stdinIsConsole() || !platform.stdoutIsConsole())) {
    run.result.reportToStandardError = true;
  }
  return run.result;
}

}  // namespace pizora
