/*
 * Turns the command line into a checked FilterOptions, or into the text and exit code with which
 * the program ends. CLI11 first collects the values as plain strings in an OptionTexts, so that
 * this code, not the library, decides how numbers are read and how a bad value is worded.
 * checkTexts then walks two tables, one of number options and one of word options, whose rows each
 * hold a rule and a function that stores the value. A value that was not given keeps the default
 * in FilterOptions, or for word options the one in OptionTexts. The first failure ends the checks
 * and becomes a usage error with exit code 2.
 */
#include "tools/filter/options.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/crystal_inputs.hpp"
#include "formats/problem.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora::filtertool {

namespace {

// Joined from adjacent literals, so PIZORA_VERSION must itself be a string literal. There is no
// newline at the end; parseOptions adds it when it prints the version.
constexpr const char* kVersion = "pizora-filter " PIZORA_VERSION
                                 "\n"
                                 "License GPL-2.0-or-later: GNU GPL version 2 or later.";

constexpr const char* kDescription =
    "Designs a lower-sideband crystal ladder filter from the crystals of one set, each with its\n"
    "own values, and proves it by exact analysis. FILE is a readings file, a sweep of one\n"
    "crystal (.s2p, a level table), a pizora1.dat, pizora-batch's CSV or JSON output, or - for\n"
    "standard input.";

// The values as typed. For the number options an empty text means "not given", which is why they
// start empty here and have their defaults in FilterOptions. The word options have no such test,
// so their starting texts must be valid choices.
struct OptionTexts {
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string reference;
  std::string set;
  std::string response = "chebyshev";
  std::string ripple;
  std::string bandwidth;
  std::string poles;
  std::string system;
  std::string maxLoss;
  std::string series = "E24";
  std::string capTolerance;
  std::string inductorQ;
  std::string matching = "l-network";
  bool json = false;
  std::string spice;
  std::string plot;
};

// A number option: read strictly, then held to its rule; the first that fails is reported.
struct NumberOption {
  const char* name;
  // A pointer to the member, so one loop can fetch the text of whichever option the row describes.
  std::string OptionTexts::*text;
  bool (*acceptable)(double);
  // Completes the message after the name and the text, as in "--poles 13 is not a whole number
  // from 2 to 12".
  const char* rule;
  void (*store)(FilterOptions&, double);
};

// The range is tested first, so the cast to long only sees values that fit. With 2 to 12, 2.5 is
// in range but casts to 2 and is refused; a NaN fails the first comparison.
bool whole(double v, double low, double high) {
  return v >= low && v <= high && v == static_cast<double>(static_cast<long>(v));
}

// The order of the rows is the order in which errors are reported. A row's store function runs
// only after its rule has accepted the value, and the casts to int rely on that. --cap-tolerance
// is typed in percent but kept as a fraction: 5 becomes 0.05.
const NumberOption kNumbers[] = {
    {"--bandwidth", &OptionTexts::bandwidth, [](double v) { return v > 0; }, "is not above 0 Hz",
     [](FilterOptions& o, double v) { o.bandwidth = v; }},
    {"--ripple", &OptionTexts::ripple, [](double v) { return v >= 0.01 && v <= 1; },
     "is not from 0.01 to 1 dB", [](FilterOptions& o, double v) { o.rippleDb = v; }},
    {"--poles", &OptionTexts::poles, [](double v) { return whole(v, 2, 12); },
     "is not a whole number from 2 to 12",
     [](FilterOptions& o, double v) { o.poles = static_cast<int>(v); }},
    {"--set", &OptionTexts::set, [](double v) { return whole(v, 1, 1e6); },
     "is not a whole number from 1 on",
     [](FilterOptions& o, double v) { o.set = static_cast<int>(v); }},
    {"--system", &OptionTexts::system, [](double v) { return v > 0; }, "is not above 0 ohm",
     [](FilterOptions& o, double v) { o.systemOhms = v; }},
    {"--max-loss", &OptionTexts::maxLoss, [](double v) { return v > 0; }, "is not above 0 dB",
     [](FilterOptions& o, double v) { o.maxLossDb = v; }},
    {"--cap-tolerance", &OptionTexts::capTolerance, [](double v) { return v >= 0 && v < 100; },
     "is not from 0 to below 100 %", [](FilterOptions& o, double v) { o.capTolerance = v / 100; }},
    {"--inductor-q", &OptionTexts::inductorQ, [](double v) { return v > 0; }, "is not above 0",
     [](FilterOptions& o, double v) { o.inductorQ = v; }},
};

// A word option: one of its choices, stored; anything else is named with the choices.
struct ChoiceOption {
  const char* name;
  std::string OptionTexts::*text;
  const char* choices;  // as the message lists them
  bool (*store)(FilterOptions&, const std::string&);
};

// The value of `text` in `table`, stored in `target`; false for none.
template <typename T, std::size_t N>
bool choose(const std::pair<const char*, T> (&table)[N], const std::string& text, T& target) {
  // The comparison is exact, case included: "E24" is found, "e24" is not.
  for (const auto& [name, value] : table) {
    if (text == name) {
      target = value;
      return true;
    }
  }
  // The target keeps its former value when nothing matches.
  return false;
}

constexpr std::pair<const char*, filter::Response> kResponses[] = {
    {"butterworth", filter::Response::Butterworth}, {"chebyshev", filter::Response::Chebyshev}};
constexpr std::pair<const char*, filter::Series> kSeries[] = {{"E12", filter::Series::E12},
                                                              {"E24", filter::Series::E24},
                                                              {"E48", filter::Series::E48},
                                                              {"E96", filter::Series::E96},
                                                              {"none", filter::Series::None}};
constexpr std::pair<const char*, filter::MatchingKind> kMatchings[] = {
    {"l-network", filter::MatchingKind::LNetwork},
    {"transformer", filter::MatchingKind::Transformer}};

// The choices text is written by hand beside each table, so a new table entry needs its name added
// here too.
const ChoiceOption kChoices[] = {
    {"--response", &OptionTexts::response, "butterworth or chebyshev",
     [](FilterOptions& o, const std::string& t) { return choose(kResponses, t, o.response); }},
    {"--standard-values", &OptionTexts::series, "E12, E24, E48, E96 or none",
     [](FilterOptions& o, const std::string& t) { return choose(kSeries, t, o.series); }},
    {"--matching", &OptionTexts::matching, "l-network or transformer",
     [](FilterOptions& o, const std::string& t) { return choose(kMatchings, t, o.matching); }},
};

// Leaves the standard output text empty and uses exit code 2, which sets a usage error apart from
// the 0 of help and version.
OptionsEnd usageError(const std::string& message, const CLI::App& app) {
  return OptionsEnd{.output = {},
                    .error = "pizora-filter: " + message + "\n" + "Usage: " + app.get_name() +
                             " [OPTIONS] FILE...\nRun with --help for more information.\n",
                    .exitCode = 2};
}

// The options CLI11 lets through, held to their rules in order: the first that fails is the
// usage error.
Result<void> checkTexts(const OptionTexts& texts, FilterOptions& options) {
  // Either kind of input is enough alone, so neither can simply be marked as required in CLI11.
  if (texts.inputs.empty() && texts.pairs.empty()) {
    return problem("no FILE given");
  }
  if (texts.bandwidth.empty()) {
    return problem("--bandwidth is required");
  }
  if (const Result<void> pairs = checkPairFiles(texts.pairs); !pairs) {
    return pairs;
  }
  for (const NumberOption& option : kNumbers) {
    const std::string& text = texts.*(option.text);
    if (text.empty()) {
      continue;
    }
    // The decimal mark is fixed as a point, whatever the user's locale.
    const StrictNumber number = readStrictNumber(text, NumberKind::Double, DecimalMark::Point);
    if (!number.ok || !option.acceptable(number.value)) {
      // A text that is no number gets the reader's own reason; a number outside the limits gets
      // the row's rule.
      return problem(std::string(option.name) + " " + text + " " +
                     (number.ok ? option.rule : number.reason));
    }
    option.store(options, number.value);
  }
  for (const ChoiceOption& option : kChoices) {
    const std::string& text = texts.*(option.text);
    if (!option.store(options, text)) {
      return problem(std::string(option.name) + " " + text + " is not " + option.choices);
    }
  }
  // Must follow the loop above, which sets the response. The typed text is tested rather than
  // rippleDb, because rippleDb holds 0.1 even when no ripple was given.
  if (options.response == filter::Response::Butterworth && !texts.ripple.empty()) {
    return problem("--ripple is for a Chebyshev response");
  }
  // One text gives either a level in dBm or the name of a through sweep's file.
  ThroughLevel through = throughLevelOf(texts.reference);
  options.referenceDbm = through.dBm;
  options.referenceFile = std::move(through.file);
  return {};
}

}  // namespace

tl::expected<FilterOptions, OptionsEnd> parseOptions(int argc, const char* const* argv) {
  // CLI11 keeps references to these members and writes to them while parsing, so texts must
  // outlive the parse.
  OptionTexts texts;
  CLI::App app{kDescription, "pizora-filter"};
  // Keeps a path that begins with a slash from being read as an option on Windows.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion, "Print the version and exit");
  app.add_option("FILE", texts.inputs,
                 "Readings files, sweeps, pizora1.dat files, pizora-batch's CSV or JSON output, - "
                 "for stdin")
      ->type_name("FILE");
  // Each --pair takes exactly two names and may be repeated. Without allow_extra_args(false) it
  // would go on to swallow the FILEs after it: "--pair a.s2p b.s2p c.csv" must give one pair and
  // leave c.csv as an input.
  app.add_option("--pair", texts.pairs,
                 "Two sweeps of one crystal: a narrow one around fs and a wide one to fp")
      ->type_name("NARROW WIDE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--reference", texts.reference,
                 "The through level for sweeps in dBm: a through sweep's FILE, or DBM")
      ->type_name("FILE|DBM");
  app.add_option("--response", texts.response, "butterworth or chebyshev (the default)")
      ->type_name("KIND");
  app.add_option("--ripple", texts.ripple, "The Chebyshev ripple, 0.01 to 1 dB (0.1)")
      ->type_name("DB");
  app.add_option("--bandwidth", texts.bandwidth,
                 "The -3 dB bandwidth (Butterworth) or the ripple bandwidth (Chebyshev), Hz")
      ->type_name("HZ");
  app.add_option("--poles", texts.poles, "How many crystals, 2 to 12 (every crystal given)")
      ->type_name("N");
  app.add_option("--set", texts.set, "Use the set N of a pizora-batch --match run")->type_name("N");
  app.add_option("--system", texts.system, "The system impedance to match to, ohm (50)")
      ->type_name("OHMS");
  app.add_option("--max-loss", texts.maxLoss, "The most loss at the centre allowed, dB (6)")
      ->type_name("DB");
  app.add_option("--standard-values", texts.series, "E12, E24 (the default), E48, E96 or none")
      ->type_name("SERIES");
  app.add_option("--cap-tolerance", texts.capTolerance,
                 "The capacitors' tolerance for the spread, % (5)")
      ->type_name("PCT");
  app.add_option("--inductor-q", texts.inductorQ, "The matching inductors' Q (100)")
      ->type_name("Q");
  app.add_option("--matching", texts.matching, "l-network (the default) or transformer")
      ->type_name("KIND");
  app.add_flag("--json", texts.json, "Write JSON instead of the table");
  app.add_option("--spice", texts.spice, "Write the filter as a SPICE subcircuit to FILE")
      ->type_name("FILE");
  app.add_option("--plot", texts.plot, "Draw the response as an SVG in FILE")->type_name("FILE");
  // CLI11 reports help and version as exceptions derived from ParseError, so their handlers must
  // come before the general one, or they would end as usage errors.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return tl::unexpected(OptionsEnd{.output = app.help(), .error = {}, .exitCode = 0});
  } catch (const CLI::CallForVersion&) {
    return tl::unexpected(
        OptionsEnd{.output = std::string(kVersion) + "\n", .error = {}, .exitCode = 0});
  } catch (const CLI::ParseError& error) {
    return tl::unexpected(usageError(error.what(), app));
  }

  // These fields have no rule of their own to pass and are copied straight over. The inputs and
  // pairs are copied, not moved, because checkTexts still looks at them in texts.
  FilterOptions options;
  options.inputs = texts.inputs;
  options.sweepPairs = texts.pairs;
  options.json = texts.json;
  options.spice = texts.spice;
  options.plot = texts.plot;
  // Fills in the remaining fields as it goes. On failure the half-filled options are dropped and
  // only the message is returned.
  const Result<void> checked = checkTexts(texts, options);
  if (!checked) {
    return tl::unexpected(usageError(checked.error().message, app));
  }
  return options;
}

}  // namespace pizora::filtertool
