// pizora-filter's command line: each option read into the run's options, and each usage error
// with its exact message and exit code 2.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/filter/options.hpp"

namespace pizora::filtertool {
namespace {

// Runs the parser as main would. The list is taken by value, so putting the program name in front
// leaves the caller's row untouched. The result holds either the options or an OptionsEnd, whose
// exit code, output and error text the tests below compare.
tl::expected<FilterOptions, OptionsEnd> parse(std::vector<const char*> args) {
  // The first entry of argv is the program's own name, so without this the first real argument
  // would stand in its place.
  args.insert(args.begin(), "pizora-filter");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

// Where an option checked here has a default in the defaults test below, the value given differs
// from it, so an option that was dropped cannot pass unnoticed.
TEST(FilterOptions, ReadsEveryOption) {
  const auto o = parse({"--bandwidth",
                        "2400",
                        "--response",
                        "chebyshev",
                        "--ripple",
                        "0.2",
                        "--poles",
                        "8",
                        "--set",
                        "2",
                        "--system",
                        "75",
                        "--max-loss",
                        "4",
                        "--standard-values",
                        "E96",
                        "--cap-tolerance",
                        "2",
                        "--inductor-q",
                        "150",
                        "--matching",
                        "transformer",
                        "--json",
                        "--spice",
                        "f.cir",
                        "--plot",
                        "f.svg",
                        "--pair",
                        "n1.s2p",
                        "w1.s2p",
                        "--reference",
                        "through.s2p",
                        "--pair",
                        "n2.csv",
                        "w2.s2p",
                        "a.csv",
                        "b.json"});
  // An assertion, not an expectation: reading options through o when it holds an error is
  // undefined, so the test must stop here.
  ASSERT_TRUE(o) << o.error().error;
  EXPECT_EQ(o->bandwidth, 2400);
  EXPECT_EQ(o->rippleDb, 0.2);
  EXPECT_EQ(o->poles, 8);
  EXPECT_EQ(o->set, 2);
  EXPECT_EQ(o->systemOhms, 75);
  EXPECT_EQ(o->maxLossDb, 4);
  EXPECT_EQ(o->series, filter::Series::E96);
  // The command line takes percent and the options keep a fraction: 2 becomes 0.02, compared
  // exactly.
  EXPECT_EQ(o->capTolerance, 0.02);
  EXPECT_EQ(o->inductorQ, 150);
  EXPECT_EQ(o->matching, filter::MatchingKind::Transformer);
  EXPECT_TRUE(o->json);
  EXPECT_EQ(o->spice, "f.cir");
  EXPECT_EQ(o->plot, "f.svg");
  // Each --pair takes just the two names after it, so a.csv, which follows w2.s2p, is left as a
  // plain input.
  EXPECT_EQ(o->inputs, (std::vector<std::string>{"a.csv", "b.json"}));
  // A repeated --pair adds to the list, in the order given and with the narrow sweep first.
  EXPECT_EQ(o->sweepPairs, (std::vector<std::pair<std::string, std::string>>{
                               {"n1.s2p", "w1.s2p"}, {"n2.csv", "w2.s2p"}}));
  EXPECT_EQ(o->referenceFile, "through.s2p");
  EXPECT_FALSE(o->referenceDbm);
}

// --reference is a level where it reads as a number, else a through sweep's file; a pair alone
// is enough to design from.
TEST(FilterOptions, AReferenceLevelAndPairsAlone) {
  // The leading minus of -7.5 must not make it read as an option.
  const auto o = parse({"--bandwidth", "500", "--reference", "-7.5", "--pair", "n.s2p", "w.s2p"});
  ASSERT_TRUE(o) << o.error().error;
  EXPECT_EQ(o->referenceDbm, -7.5);
  EXPECT_EQ(o->referenceFile, "");
  // With no plain file this still parses, where --bandwidth 500 alone ends in "no FILE given".
  EXPECT_TRUE(o->inputs.empty());
  EXPECT_EQ(o->sweepPairs.size(), 1u);
}

TEST(FilterOptions, DefaultsAsTheManualPageSays) {
  const auto o = parse({"--bandwidth", "500", "a.csv"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->response, filter::Response::Chebyshev);
  EXPECT_EQ(o->rippleDb, 0.1);
  // Poles and set have no default number: they stay empty, which tells "not given" from any value
  // asked for.
  EXPECT_FALSE(o->poles);
  EXPECT_FALSE(o->set);
  EXPECT_EQ(o->systemOhms, 50);
  EXPECT_EQ(o->maxLossDb, 6);
  EXPECT_EQ(o->series, filter::Series::E24);
  EXPECT_EQ(o->capTolerance, 0.05);
  EXPECT_EQ(o->inductorQ, 100);
  EXPECT_EQ(o->matching, filter::MatchingKind::LNetwork);
}

TEST(FilterOptions, UsageErrorsSayWhatIsWrong) {
  const std::string usage =
      "Usage: pizora-filter [OPTIONS] FILE...\n"
      "Run with --help for more information.\n";
  // Rows cover both sides of a limit's wording: a tolerance of 100 is refused because the range
  // ends below it, and 13 poles is one past the last allowed. Butterworth with --ripple 0.1 is
  // refused although 0.1 is the default, so the parser must know whether the option was given, not
  // just its value.
  const std::pair<std::vector<const char*>, std::string> rows[] = {
      {{"a.csv"}, "--bandwidth is required"},
      {{"--bandwidth", "500"}, "no FILE given"},
      {{"--bandwidth", "0", "a.csv"}, "--bandwidth 0 is not above 0 Hz"},
      {{"--bandwidth", "2k", "a.csv"}, "--bandwidth 2k is not a number"},
      {{"--bandwidth", "500", "--ripple", "2", "a.csv"}, "--ripple 2 is not from 0.01 to 1 dB"},
      {{"--bandwidth", "500", "--poles", "13", "a.csv"},
       "--poles 13 is not a whole number from 2 to 12"},
      {{"--bandwidth", "500", "--poles", "2.5", "a.csv"},
       "--poles 2.5 is not a whole number from 2 to 12"},
      {{"--bandwidth", "500", "--response", "bessel", "a.csv"},
       "--response bessel is not butterworth or chebyshev"},
      {{"--bandwidth", "500", "--response", "butterworth", "--ripple", "0.1", "a.csv"},
       "--ripple is for a Chebyshev response"},
      {{"--bandwidth", "500", "--standard-values", "E6", "a.csv"},
       "--standard-values E6 is not E12, E24, E48, E96 or none"},
      {{"--bandwidth", "500", "--matching", "pi", "a.csv"},
       "--matching pi is not l-network or transformer"},
      {{"--bandwidth", "500", "--cap-tolerance", "-1", "a.csv"},
       "--cap-tolerance -1 is not from 0 to below 100 %"},
      {{"--bandwidth", "500", "--cap-tolerance", "100", "a.csv"},
       "--cap-tolerance 100 is not from 0 to below 100 %"},
      {{"--bandwidth", "500", "--set", "0", "a.csv"}, "--set 0 is not a whole number from 1 on"},
      {{"--bandwidth", "500", "--system", "-50", "a.csv"}, "--system -50 is not above 0 ohm"},
      {{"--bandwidth", "500", "--max-loss", "0", "a.csv"}, "--max-loss 0 is not above 0 dB"},
      {{"--bandwidth", "500", "--inductor-q", "x", "a.csv"}, "--inductor-q x is not a number"},
      {{"--bandwidth", "500", "--pair", "n.s2p", "--json", "a.csv"},
       "--pair: takes two files, NARROW WIDE, and \"--json\" is an option"},
      {{"--bandwidth", "500", "--pair", "n.s2p"}, "--pair: 2 required NARROW WIDE missing"},
  };
  for (const auto& [args, message] : rows) {
    const auto o = parse(args);
    // An accepted row ends the whole test, since there would be no error to read below.
    ASSERT_FALSE(o) << message;
    EXPECT_EQ(o.error().exitCode, 2);
    EXPECT_EQ(o.error().output, "");
    EXPECT_EQ(o.error().error, "pizora-filter: " + message + "\n" + usage);
  }
}

// Both requests come back through the error side of the result, though help exits with 0: there is
// nothing to design, and neither --bandwidth nor a file is asked for.
TEST(FilterOptions, HelpAndVersionGoToStandardOutput) {
  const auto help = parse({"--help"});
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error().exitCode, 0);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with these words.
  EXPECT_EQ(help.error().output.rfind("Designs a lower-sideband crystal ladder filter", 0), 0u);
  const auto version = parse({"--version"});
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().output.rfind("pizora-filter ", 0), 0u);
  EXPECT_EQ(version.error().error, "");
}

}  // namespace
}  // namespace pizora::filtertool
