#include "tools/filter/options.hpp"

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "numbers/strict_numbers.hpp"

namespace pizora::filtertool {

namespace {

constexpr const char* kVersion = "pizora-filter " PIZORA_VERSION
                                 "\n"
                                 "License GPL-2.0-or-later: GNU GPL version 2 or later.";

constexpr const char* kDescription =
    "Designs a lower-sideband crystal ladder filter from the crystals of one set, each with its\n"
    "own values, and proves it by exact analysis. FILE is a readings file, a sweep of one\n"
    "crystal (.s2p, a level table) or pizora-batch's CSV or JSON output.";

struct OptionTexts {
  std::vector<std::string> inputs;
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
  std::string OptionTexts::*text;
  bool (*acceptable)(double);
  const char* rule;
  void (*store)(FilterOptions&, double);
};

bool whole(double v, double low, double high) {
  return v >= low && v <= high && v == static_cast<double>(static_cast<long>(v));
}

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

OptionsEnd usageError(const std::string& message, const CLI::App& app) {
  return OptionsEnd{.output = {},
                    .error = "pizora-filter: " + message + "\n" + "Usage: " + app.get_name() +
                             " [OPTIONS] FILE...\nRun with --help for more information.\n",
                    .exitCode = 2};
}

}  // namespace

tl::expected<FilterOptions, OptionsEnd> parseOptions(int argc, const char* const* argv) {
  OptionTexts texts;
  CLI::App app{kDescription, "pizora-filter"};
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion, "Print the version and exit");
  app.add_option("FILE", texts.inputs,
                 "Readings files, sweeps, or pizora-batch's CSV or JSON output")
      ->type_name("FILE");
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

  FilterOptions options;
  options.inputs = texts.inputs;
  options.json = texts.json;
  options.spice = texts.spice;
  options.plot = texts.plot;
  if (texts.inputs.empty()) {
    return tl::unexpected(usageError("no FILE given", app));
  }
  if (texts.bandwidth.empty()) {
    return tl::unexpected(usageError("--bandwidth is required", app));
  }
  for (const NumberOption& option : kNumbers) {
    const std::string& text = texts.*(option.text);
    if (text.empty()) {
      continue;
    }
    const StrictNumber number = readStrictNumber(text, NumberKind::Double, DecimalMark::Point);
    if (!number.ok) {
      return tl::unexpected(
          usageError(std::string(option.name) + " " + text + " " + number.reason, app));
    }
    if (!option.acceptable(number.value)) {
      return tl::unexpected(
          usageError(std::string(option.name) + " " + text + " " + option.rule, app));
    }
    option.store(options, number.value);
  }
  if (texts.response == "butterworth") {
    options.response = filter::Response::Butterworth;
    if (!texts.ripple.empty()) {
      return tl::unexpected(usageError("--ripple is for a Chebyshev response", app));
    }
  } else if (texts.response != "chebyshev") {
    return tl::unexpected(
        usageError("--response " + texts.response + " is not butterworth or chebyshev", app));
  }
  const std::pair<const char*, filter::Series> series[] = {{"E12", filter::Series::E12},
                                                           {"E24", filter::Series::E24},
                                                           {"E48", filter::Series::E48},
                                                           {"E96", filter::Series::E96},
                                                           {"none", filter::Series::None}};
  bool known = false;
  for (const auto& [name, value] : series) {
    if (texts.series == name) {
      options.series = value;
      known = true;
    }
  }
  if (!known) {
    return tl::unexpected(usageError(
        "--standard-values " + texts.series + " is not E12, E24, E48, E96 or none", app));
  }
  if (texts.matching == "transformer") {
    options.matching = filter::MatchingKind::Transformer;
  } else if (texts.matching != "l-network") {
    return tl::unexpected(
        usageError("--matching " + texts.matching + " is not l-network or transformer", app));
  }
  return options;
}

}  // namespace pizora::filtertool
