// pizora-filter run as a program on the repository's example set: the response asked for met and
// each figure checked said with its bound (exit 0), the table whole as checked in, the -3 dB
// method's warning for every crystal on standard error, the plot byte for byte the one checked in
// as examples/filter_set.svg, a netlist written, the same from standard input; a bandwidth the
// crystals' Co / Cs cannot give and too few crystals refused with the reason and the limit
// (exit 1); the JSON's checks, met and not, against the table's verdict of the same run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_directory.hpp"

namespace pizora {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun runFilter(const support::TempDirectory& directory, const std::string& arguments) {
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string binary = std::string(build != nullptr ? build : ".") + "/pizora-filter";
  const std::string command = "cd '" + directory.path().string() + "' && '" + binary + "' " +
                              arguments + " > out.txt 2> err.txt";
  ProgramRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = support::readBytes(directory.file("out.txt"));
  run.err = support::readBytes(directory.file("err.txt"));
  return run;
}

// The example's crystals are solved by the -3 dB method: a warning for each, in order.
std::string methodWarnings() {
  std::string warnings;
  for (int i = 1; i <= 8; ++i) {
    warnings += "pizora-filter: F" + std::to_string(i) +
                ": solved by the -3 dB method: its fs is the least loss, not the arm's "
                "resonance, and its Ls carries the method's error\n";
  }
  return warnings;
}

const std::string kExample = std::string(PIZORA_SOURCE_DIR) + "/examples/filter_set.csv";

TEST(FilterRun, TheExampleMeetsItsSpecificationAndDrawsTheCheckedInPlot) {
  support::TempDirectory directory;
  const ProgramRun run = runFilter(directory,
                                   "--bandwidth 2400 --ripple 0.2 --poles 8 --plot "
                                   "filter_set.svg --spice filter.cir '" +
                                       kExample + "'");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, methodWarnings());
  // The verdict closes the table, each figure checked with its bound.
  const std::string verdict =
      "The response asked for is met:\n"
      "  bandwidth 2400.9 Hz, within 1 % of 2400.0 Hz\n"
      "  ripple 0.195 dB, at most 0.205 dB\n"
      "  -60 dB bandwidth 4438.3 Hz, at most 4581.5 Hz (the ideal response's and 5 %)\n"
      "  loss at the centre 3.76 dB, at most --max-loss 6.00 dB\n"
      "  q0 67.4, at least 27.20 (1.5 times the limit)\n";
  ASSERT_GE(run.out.size(), verdict.size());
  EXPECT_EQ(run.out.substr(run.out.size() - verdict.size()), verdict);
  // The table whole: the figures, the parts, the matching and the spread as well.
  EXPECT_EQ(run.out, support::readBytes(std::string(PIZORA_SOURCE_DIR) +
                                        "/tests/filter/filter_set_table.txt"));
  EXPECT_EQ(support::readBytes(directory.file("filter_set.svg")),
            support::readBytes(std::string(PIZORA_SOURCE_DIR) + "/examples/filter_set.svg"));
  const std::string netlist = support::readBytes(directory.file("filter.cir"));
  EXPECT_NE(netlist.find(".subckt FILTER input output gnd\n"), std::string::npos);
}

TEST(FilterRun, RefusesWhatTheCrystalsCannotMake) {
  support::TempDirectory directory;
  const ProgramRun wide = runFilter(directory, "--bandwidth 20000 '" + kExample + "'");
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.out, "");
  EXPECT_NE(wide.err.find("its parallel resonance lies below the passband's upper edge; the "
                          "widest bandwidth these crystals allow is "),
            std::string::npos)
      << wide.err;
  const ProgramRun few = runFilter(directory, "--bandwidth 2400 --poles 10 '" + kExample + "'");
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.err,
            methodWarnings() + "pizora-filter: 8 crystals given: a filter of 10 poles needs 10\n");
}

// "-" is standard input: the example set from it gives the table and the warnings its file gives.
TEST(FilterRun, StandardInputIsReadAsItsFileIs) {
  support::TempDirectory directory;
  const ProgramRun file = runFilter(directory, "--bandwidth 2400 --ripple 0.2 '" + kExample + "'");
  const ProgramRun input =
      runFilter(directory, "--bandwidth 2400 --ripple 0.2 - < '" + kExample + "'");
  EXPECT_EQ(input.status, 0) << input.err;
  EXPECT_EQ(input.status, file.status);
  EXPECT_EQ(input.out, file.out);
  EXPECT_EQ(input.err, methodWarnings());
}

// Too narrow for the crystals' loss: the bandwidth they allow is given, and at it the rule on q0
// and --max-loss holds.
TEST(FilterRun, SaysWhatBandwidthTheLossAllows) {
  support::TempDirectory directory;
  const ProgramRun narrow = runFilter(directory, "--bandwidth 600 '" + kExample + "'");
  EXPECT_EQ(narrow.status, 1);
  const std::string says = "these crystals allow about ";
  const std::size_t at = narrow.out.find(says);
  ASSERT_NE(at, std::string::npos) << narrow.out;
  const int allowed = std::stoi(narrow.out.substr(at + says.size()));
  EXPECT_GT(allowed, 600);
  const ProgramRun wide =
      runFilter(directory, "--bandwidth " + std::to_string(allowed + 1) + " '" + kExample + "'");
  EXPECT_EQ(wide.out.find("is below 1.5 times the limit"), std::string::npos) << wide.out;
}

// A sweep is fitted with the four-element model: fr is the arm's, and no warning of the -3 dB
// method.
TEST(FilterRun, FitsTheModelToASweep) {
  support::TempDirectory directory;
  const std::string sweep = std::string(PIZORA_SOURCE_DIR) + "/examples/crystal_10MHz.s2p";
  const ProgramRun run = runFilter(
      directory, "--json --bandwidth 400 --response butterworth '" + sweep + "' '" + sweep + "'");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\"crystal\": \"crystal_10MHz\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"poles\": 2"), std::string::npos) << run.out;
}

// The batch tool's matched sets, in its CSV and its JSON: --set takes the crystals of one.
TEST(FilterRun, TakesOneSetOfTheBatchToolsMatching) {
  support::TempDirectory directory;
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string batch = std::string(build != nullptr ? build : ".") + "/pizora-batch";
  for (const std::string format : {"csv", "json"}) {
    const std::string command = "cd '" + directory.path().string() + "' && '" + batch + "' --" +
                                format + " --match 4 --tolerance 20 '" + kExample + "' > sets." +
                                format + " 2> batch-errors.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ProgramRun run = runFilter(directory, "--json --bandwidth 2400 --set 1 sets." + format);
    EXPECT_EQ(run.status, 0) << run.err;
    // The set of the four lowest fs, in the ladder's order.
    for (const char* name : {"F2", "F4", "F5", "F7"}) {
      EXPECT_NE(run.out.find(std::string("\"crystal\": \"") + name + "\""), std::string::npos)
          << format << " " << name;
    }
    EXPECT_NE(run.out.find("\"poles\": 4"), std::string::npos) << format;
    const ProgramRun none = runFilter(directory, "--bandwidth 2400 --set 3 sets." + format);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pizora-filter: 0 crystals given in set 3: a filter needs at least 2\n");
  }
}

// ---- The verdict as data: --json's checks against the table's lines of the same run ----

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The numbers of a line written with a decimal point, as written.
std::vector<std::string> decimalsIn(const std::string& line) {
  static const std::regex number("[0-9]+\\.[0-9]+");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
       it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

// A value shown in the table as `text`: the value rounded to the text's own decimals.
std::string shownAs(const nlohmann::json& value, const std::string& text) {
  const std::size_t point = text.find('.');
  return fixed(value.get<double>(), static_cast<int>(text.size() - point - 1));
}

struct Verdict {
  bool said = false;  // the table has a verdict at all
  bool met = false;
  std::vector<std::string> lines;  // without their indent
};

Verdict verdictOf(const std::string& table) {
  Verdict v;
  const std::string met = "The response asked for is met:\n";
  const std::string notMet = "The response asked for is not met:\n";
  std::size_t at = table.find(met);
  if (at != std::string::npos) {
    v.said = v.met = true;
    at += met.size();
  } else if ((at = table.find(notMet)) != std::string::npos) {
    v.said = true;
    at += notMet.size();
  } else {
    return v;
  }
  while (at < table.size() && table.compare(at, 2, "  ") == 0) {
    const std::size_t end = table.find('\n', at);
    v.lines.push_back(table.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return v;
}

// How the table says each check: the start of its line when the response is met, and of its
// line among the shortfalls; the check's unit.
struct CheckText {
  const char* unit;
  const char* passes;
  const char* fails;
};
const std::map<std::string, CheckText> kCheckTexts = {
    {"bandwidth", {"Hz", "bandwidth ", "the bandwidth is "}},
    {"ripple", {"dB", "ripple ", "the ripple is "}},
    {"bandwidth_60dB", {"Hz", "-60 dB bandwidth ", "the -60 dB bandwidth is "}},
    {"loss", {"dB", "loss at the centre ", "the loss at the centre, "}},
    {"q0", {"", "q0 ", "q0 "}},
};

struct VerdictCase {
  std::string arguments;
  std::string closest;  // standard error's line naming the crystals --poles took
  double bandwidth;
  double rippleAllowed;
  double maxLoss;
  std::vector<std::string> checks;  // in order
  std::vector<std::string> unmet;
  std::string reference;  // the -60 dB check's, where it is made
};

TEST(FilterRun, TheJsonChecksAreTheTablesVerdict) {
  const std::vector<VerdictCase> cases = {
      {"--bandwidth 2400 --ripple 0.2 --poles 8",
       "",
       2400,
       0.205,
       6,
       {"bandwidth", "ripple", "bandwidth_60dB", "loss", "q0"},
       {},
       "ideal"},
      {"--bandwidth 2400 --response butterworth --poles 6",
       "the 6 crystals whose fr lie closest: F1, F2, F4, F6, F7, F8",
       2400,
       0.05,
       6,
       {"bandwidth", "ripple", "bandwidth_60dB", "loss", "q0"},
       {},
       "classical_lossless"},
      // The classical lossless design does not reach -60 dB within the span: no such check.
      {"--bandwidth 3500 --poles 4",
       "the 4 crystals whose fr lie closest: F1, F4, F6, F8",
       3500,
       0.105,
       6,
       {"bandwidth", "ripple", "loss", "q0"},
       {},
       ""},
      {"--bandwidth 2400 --ripple 0.2 --max-loss 1",
       "",
       2400,
       0.205,
       1,
       {"bandwidth", "ripple", "bandwidth_60dB", "loss", "q0"},
       {"loss"},
       "ideal"},
      // Too narrow for the crystals' Q: the q0 shortfall leads the table's.
      {"--bandwidth 600",
       "",
       600,
       0.105,
       6,
       {"bandwidth", "ripple", "bandwidth_60dB", "loss", "q0"},
       {"loss", "q0"},
       "classical_lossless"},
      {"--bandwidth 4000 --poles 2",
       "the 2 crystals whose fr lie closest: F1, F6",
       4000,
       0.105,
       6,
       {"bandwidth", "ripple", "loss", "q0"},
       {"bandwidth", "ripple"},
       ""},
  };
  support::TempDirectory directory;
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string input = " '" + kExample + "'";
    const ProgramRun table = runFilter(directory, c.arguments + input);
    const ProgramRun run = runFilter(directory, "--json " + c.arguments + input);
    const std::string err =
        methodWarnings() + (c.closest.empty() ? "" : "pizora-filter: " + c.closest + "\n");
    EXPECT_EQ(table.err, err);
    EXPECT_EQ(run.err, err);
    const nlohmann::json j = nlohmann::json::parse(run.out);
    const Verdict verdict = verdictOf(table.out);
    ASSERT_TRUE(verdict.said) << table.out;

    std::vector<std::string> names;
    std::vector<std::string> unmet;
    bool every = true;
    for (const nlohmann::json& check : j.at("checks")) {
      names.push_back(check.at("name"));
      if (!check.at("met").get<bool>()) {
        unmet.push_back(check.at("name"));
        every = false;
      }
    }
    EXPECT_EQ(names, c.checks);
    // The -60 dB check is made where the classical lossless design reaches -60 dB.
    EXPECT_EQ(j.at("classical_lossless").at("bandwidth_60dB_Hz").is_null(), c.reference.empty());
    EXPECT_EQ(unmet, c.unmet);
    EXPECT_EQ(j.at("met").get<bool>(), every);
    EXPECT_EQ(verdict.met, every);
    EXPECT_EQ(run.status, every ? 0 : 1);
    EXPECT_EQ(table.status, run.status);
    // Met, the table lists every check in the JSON's order; not met, the shortfalls the JSON
    // keeps as they are.
    EXPECT_EQ(j.at("shortfalls").get<std::vector<std::string>>(),
              every ? std::vector<std::string>{} : verdict.lines);
    if (every) {
      ASSERT_EQ(verdict.lines.size(), names.size()) << table.out;
    } else {
      ASSERT_EQ(verdict.lines.size(), unmet.size()) << table.out;
    }

    // The q0 line above the verdict gives q0, the limit and the rule's bound in every run.
    const std::size_t q0At = table.out.find("\nq0 = ");
    ASSERT_NE(q0At, std::string::npos);
    const std::vector<std::string> q0Line =
        decimalsIn(table.out.substr(q0At + 1, table.out.find('\n', q0At + 1) - q0At - 1));
    ASSERT_EQ(q0Line.size(), 3u);

    const nlohmann::json& refined = j.at("refined");
    for (std::size_t i = 0; i < j.at("checks").size(); ++i) {
      const nlohmann::json& check = j.at("checks")[i];
      const std::string name = check.at("name");
      SCOPED_TRACE(name);
      const CheckText& text = kCheckTexts.at(name);
      EXPECT_EQ(check.at("unit"), text.unit);
      const double value = check.at("value");
      const double bound = check.at("bound");
      const bool met = check.at("met");
      const std::string relation = check.at("relation");
      // The figure measured, and the bound by the rule the table states.
      if (name == "bandwidth") {
        EXPECT_EQ(value, refined.at("bandwidth_Hz").get<double>());
        EXPECT_EQ(relation, "within");
        EXPECT_DOUBLE_EQ(bound, c.bandwidth);
        EXPECT_DOUBLE_EQ(check.at("within").get<double>(), 0.01 * c.bandwidth);
        EXPECT_EQ(met, std::abs(value - bound) <= check.at("within").get<double>());
      } else if (name == "q0") {
        EXPECT_EQ(value, j.at("q0").get<double>());
        EXPECT_EQ(relation, "at_least");
        EXPECT_DOUBLE_EQ(bound, 1.5 * j.at("compensation_limit").get<double>());
        EXPECT_EQ(met, value >= bound);
        EXPECT_EQ(shownAs(check.at("value"), q0Line[0]), q0Line[0]);
        EXPECT_EQ(shownAs(check.at("bound"), q0Line[2]), q0Line[2]);
      } else {
        EXPECT_EQ(relation, "at_most");
        EXPECT_EQ(met, value <= bound);
        if (name == "ripple") {
          EXPECT_EQ(value, refined.at("ripple_dB").get<double>());
          EXPECT_DOUBLE_EQ(bound, c.rippleAllowed);
        } else if (name == "loss") {
          EXPECT_EQ(value, refined.at("loss_dB").get<double>());
          EXPECT_DOUBLE_EQ(bound, c.maxLoss);
        } else {
          EXPECT_EQ(value, refined.at("bandwidth_60dB_Hz").get<double>());
          EXPECT_EQ(check.at("reference"), c.reference);
          const double reference = check.at("reference_value");
          EXPECT_DOUBLE_EQ(bound, 1.05 * reference);
          // The classical lossless design's own, or the ideal response's where that is wider.
          const double classical = j.at("classical_lossless").at("bandwidth_60dB_Hz");
          if (c.reference == "ideal") {
            EXPECT_GE(reference, classical);
          } else {
            EXPECT_DOUBLE_EQ(reference, classical);
          }
        }
      }
      if (name != "bandwidth_60dB") {
        EXPECT_FALSE(check.contains("reference"));
      }
      if (name != "bandwidth") {
        EXPECT_FALSE(check.contains("within"));
      }

      // The table's line for the check: the value first; the bound after it where the line
      // states it.
      if (every) {
        const std::string& line = verdict.lines[i];
        EXPECT_EQ(line.rfind(text.passes, 0), 0u) << line;
        const std::vector<std::string> shown = decimalsIn(line);
        ASSERT_GE(shown.size(), 2u) << line;
        EXPECT_EQ(shownAs(check.at("value"), shown[0]), shown[0]) << line;
        EXPECT_EQ(shownAs(check.at("bound"), shown[1]), shown[1]) << line;
        continue;
      }
      const auto line =
          std::find_if(verdict.lines.begin(), verdict.lines.end(),
                       [&](const std::string& l) { return l.rfind(text.fails, 0) == 0; });
      if (met) {
        EXPECT_EQ(line, verdict.lines.end()) << *line;
        continue;
      }
      ASSERT_NE(line, verdict.lines.end()) << table.out;
      const std::vector<std::string> shown = decimalsIn(*line);
      ASSERT_GE(shown.size(), 1u) << *line;
      EXPECT_EQ(shownAs(check.at("value"), shown[0]), shown[0]) << *line;
      if (name == "loss") {
        ASSERT_GE(shown.size(), 2u) << *line;
        EXPECT_EQ(shownAs(check.at("bound"), shown[1]), shown[1]) << *line;
      }
      if (name == "q0") {
        // "q0 16.9 is below 1.5 times the limit 15.63: ...", the q0 shortfall first of all.
        EXPECT_EQ(line, verdict.lines.begin());
        ASSERT_GE(shown.size(), 3u) << *line;
        EXPECT_EQ(shownAs(j.at("compensation_limit"), shown[2]), shown[2]) << *line;
      }
    }
  }
}

}  // namespace
}  // namespace pizora
