// The measurement at the bench: connect, then per crystal the user's Enter, the scans, the
// sweep file and the solution. Double precision.
#include "tools/batch/analyser_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/path.hpp"
#include "formats/text.hpp"
#include "formats/touchstone_writer.hpp"
#include "instruments/analyser_session.hpp"
#include "storage/output_file.hpp"

namespace pizora::batch {

namespace {

using instruments::CrystalSweep;
using instruments::ScanRequest;
using instruments::Session;
using instruments::Span;

// Standard error as the run's own; standard output caught, for the repeats' summary.
class CapturedOutput final : public BatchStreams {
 public:
  // Holds only a reference, so the wrapped streams must outlive this object.
  explicit CapturedOutput(BatchStreams& streams) : streams_(streams) {}
  ChunkSource& standardInput() override { return streams_.standardInput(); }
  Result<void> writeOutput(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  // The warnings are said once, by the run that writes the output.
  void writeError(std::string_view) override {}
  // Everything written to standard output so far, in order. The caller reads it once runBatch has
  // returned and parses it as one JSON document.
  std::string text;

 private:
  BatchStreams& streams_;
};

// Unknown leaves the switch by its break and gets the bare word, so the text still reads well with
// a version after it.
std::string firmwareName(instruments::Firmware firmware) {
  switch (firmware) {
    case instruments::Firmware::NanoVnaH:
      return "NanoVNA-H firmware";
    case instruments::Firmware::NanoVnaD:
      return "NanoVNA-D firmware";
    case instruments::Firmware::Unknown:
      break;
  }
  return "firmware";
}

std::string formName(instruments::ScanForm form) {
  return form == instruments::ScanForm::Text ? "text" : "binary";
}

// Begin, write and commit in that order. A failed write abandons the begun file before returning,
// while a failed begin leaves nothing to abandon. On false, `reason` carries the text that the
// caller puts after the path.
bool writeWhole(FileSystem& fs, const std::string& path, const std::string& bytes,
                std::string& reason) {
  OutputFile file;
  if (!beginOutputFile(fs, path, file, reason)) {
    return false;
  }
  if (!writeOutputFile(file, bytes, reason)) {
    abandonOutputFile(file);
    return false;
  }
  return commitOutputFile(file, reason);
}

// Names compared with their digits as numbers: X2 before X10.
bool naturalLess(const std::string& a, const std::string& b) {
  // Two positions, since runs of digits that are equal as numbers can differ in length and the
  // names then go out of step: after "X02" and "X2" they stand at 3 and 2.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = a[i] >= '0' && a[i] <= '9';
    const bool digitB = b[j] >= '0' && b[j] <= '9';
    if (digitA && digitB) {
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9') {
        ++endA;
      }
      while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9') {
        ++endB;
      }
      const std::string_view numberA = std::string_view(a).substr(i, endA - i);
      const std::string_view numberB = std::string_view(b).substr(j, endB - j);
      // The count of digits without leading zeros: 1 for "007", 0 for a run of zeros only. More
      // significant digits means a larger number, so 2 in X2 comes before 10 in X10 on the lengths
      // alone.
      const std::size_t lengthA = numberA.find_first_not_of('0') == std::string_view::npos
                                      ? 0
                                      : numberA.size() - numberA.find_first_not_of('0');
      const std::size_t lengthB = numberB.find_first_not_of('0') == std::string_view::npos
                                      ? 0
                                      : numberB.size() - numberB.find_first_not_of('0');
      if (lengthA != lengthB) {
        return lengthA < lengthB;
      }
      // With equal lengths, comparing the digits as text gives their numeric order. Nothing is
      // converted to an integer, so a run of digits of any length cannot overflow.
      const std::string_view trimmedA = numberA.substr(numberA.size() - lengthA);
      const std::string_view trimmedB = numberB.substr(numberB.size() - lengthB);
      if (trimmedA != trimmedB) {
        return trimmedA < trimmedB;
      }
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) {
      return a[i] < b[j];
    }
    ++i;
    ++j;
  }
  // One name has run out, and the one with less left comes first: X1 before X1-2. Names with
  // nothing left on either side give false both ways, as std::sort requires of equals.
  return a.size() - i < b.size() - j;
}

struct Run {
  const BatchOptions* options = nullptr;
  const AnalyserOptions* analyser = nullptr;
  FileSystem* fs = nullptr;
  BatchStreams* streams = nullptr;
  const Bench* bench = nullptr;
  Session session;
  std::vector<std::string> files;   // every sweep file of the batch, in the order measured
  bool progressShown = false;       // a progress line stands on the terminal, unfinished
  std::size_t progressColumns = 0;  // the columns it takes
};

// The width a terminal that does not say its own is taken to have.
constexpr int kDefaultColumns = 80;

// The first `columns` characters of UTF-8 `text` (a character a column), cut at a character's
// start.
std::string fitColumns(const std::string& text, std::size_t columns, std::size_t& used) {
  // A UTF-8 continuation byte has 10 as its top two bits, so the mask test counts only bytes that
  // begin a character. The cut falls on the start of the first character that does not fit, and
  // `used` returns the columns actually taken.
  used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      if (used == columns) {
        return text.substr(0, i);
      }
      ++used;
    }
  }
  return text;
}

// An unfinished progress line has no newline yet, so it is ended first; otherwise the message
// would be appended to the bar. Clearing progressShown also tells the next redraw that there is
// nothing old to blank.
void say(Run& run, const std::string& line) {
  if (run.progressShown) {
    run.streams->writeError("\n");
    run.progressShown = false;
  }
  run.streams->writeError(line + "\n");
}

// `done` counts the scans already made, so the text names scan done + 1 while the bar shows `done`
// marks. The bar stops at 8 marks, which keeps the padding count from going negative when a
// crystal takes more scans.
void progress(Run& run, const std::string& name, int done, const ScanRequest& next) {
  const std::string line = name + ": scan " + std::to_string(done + 1) + ", " +
                           std::to_string(next.startHz) + " to " + std::to_string(next.stopHz) +
                           " Hz, " + std::to_string(next.points) + " points";
  if (run.bench->errorIsTerminal) {
    // One line, redrawn: a bar of the scans made so far (a crystal takes about eight). It stops
    // a column short of the terminal's width, since a line that reached the edge would wrap and
    // the CR go back to its last row only; and it blanks what a longer line before left with
    // spaces, not an escape sequence, which a Windows console shows as text.
    const int filled = std::min(done, 8);
    // An unset function, zero and a negative width all end in the default of 80 columns.
    const int reported = run.bench->errorColumns ? run.bench->errorColumns() : 0;
    const int columns = reported > 0 ? reported : kDefaultColumns;
    // 80 columns give 79. The lower bound of 1 keeps a one-column report from giving zero.
    const std::size_t most = static_cast<std::size_t>(std::max(columns - 1, 1));
    std::size_t used = 0;
    const std::string shown =
        fitColumns("[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(8 - filled), ' ') + "] " + line,
                   most, used);
    // How much of the old line may still be visible, limited to the present width in case the
    // terminal has shrunk since. If 60 columns stood there and the new line takes 57, three spaces
    // follow it.
    const std::size_t left = run.progressShown ? std::min(run.progressColumns, most) : 0;
    const std::size_t blanks = left > used ? left - used : 0;
    run.streams->writeError("\r" + shown + std::string(blanks, ' '));
    run.progressShown = true;
    run.progressColumns = used;
  } else {
    run.streams->writeError(line + "\n");
  }
}

// Sets the analyser's sweep back and closes the port; says so when it cannot.
void finish(Run& run) {
  // The sweep has to be restored while the session is still connected, so disconnect comes last
  // and runs whether or not the restore worked. A failed restore is only reported; it does not
  // change the exit code.
  const auto restored = instruments::restoreSweep(run.session);
  if (!restored) {
    say(run, "pizora-batch: the analyser's own sweep could not be set back: " +
                 restored.error().message);
  }
  instruments::disconnect(run.session);
}

// The cause is said before finish, so a complaint about restoring the sweep comes after it. It is
// also used when connect itself fails, so finish must cope with a session that did not fully open.
int fail(Run& run, const std::string& message) {
  say(run, "pizora-batch: " + message);
  finish(run);
  return 1;
}

// Solves `files` as sweeps into the output: the -o file rewritten whole, or standard output.
int solve(Run& run, const std::vector<std::string>& files, BatchStreams& streams) {
  // A copy, so the changes last for this call only. Clearing the pairs leaves `files` as the only
  // crystals solved, and `sweeps` makes runBatch take each of them as a sweep.
  BatchOptions options = *run.options;
  options.inputs = files;
  options.sweeps = true;
  options.sweepPairs.clear();
  return runBatch(options, *run.fs, streams);
}

// The nominal frequency wins when both are given; without it spanKHz must be set, as it is
// dereferenced unchecked. Converting to whole Hz rounds outwards so the requested span stays
// inside: 4913.1234 to 4920.5678 kHz becomes 4913123 to 4920568 Hz.
Span spanOf(const AnalyserOptions& analyser) {
  if (analyser.nominalKHz) {
    return instruments::nominalSpan(*analyser.nominalKHz * 1000);
  }
  return {static_cast<std::uint64_t>(std::floor(analyser.spanKHz->first * 1000)),
          static_cast<std::uint64_t>(std::ceil(analyser.spanKHz->second * 1000))};
}

}  // namespace

// Only the first %d is replaced, and text after it is kept: "Q%d-a" with 3 gives "Q3-a".
std::string crystalName(const std::string& pattern, int n) {
  const std::size_t at = pattern.find("%d");
  if (at == std::string::npos) {
    return pattern + std::to_string(n);
  }
  return pattern.substr(0, at) + std::to_string(n) + pattern.substr(at + 2);
}

std::optional<std::string> crystalNameProblem(std::string_view name) {
  // Compared as unsigned bytes: where char is signed, the bytes of a non-ASCII UTF-8 character
  // would be negative and be taken for control characters.
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control || name.find_first_of("/\\:") != std::string_view::npos || name == "." ||
      name == "..") {
    return "\"" + shownText(name) +
           "\" cannot name a crystal: its name is its sweep's file name, so no /, \\, : or "
           "control characters, and not . or ..";
  }
  return std::nullopt;
}

// Each stem is tried as it stands and again with its last dash and what follows removed, because
// runAnalyser adds "-1", "-2" to repeats. With "X%d", the stems X2, X10 and X3-2 yield 2, 10 and
// 3, so the result is 11. Stems that do not fit the pattern are ignored.
int nextCrystalNumber(const std::string& pattern, const std::vector<std::string>& stems) {
  const std::size_t at = pattern.find("%d");
  const std::string prefix = at == std::string::npos ? pattern : pattern.substr(0, at);
  const std::string suffix = at == std::string::npos ? "" : pattern.substr(at + 2);
  int highest = 0;
  for (std::string stem : stems) {
    for (const bool repeat : {false, true}) {
      std::string name = stem;
      if (repeat) {
        const std::size_t dash = name.rfind('-');
        if (dash == std::string::npos) {
          continue;
        }
        name.erase(dash);
      }
      // The name must be longer than prefix and suffix together. That stops the two from
      // overlapping and leaves at least one character, so std::stoi below does not get an empty
      // string.
      if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
          !name.ends_with(suffix)) {
        continue;
      }
      const std::string digits =
          name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      // Nine digits reach at most 999999999, which fits a 32-bit int even after the final + 1.
      // Longer runs are passed over instead of making std::stoi throw.
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      highest = std::max(highest, std::stoi(digits));
    }
  }
  return highest + 1;
}

// The list must not be empty, since the sum is divided by its size. repeatSummary keeps to this: a
// key exists there only once a value has been added.
double meanOf(const std::vector<double>& list) {
  double sum = 0;
  for (const double v : list) {
    sum += v;
  }
  return sum / static_cast<double>(list.size());
}

// The sample standard deviation; 0 for a single value.
double spreadOf(const std::vector<double>& list, double mean) {
  // Divided by one less than the count: 9, 10 and 11 have mean 10 and squares summing to 2, so the
  // spread is the root of 2 / 2, which is 1. The size test avoids dividing by zero.
  double square = 0;
  for (const double v : list) {
    square += (v - mean) * (v - mean);
  }
  return list.size() > 1 ? std::sqrt(square / static_cast<double>(list.size() - 1)) : 0;
}

// The prefix of a value's uncertainty in the JSON: "u_Ls_mH" beside "Ls_mH".
constexpr std::string_view kUncertaintyPrefix = "u_";

std::string repeatSummary(const std::string& name, const std::string& json) {
  // With exceptions turned off, bad JSON comes back as a discarded value. That, or a document
  // without "crystals", gives an empty summary rather than ending the run.
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.contains("crystals")) {
    return {};
  }
  const auto& crystals = document["crystals"];
  // The values of the solution, in the output's order.
  std::vector<std::string> keys;
  std::map<std::string, std::vector<double>> values;
  for (const auto& crystal : crystals) {
    for (const auto& [key, value] : crystal.items()) {
      // Names, nulls and other values that are not numbers are passed over, so a value absent from
      // one measurement is averaged over the others, and its list can be shorter than the count in
      // the heading. The two named keys are left out of the statistics.
      if (!value.is_number() || key == "points" || key == "fixture_ohm") {
        continue;
      }
      // Tested before values[key] below, which creates the entry; each key is thus listed once.
      if (!values.contains(key)) {
        keys.push_back(key);
      }
      values[key].push_back(value.get<double>());
    }
  }
  std::string text = name + ": " + std::to_string(crystals.size()) +
                     " measurements, mean and spread (sample standard deviation):\n";
  for (const std::string& key : keys) {
    // An uncertainty is skipped only when its value is listed too; one standing alone gets a line
    // of its own.
    if (key.starts_with(kUncertaintyPrefix) &&
        values.contains(key.substr(kUncertaintyPrefix.size()))) {
      continue;  // shown beside its value
    }
    const std::vector<double>& list = values[key];
    const double mean = meanOf(list);
    char line[200];
    std::snprintf(line, sizeof line, "  %-10s %.9g +- %.3g", key.c_str(), mean,
                  spreadOf(list, mean));
    text += line;
    const auto uncertainty = values.find(std::string(kUncertaintyPrefix) + key);
    if (uncertainty != values.end()) {
      // The typical uncertainty of one measurement: the root mean square of the fits' own.
      double square = 0;
      // For fit uncertainties 3 and 4 this gives the root of 25 / 2, about 3.54.
      for (const double u : uncertainty->second) {
        square += u * u;
      }
      std::snprintf(line, sizeof line, " (fit: +- %.3g)",
                    std::sqrt(square / static_cast<double>(uncertainty->second.size())));
      text += line;
    }
    text += "\n";
  }
  return text;
}

// Earlier sweeps are listed first, then the analyser is connected, then each turn of the loop
// measures, saves and solves one crystal. Once connecting has been tried, each return goes through
// finish, directly or by way of fail; a new early return must do the same or the analyser keeps
// the run's sweep.
int runAnalyser(const BatchOptions& options, const AnalyserOptions& analyser, FileSystem& fs,
                BatchStreams& streams, const Bench& bench) {
  Run run;
  run.options = &options;
  run.analyser = &analyser;
  run.fs = &fs;
  run.streams = &streams;
  run.bench = &bench;
  // The session shares the interrupt flag that the prompt loop tests, so both the scans and the
  // waiting for Enter can see it.
  run.session.port = bench.port;
  run.session.interrupted = bench.interrupted;
  const Span span = spanOf(analyser);

  std::vector<std::string> earlier;
  // Done before connecting, so a directory that cannot be read returns at once with no session to
  // finish.
  if (analyser.resume) {
    std::vector<std::string> names;
    const FileResult listed =
        fs.listDirectory(FileStep::OpenForReading, analyser.sweepDirectory, names);
    if (listed.failed()) {
      say(run,
          "pizora-batch: " + analyser.sweepDirectory +
              ": cannot be read to resume the batch: " + std::string(faultMessage(listed.fault)));
      return 1;
    }
    for (const std::string& name : names) {
      if (pathExtension(name) == ".s2p") {
        earlier.push_back(name);
      }
    }
    // The earlier sweeps go into run.files ahead of the new ones, so an -o file rewritten after
    // the next crystal still holds the whole batch. Natural order puts X2 before X10, as numbered
    // crystals were measured.
    std::sort(earlier.begin(), earlier.end(), naturalLess);
    for (const std::string& name : earlier) {
      run.files.push_back(joinPath(analyser.sweepDirectory, name));
    }
  }

  if (auto connected = instruments::connect(run.session, analyser.port); !connected) {
    return fail(run, connected.error().message);
  }
  const auto& identity = run.session.identity;
  say(run, analyser.port + ": " + (identity.board.empty() ? "" : identity.board + ", ") +
               firmwareName(identity.firmware) + " " + identity.version + ", " +
               std::to_string(identity.pointsLimit) + " points a scan, " +
               formName(identity.scanForm) + " scans");
  // Only a warning: the measurement goes on without calibration, and each sweep file's comments
  // record it.
  if (!run.session.calibrated) {
    say(run, "pizora-batch: warning: " + analyser.port +
                 ": the analyser reports no calibration applied (cal shows no cal'ed): calibrate "
                 "its through response with the fixture over the span first");
  }
  if (analyser.resume) {
    say(run, "resuming the batch after its " + std::to_string(earlier.size()) + " sweeps in " +
                 analyser.sweepDirectory);
  }
  int number = 1;
  if (analyser.resume) {
    std::vector<std::string> stems;
    for (const std::string& name : earlier) {
      stems.emplace_back(pathStem(name));
    }
    number = nextCrystalNumber(analyser.names.empty() ? "X%d" : analyser.names, stems);
  }
  int exitCode = 0;
  // Ends only by a break or a return. The number advances even when the user typed a name of their
  // own: if "A" is typed where X1 was offered, the next prompt offers X2.
  for (bool first = true;; first = false, ++number) {
    std::string name = crystalName(analyser.names.empty() ? "X%d" : analyser.names, number);
    if (analyser.batch) {
      std::optional<std::string> line;
      // A typed name that cannot name a file is refused, and the crystal asked for again.
      for (bool named = false; !named;) {
        say(run, "Put crystal " + name + " in the fixture and press Enter (q to end)" +
                     (analyser.names.empty() ? ", or type its name and Enter" : "") + ":");
        // An unset readLine counts as the end of input.
        line = bench.readLine ? bench.readLine() : std::nullopt;
        // Tested before the line is looked at, because readLine also returns nothing on an
        // interrupt. Otherwise Ctrl+C would pass for a normal end of the batch and miss the exit
        // code of 1.
        if (bench.interrupted != nullptr && bench.interrupted->load()) {
          return fail(run, "interrupted");
        }
        // Text counts as a name only when no pattern was given; with a pattern, anything but q
        // simply means go on. End of input, a bare Enter and q are not checked as names, so they
        // leave this loop with no problem found.
        const bool typed =
            line && analyser.names.empty() && !line->empty() && *line != "q" && *line != "Q";
        const auto problem = typed ? crystalNameProblem(*line) : std::nullopt;
        if (problem) {
          say(run, "pizora-batch: " + *problem);
        }
        named = !problem;
      }
      if (!line || *line == "q" || *line == "Q") {
        break;
      }
      if (analyser.names.empty() && !line->empty()) {
        name = *line;
      }
    } else if (!first) {
      // Without batch mode there is one crystal, and the second turn ends here.
      break;
    }
    // This crystal's sweeps only, while run.files gathers those of the whole batch; the solving
    // below chooses between the two.
    std::vector<std::string> files;
    for (int repeat = 1; repeat <= analyser.repeat; ++repeat) {
      // With repeats, even the first gets a suffix: X3-1, X3-2. This is the form nextCrystalNumber
      // strips when resuming.
      const std::string label = analyser.repeat > 1 ? name + "-" + std::to_string(repeat) : name;
      auto measured = instruments::measureCrystal(
          run.session, span,
          [&](int done, const ScanRequest& next) { progress(run, label, done, next); });
      // A fault ends the whole run, not just this repeat. Sweeps already committed stay on disk,
      // but this crystal's are not solved.
      if (!measured) {
        return fail(run, measured.error().message);
      }
      std::vector<TwoPortPoint> points;
      for (const auto& point : measured->points) {
        points.push_back({point.hz, point.s11, point.s21});
      }
      // These lines record in the file where the sweep came from. A positive quantum is turned
      // into a number of decimals, 0.000001 giving 6, with rounding because the logarithm may fall
      // just beside a whole number. The test for a positive value also keeps zero out of the
      // logarithm.
      std::vector<std::string> comments{
          "Crystal " + label + ", measured by pizora-batch on " + analyser.port + ": " +
              (identity.board.empty() ? "" : identity.board + ", ") +
              firmwareName(identity.firmware) + " " + identity.version + ", " +
              std::to_string(measured->scans) + " scans, " +
              (measured->quantum > 0
                   ? textDecimalsNote(static_cast<int>(std::lround(-std::log10(measured->quantum))))
                   : std::string("values as binary floats")),
          std::string("The analyser's own calibration: ") +
              (run.session.calibrated ? "applied" : "none applied")};
      const std::string path = joinPath(analyser.sweepDirectory, label + ".s2p");
      std::string reason;
      // The path joins both lists only after the commit, so runBatch is not handed a sweep that
      // failed to be written.
      if (!writeWhole(fs, path, twoPortTouchstone(points, comments, options.fixture), reason)) {
        return fail(run, path + ": not written: " + reason);
      }
      files.push_back(path);
      run.files.push_back(path);
    }
    // runBatch writes to the streams directly and not through say, so the progress line has to be
    // ended here first.
    if (run.progressShown) {
      run.streams->writeError("\n");
      run.progressShown = false;
    }
    // The output as of this crystal: the -o file with every crystal of the batch, written whole;
    // on standard output this crystal's rows.
    int solved = 0;
    // Repeats are solved an extra time as JSON, only for the summary. Clearing the output path
    // sends the result to standard output, where CapturedOutput collects it, so the user's own
    // output is untouched.
    if (analyser.repeat > 1) {
      BatchOptions json = options;
      json.format = Format::Json;
      json.output.clear();
      json.inputs = files;
      json.sweeps = true;
      CapturedOutput captured(streams);
      solved = runBatch(json, fs, captured);
      streams.writeError(repeatSummary(name, captured.text));
    }
    // A file can be rewritten with the whole batch, but rows already on standard output cannot be
    // taken back, so there only the new ones are added.
    solved = std::max(solved, solve(run, options.output.empty() ? files : run.files, streams));
    // The worst result is kept, so a later success does not hide an earlier failure. A crystal
    // that could not be solved does not stop the batch.
    exitCode = std::max(exitCode, solved);
  }
  finish(run);
  return exitCode;
}

}  // namespace pizora::batch
