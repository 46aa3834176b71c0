/*
 * Turns the program's arguments into a Command, or into an OptionsEnd with the text to print and
 * the exit code. CLI11 first fills a struct of plain texts and flags, then checkInputs refuses
 * combinations that CLI11 accepts, and last the texts are converted in a chain that stops at its
 * first problem. Numbers stay texts until that chain, where an empty text counts as an option not
 * given and leaves the default alone. The order matters: optionsOf moves some texts away, and the
 * checks on standard input and on the outputs read the BatchOptions it has filled.
 */
#include "tools/batch/options.hpp"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/crystal_inputs.hpp"
#include "formats/problem.hpp"
#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"
#include "storage/measurement_file.hpp"

namespace pizora::batch {

namespace {

// The version is the CMake project's, given by the build.
constexpr const char* kVersion = "pizora-batch " PIZORA_VERSION
                                 "\n"
                                 "License GPL-2.0-or-later: GNU GPL version 2 or later.";

// CLI11 puts this at the head of the help, which usageError appends to its message, so it also
// appears with a usage error.
constexpr const char* kDescription =
    "Solves the equivalent circuit (Rs, Ls, Cs, Co, Q, B) of many quartz crystals from their\n"
    "readings (f1, f2, fs, fp in kHz, As in dB), with Pizora's own maths. FILE is a readings\n"
    "file (CSV with a header row), a sweep (Touchstone .s2p or a level table), a\n"
    "pizora1.dat, or - for standard input.";

// The options as CLI11 takes them, before their numbers are read.
struct OptionTexts {
  // Moved into BatchOptions by optionsOf, so it must not be read after that; checkInputs looks at
  // it before.
  std::vector<std::string> inputs;
  bool csv = false;
  bool json = false;
  // Copied by optionsOf, not moved, because analyserOptionsOf reads it again for the rule of
  // --resume.
  std::string output;
  std::string sort;
  std::string spice;
  std::string match;
  std::string tolerance;
  std::string fixture;
  std::string loadCapacitance;
  bool sweeps = false;
  // One element for each --pair, the narrow sweep first; moved away by optionsOf like the inputs.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string reference;
  std::string plot;
  bool strict = false;
  std::string method;
  bool magnitudeOnly = false;
  std::string calibration;
  std::string stray;
  bool exact = false;
  // Empty or exactly two texts, which the declaration's expected(2) ensures; readResolution
  // indexes both without looking at the size.
  std::vector<std::string> resolution;
  // Measuring with the analyser.
  std::string analyserPort;
  // Empty or exactly two texts, start and stop, as with --resolution; readSpan relies on it.
  std::vector<std::string> span;
  std::string nominal;
  std::string repeat;
  bool benchBatch = false;
  std::string names;
  bool resume = false;
  std::string saveSweeps;
  bool listPorts = false;
};

// A number option: read as strictly as a field, then held to its rule.
struct NumberOption {
  const char* name;
  // A pointer to the member that holds the text, so one loop in readNumbers serves options kept in
  // different fields.
  std::string OptionTexts::*text;
  NumberKind kind;
  // Called only once the text has been read as a number. A plain function pointer, so the lambdas
  // in the tables must capture nothing.
  bool (*acceptable)(double);
  const char* rule;  // what the message says of a number that breaks it
  // Takes the whole Command so that one table type can fill both the run's options and the
  // analyser's.
  void (*store)(Command&, double);
};

// The numbers of a run, in the order they are checked: the first that fails is the one reported.
const NumberOption kRunNumbers[] = {
    {"--fixture", &OptionTexts::fixture, NumberKind::Double, [](double v) { return v > 0; },
     "is not above 0 ohm", [](Command& c, double v) { c.options.fixture = v; }},
    {"--load-capacitance", &OptionTexts::loadCapacitance, NumberKind::Single,
     [](double v) { return v > 0; }, "is not above 0 pF",
     [](Command& c, double v) { c.options.loadCapacitance = static_cast<float>(v); }},
    {"--match", &OptionTexts::match, NumberKind::Double,
     [](double v) { return v >= 1 && v <= 1e6 && v == static_cast<long>(v); },
     "is not a whole number of crystals from 1 on",
     [](Command& c, double v) { c.options.matchSize = static_cast<std::size_t>(v); }},
    {"--tolerance", &OptionTexts::tolerance, NumberKind::Double, [](double v) { return v >= 0; },
     "is below 0 Hz", [](Command& c, double v) { c.options.toleranceHz = v; }},
    {"--stray", &OptionTexts::stray, NumberKind::Double, [](double v) { return v >= 0; },
     "is below 0 pF", [](Command& c, double v) { c.options.strayPf = v; }},
};

// The analyser's numbers but the span, checked after the inputs and the span.
const NumberOption kAnalyserNumbers[] = {
    {"--nominal", &OptionTexts::nominal, NumberKind::Double, [](double v) { return v > 0; },
     "is not above 0 kHz", [](Command& c, double v) { c.analyser.nominalKHz = v; }},
    {"--repeat", &OptionTexts::repeat, NumberKind::Double,
     [](double v) { return v >= 1 && v <= 1000 && v == static_cast<long>(v); },
     "is not a whole number of measurements from 1 to 1000",
     [](Command& c, double v) { c.analyser.repeat = static_cast<int>(v); }},
};

// The names are in lower case because optionsOf compares them with the lowered text: "RS" becomes
// "rs" and finds SortKey::Rs.
const std::pair<const char*, SortKey> kSortKeys[] = {
    {"fs", SortKey::Fs}, {"q", SortKey::Q}, {"rs", SortKey::Rs}, {"name", SortKey::Name}};

// The options of measuring with the analyser: each needs --analyser, which takes no files.
void declareAnalyserOptions(CLI::App& app, OptionTexts& texts, CLI::Option* files) {
  auto* analyser =
      app.add_option("--analyser", texts.analyserPort,
                     "Measure with a NanoVNA on PORT (/dev/ttyACM0, COM3) instead of files")
          ->type_name("PORT");
  // Takes two values and no more, so a third word after --span is not drawn into it.
  auto* span = app.add_option("--span", texts.span, "The span to measure in, in kHz")
                   ->type_name("START STOP")
                   ->expected(2)
                   ->allow_extra_args(false);
  // CLI11 refuses --nominal together with --span, and checkInputs refuses an analyser run with
  // neither, so the two rules together leave one way of giving the span.
  auto* nominal = app.add_option("--nominal", texts.nominal,
                                 "Measure from 0.1 % below FREQ to 0.6 % above (kHz)")
                      ->type_name("FREQ")
                      ->excludes(span);
  auto* repeat = app.add_option("--repeat", texts.repeat,
                                "Measure each crystal N times: their mean and spread")
                     ->type_name("N");
  auto* batch = app.add_flag("--batch", texts.benchBatch,
                             "One crystal after another, each when you press Enter");
  // The pattern is taken here as it stands; analyserOptionsOf tests it on the name of crystal
  // number 1.
  auto* names =
      app.add_option("--names", texts.names, "Name the crystals by PATTERN, %d their number (X%d)")
          ->type_name("PATTERN");
  auto* resume = app.add_flag("--resume", texts.resume,
                              "Continue the batch whose sweeps --save-sweeps DIR holds");
  auto* save =
      app.add_option("--save-sweeps", texts.saveSweeps, "Keep each crystal's sweep in DIR (.s2p)")
          ->type_name("DIR");
  auto* list = app.add_flag("--list-ports", texts.listPorts, "List the USB serial ports and exit");
  // --resume is left out of this loop on purpose and gets its own rule below; --list-ports is left
  // out because it works without an analyser.
  for (auto* option : {span, nominal, repeat, batch, names, save}) {
    option->needs(analyser);
  }
  // An exclusion in CLI11 holds both ways, so the order of the two on the command line makes no
  // difference.
  analyser->excludes(files);
  list->excludes(analyser);
  // --resume needs --analyser through --save-sweeps: one option it needs, so the help names it
  // the same in every run (CLI11 orders what an option needs by where it lies in memory).
  resume->needs(save);
}

// Every option, as the help lists them. The FILE option is returned: a run needs it or a pair.
CLI::Option* declareOptions(CLI::App& app, OptionTexts& texts) {
  // CLI11 on Windows would take "/x" for an option: the options are the same everywhere, and a
  // path from the root is a file.
  app.allow_windows_style_options(false);
  // When the flag is met, parsing ends with a CallForVersion exception that carries this text;
  // parseOptions catches it and adds the line end.
  app.set_version_flag("--version", kVersion, "Print the version and exit");
  // A name without dashes makes this a positional argument, and the vector lets it take any number
  // of files.
  auto* files =
      app.add_option("FILE", texts.inputs,
                     "Readings files, sweeps (.s2p, level tables), pizora1.dat files, - for stdin");
  // Kept in a variable for the exclusion by --json, which is why optionsOf can test csv first
  // without hiding a json request.
  auto* csv = app.add_flag("--csv", texts.csv, "Write CSV: every input column and every value");
  app.add_flag("--json", texts.json, "Write JSON: every input column and every value")
      ->excludes(csv);
  app.add_option("-o,--output", texts.output,
                 "Write to FILE (whole or not at all), not standard output")
      ->type_name("FILE");
  // The check accepts any case but leaves the text as typed, so optionsOf has to lower it before
  // comparing. The same holds for --method and --calibration.
  app.add_option("--sort", texts.sort, "Order the rows by fs, Q, Rs or name")
      ->type_name("fs|Q|Rs|name")
      ->check(CLI::IsMember({"fs", "Q", "Rs", "name"}, CLI::ignore_case));
  app.add_option("--spice", texts.spice, "Write a SPICE library of the crystals to FILE")
      ->type_name("FILE");
  auto* match =
      app.add_option("--match", texts.match, "Matched sets of N crystals for a ladder filter")
          ->type_name("N");
  auto* tolerance =
      app.add_option("--tolerance", texts.tolerance,
                     "Highest fs (fr where fitted, or fL) minus lowest in a set, at most")
          ->type_name("HZ");
  // A need in CLI11 goes one way only, so it is declared from both sides: neither a set size
  // without a tolerance nor a tolerance without a set size gets through.
  match->needs(tolerance);
  tolerance->needs(match);
  app.add_option("--fixture", texts.fixture,
                 "Source and load resistance on each side of the crystal (default 50)")
      ->type_name("OHMS");
  app.add_flag("--sweep", texts.sweeps, "Take every FILE as a sweep (else a file's content tells)");
  // TakeAll keeps the values of a repeated --pair, and without extra arguments a word after the
  // two sweeps goes to FILE: "--pair a.s2p b.s2p c.s2p" gives the pair a, b and the input c.
  app.add_option("--pair", texts.pairs,
                 "Two sweeps of one crystal: a narrow one around fs and a wide one to fp")
      ->type_name("NARROW WIDE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // The input may come from --pair or --analyser instead, a choice of three that checkInputs
  // settles after parsing.
  files->required(false);
  app.add_option("--reference", texts.reference,
                 "The through level for sweeps in dBm: a through sweep's FILE, or DBM")
      ->type_name("FILE|DBM");
  app.add_option("--load-capacitance", texts.loadCapacitance,
                 "Add the load resonance fL and its resistance RL for this load capacitance")
      ->type_name("PF");
  app.add_option("--plot", texts.plot,
                 "Write each crystal's plot (sweep and model) as an SVG into DIR")
      ->type_name("DIR");
  app.add_flag("--strict", texts.strict,
               "Take every warning as an error: the crystal is skipped and the exit code is 1");
  app.add_option(
         "--method", texts.method,
         "Solve a sweep by fitting the model to every point (default) or by its -3 dB readings")
      ->type_name("fit|3db")
      ->check(CLI::IsMember({"fit", "3db"}, CLI::ignore_case));
  app.add_flag("--magnitude-only", texts.magnitudeOnly,
               "Fit |S21| alone, though the sweep has phase");
  app.add_option("--calibration", texts.calibration,
                 "Fit a gain (and phase) offset, or also a gain slope and a delay, as well")
      ->type_name("gain|slope")
      ->check(CLI::IsMember({"gain", "slope"}, CLI::ignore_case));
  app.add_option(
         "--stray", texts.stray,
         "The fixture's parallel stray capacitance, measured empty, taken off the fitted Co")
      ->type_name("PF");
  app.add_flag("--exact", texts.exact,
               "Solve typed readings for the crystal that reproduces them, not by -3 dB maths");
  // That it needs --exact is not declared here; readResolution enforces it with a message of its
  // own.
  app.add_option("--resolution", texts.resolution,
                 "How finely --exact's readings were taken: 1 Hz and 0.01 dB unless given")
      ->type_name("HZ DB")
      ->expected(2)
      ->allow_extra_args(false);
  declareAnalyserOptions(app, texts, files);
  return files;
}

// What CLI11 lets through but a run cannot take: the analyser without a span, no input at all,
// a pair cut short by an option (CLI11 then fills the pair with the option itself).
void checkInputs(const OptionTexts& texts, const CLI::Option& files, const CLI::App& app) {
  // An empty port means a run on files, which needs no span.
  if (!texts.analyserPort.empty() && texts.span.empty() && texts.nominal.empty()) {
    // Derives from CLI::ParseError, so parseOptions reports it like CLI11's own errors: "--span or
    // --nominal is required".
    throw CLI::RequiredError("--span or --nominal");
  }
  if (texts.inputs.empty() && texts.pairs.empty() && texts.analyserPort.empty()) {
    // The names come from the declared options. The lookup of --pair is by its text and fails at
    // run time if the option is renamed in declareOptions alone.
    throw CLI::RequiredError(files.get_name() + " or " + app.get_option("--pair")->get_name());
  }
  if (const Result<void> pairs = checkPairFiles(texts.pairs); !pairs) {
    throw CLI::ValidationError(pairs.error().message);
  }
}

// The options of the run from their texts but the numbers: the format, the sort key, the through
// level told apart.
BatchOptions optionsOf(OptionTexts& texts) {
  BatchOptions options;
  options.inputs = std::move(texts.inputs);
  options.format = texts.csv ? Format::Csv : texts.json ? Format::Json : Format::Table;
  options.output = texts.output;
  options.spice = texts.spice;
  options.sweeps = texts.sweeps;
  options.plotDirectory = texts.plot;
  options.strict = texts.strict;
  // An option not given leaves an empty text, which is not "3db" and so selects the fit; other
  // words were refused by the check in declareOptions.
  options.method = lowered(texts.method) == "3db" ? Method::ThreeDb : Method::Fit;
  options.magnitudeOnly = texts.magnitudeOnly;
  options.exact = texts.exact;
  const std::string calibration = lowered(texts.calibration);
  options.calibration = calibration == "gain"    ? Calibration::Gain
                        : calibration == "slope" ? Calibration::Slope
                                                 : Calibration::None;
  options.sweepPairs = std::move(texts.pairs);
  // Splits the one text of --reference into a level in dBm and a file name; standardInputTwice and
  // outputConflict later look at the file name.
  ThroughLevel through = throughLevelOf(texts.reference);
  options.referenceDbm = through.dBm;
  options.referenceFile = std::move(through.file);
  const std::string sortKey = lowered(texts.sort);
  // Without --sort the text is empty and matches no key, so options.sort keeps its initial value.
  for (const auto& [name, key] : kSortKeys) {
    if (sortKey == name) {
      options.sort = key;
    }
  }
  return options;
}

// The first number of `numbers` that cannot be taken, or each stored in the command.
Result<void> readNumbers(const OptionTexts& texts, const NumberOption* begin,
                         const NumberOption* end, Command& command) {
  // Numbers before a failing one are already stored in the command by then; parseOptions returns
  // the error in place of that half-filled command.
  for (const NumberOption* option = begin; option != end; ++option) {
    // The arrow binds tighter than the member pointer, so this is texts.*(option->text).
    const std::string& text = texts.*option->text;
    if (text.empty()) {
      continue;
    }
    const StrictNumber number = readStrictNumber(text, option->kind, DecimalMark::Point);
    // The rule is tried only on a number that was read. "--repeat 2.5" reads well, but as a whole
    // number it is 2, not 2.5, so the rule's message is given; "--repeat 3" passes.
    if (!number.ok || !option->acceptable(number.value)) {
      return problem(std::string(option->name) + ": \"" + text + "\" " +
                     (number.ok ? option->rule : number.reason));
    }
    option->store(command, number.value);
  }
  return {};
}

// --span START STOP: above 0 kHz, the stop above the start.
Result<void> readSpan(const std::vector<std::string>& span, AnalyserOptions& analyser) {
  if (span.empty()) {
    return {};
  }
  double ends[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    const StrictNumber number = readStrictNumber(span[i], NumberKind::Double, DecimalMark::Point);
    // The first pass compares with 0 and the second with the start stored by the first, so the
    // order of the passes matters. For "7000 6990" the start passes, then 6990 > 7000 fails; equal
    // ends fail too.
    const bool acceptable = number.ok && number.value > (i == 0 ? 0 : ends[0]);
    if (!acceptable) {
      return problem("--span: \"" + span[i] + "\" " +
                     (!number.ok ? number.reason
                      : i == 0   ? std::string("is not above 0 kHz")
                                 : std::string("is not above the start")));
    }
    ends[i] = number.value;
  }
  // Set only after both ends have passed, so a failure leaves no half span behind.
  analyser.spanKHz = std::pair{ends[0], ends[1]};
  return {};
}

// --resolution HZ DB: each above 0, and only with --exact, which it weighs.
Result<void> readResolution(const OptionTexts& texts, BatchOptions& options) {
  if (texts.resolution.empty()) {
    return {};
  }
  // Refused rather than ignored, so a resolution that would have no effect does not go unnoticed.
  if (!texts.exact) {
    return problem("--resolution weighs the readings of --exact: give it");
  }
  double values[2] = {0, 0};
  const char* const units[2] = {"Hz", "dB"};
  for (std::size_t i = 0; i < 2; ++i) {
    const StrictNumber number =
        readStrictNumber(texts.resolution[i], NumberKind::Double, DecimalMark::Point);
    // Written as a negated comparison, which also refuses a value that is not a number, where "<=
    // 0" would let it pass.
    if (!number.ok || !(number.value > 0)) {
      return problem("--resolution: \"" + texts.resolution[i] + "\" " +
                     (number.ok ? "is not above 0 " + std::string(units[i]) : number.reason));
    }
    values[i] = number.value;
  }
  options.resolutionHz = values[0];
  options.resolutionDb = values[1];
  return {};
}

// The analyser's options from their texts, after the run's: the span, then the other numbers;
// --resume rewrites an -o file, which it needs.
Result<void> analyserOptionsOf(const OptionTexts& texts, Command& command) {
  // A reference into the command, so the span set by readSpan and the numbers stored by
  // readNumbers reach the same object as the fields below.
  AnalyserOptions& analyser = command.analyser;
  analyser.port = texts.analyserPort;
  analyser.batch = texts.benchBatch;
  analyser.names = texts.names;
  analyser.resume = texts.resume;
  analyser.sweepDirectory = texts.saveSweeps;
  // Each and_then step runs only if the one before succeeded, so the first problem is the one
  // reported: the span, then --nominal and --repeat, then --resume and --names.
  return readSpan(texts.span, analyser)
      .and_then([&] {
        return readNumbers(texts, std::begin(kAnalyserNumbers), std::end(kAnalyserNumbers),
                           command);
      })
      .and_then([&]() -> Result<void> {
        if (texts.resume && texts.output.empty()) {
          return problem("--resume continues the batch of an -o file: give it");
        }
        // The name is built even when --names was not given; the first half of the condition then
        // discards the verdict, so an empty pattern is no error here.
        if (const auto bad = crystalNameProblem(crystalName(texts.names, 1));
            !texts.names.empty() && bad) {
          return problem("--names: " + *bad);
        }
        return {};
      });
}

// The standard output part stays empty, so a caller that reads the program's output through a pipe
// gets none of the usage text.
OptionsEnd usageError(const std::string& message, const CLI::App& app) {
  return OptionsEnd{"", "pizora-batch: " + message + "\n\n" + app.help(), kUsageError};
}

}  // namespace

Result<void> standardInputTwice(const BatchOptions& options) {
  // Collected in the order files, pairs, reference, each worded as the user gave it, so the
  // message can quote the first two: "- and --reference -".
  std::vector<std::string> uses;
  for (const std::string& path : options.inputs) {
    if (path == "-") {
      uses.emplace_back("-");
    }
  }
  for (const auto& [narrow, wide] : options.sweepPairs) {
    // Both sweeps of a pair count separately, so "--pair - -" is already a double use.
    for (const std::string* path : {&narrow, &wide}) {
      if (*path == "-") {
        uses.emplace_back("--pair -");
      }
    }
  }
  if (options.referenceFile == "-") {
    uses.emplace_back("--reference -");
  }
  if (uses.size() < 2) {
    return {};
  }
  return problem("standard input is given twice (" + uses[0] + " and " + uses[1] +
                 "): it can be read only once");
}

// Files are compared by the identity that identifyFile finds, not by path text, since two
// spellings can lead to the same file: with the input r.csv, "-o ./r.csv" is refused.
Result<void> outputConflict(const BatchOptions& options, FileSystem& fs) {
  std::vector<std::pair<std::string, std::string>> inputs;  // option or "", path
  for (const std::string& path : options.inputs) {
    // Standard input is no file that an output could replace.
    if (path != "-") {
      inputs.emplace_back("", path);
    }
  }
  for (const auto& [narrow, wide] : options.sweepPairs) {
    inputs.emplace_back("--pair ", narrow);
    inputs.emplace_back("--pair ", wide);
  }
  if (!options.referenceFile.empty()) {
    inputs.emplace_back("--reference ", options.referenceFile);
  }
  const std::pair<std::string, std::string> outputs[] = {{"-o ", options.output},
                                                         {"--spice ", options.spice}};
  // Holds pointers into the outputs array above, which lives as long and never changes size.
  std::vector<std::pair<const std::pair<std::string, std::string>*, FileIdentity>> seen;
  for (const auto& output : outputs) {
    FileIdentity identity;
    // An output that was not given, or whose identity cannot be found, takes no part in the
    // comparison and raises no problem here.
    if (output.second.empty() || !identifyFile(fs, output.second, identity)) {
      continue;
    }
    // On the first pass nothing has been seen; on the second --spice is compared with -o, so a
    // clash is reported from the side of --spice.
    for (const auto& [earlier, known] : seen) {
      if (known == identity) {
        return problem(output.first + output.second + " names the same file as " + earlier->first +
                       earlier->second);
      }
    }
    seen.emplace_back(&output, identity);
    for (const auto& input : inputs) {
      FileIdentity read;
      // The identity of an input counts only if it was found, so a missing input is not reported
      // as a conflict; that is left to the reading of it.
      if (identifyFile(fs, input.second, read) && read == identity) {
        return problem(output.first + output.second + " would replace the input " + input.first +
                       input.second);
      }
    }
  }
  return {};
}

tl::expected<Command, OptionsEnd> parseOptions(int argc, const char* const* argv, FileSystem& fs) {
  CLI::App app{kDescription, "pizora-batch"};
  // CLI11 keeps references to these fields from declareOptions on and writes through them in
  // parse, so the struct must live as long as the app is used.
  OptionTexts texts;
  const CLI::Option* files = declareOptions(app, texts);
  Command command;
  try {
    app.parse(argc, argv);
    // Returns before the inputs and numbers are checked: with --list-ports no FILE is needed, and
    // the other options' values are not looked at.
    if (texts.listPorts) {
      command.listPorts = true;
      return command;
    }
    // Inside the try block because it reports by throwing CLI11's error types, which the last
    // handler turns into a usage error.
    checkInputs(texts, *files, app);
  } catch (const CLI::CallForHelp&) {
    return tl::unexpected(OptionsEnd{app.help(), "", 0});
  } catch (const CLI::CallForVersion& version) {
    return tl::unexpected(OptionsEnd{std::string(version.what()) + "\n", "", 0});
  } catch (const CLI::ParseError& error) {
    return tl::unexpected(usageError(error.what(), app));
  }
  // From here on texts.inputs and texts.pairs are moved from; the steps below use their
  // counterparts in command.options.
  command.options = optionsOf(texts);
  // The run's numbers; before anything is read, an output must not replace an input or another
  // output; then the analyser's options.
  const Result<void> checked =
      readNumbers(texts, std::begin(kRunNumbers), std::end(kRunNumbers), command)
          .and_then([&] { return readResolution(texts, command.options); })
          .and_then([&] { return standardInputTwice(command.options); })
          .and_then([&] { return outputConflict(command.options, fs); })
          .and_then([&] { return analyserOptionsOf(texts, command); });
  if (!checked) {
    return tl::unexpected(usageError(checked.error().message, app));
  }
  return command;
}

}  // namespace pizora::batch
