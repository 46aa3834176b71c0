// pizora-batch's command line read without running the program: the options a run gets, and
// for --help, --version and every kind of usage error exactly what is written where, and the
// exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platforms/posix/files.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/batch/options.hpp"

namespace pizora::batch {
namespace {

// Feeds argument lists to parseOptions and compares what comes back with expected text and values.
// parse() builds an argv, runs it against a temporary directory and flattens the outcome: success
// fills both options and command, anything else leaves both empty and sets end, so a test asserts
// on one of the optionals before it reads further. The help printed by --help is the baseline for
// the usage errors, which are compared as whole texts through needsInOrder(). Accepted command
// lines are compared through described(), which folds a BatchOptions into one line, or field by
// field.
struct Parsed {
  std::optional<BatchOptions> options;
  std::optional<Command> command;
  OptionsEnd end;
};

// Takes the arguments by value, so the program name can go in front as argv[0], where a command
// line has it. An empty list therefore still gives an argc of 1.
Parsed parse(const support::TempDirectory& directory, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "pizora-batch");
  std::vector<const char*> argv;
  // The pointers belong to the strings in arguments, which must not be changed or grown from here
  // until parseOptions has returned.
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  PosixFileSystem fs(directory.path().string());
  auto result = parseOptions(static_cast<int>(argv.size()), argv.data(), fs);
  Parsed parsed;
  if (result) {
    // The options are copied before the next line moves the whole command out of the result; the
    // other way round, they would be read from a moved-from object.
    parsed.options = result->options;
    parsed.command = std::move(*result);
  } else {
    parsed.end = result.error();
  }
  return parsed;
}

// The help with each "Needs:" list in one order: CLI11 lists the options an option needs in the
// order of their addresses, which one parse after another in a process need not keep (a
// process of the program parses once).
std::string needsInOrder(const std::string& text) {
  // Rebuilds the text line by line; a line without "Needs: " passes through unchanged.
  std::string result;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t needs = line.find("Needs: ");
    if (needs != std::string::npos) {
      // "Needs: " is 7 characters long, so the words start at needs + 7. With "Needs: --tolerance
      // --match x", names becomes --tolerance, --match and rest becomes " x".
      std::istringstream words(line.substr(needs + 7));
      std::vector<std::string> names;
      std::string rest;
      for (std::string word; words >> word;) {
        // rfind with position 0 can match only at the start, so this asks whether the word begins
        // with "--". Other words keep their order and go after the sorted names.
        if (word.rfind("--", 0) != 0) {
          rest += " " + word;
          continue;
        }
        names.push_back(word);
      }
      std::sort(names.begin(), names.end());
      // Keeps "Needs:" without its space, since each word is put back with a space before it. The
      // example above ends as "Needs: --match --tolerance x".
      line.resize(needs + 6);
      for (const std::string& name : names) {
        line += " " + name;
      }
      line += rest;
    }
    // getline drops the line end, so one is added to each line, the last included. A text with and
    // one without a final newline come out the same.
    result += line + "\n";
  }
  return result;
}

// The help as the program prints it, used as the expected usage text and as the list of options,
// so no copy of it has to be kept in the tests.
std::string helpText(const support::TempDirectory& directory) {
  return parse(directory, {"--help"}).end.output;
}

TEST(BatchOptions, HelpAndVersionGoToStandardOutputWithExitCode0) {
  support::TempDirectory directory;
  const Parsed help = parse(directory, {"--help"});
  ASSERT_FALSE(help.options);
  EXPECT_EQ(help.end.exitCode, 0);
  EXPECT_EQ(help.end.error, "");
  // A result of 0 from rfind with position 0 means that the output begins with this text; what
  // follows is not compared here.
  EXPECT_EQ(help.end.output.rfind("Solves the equivalent circuit (Rs, Ls, Cs, Co, Q, B) of many "
                                  "quartz crystals from their\n",
                                  0),
            0u)
      << help.end.output;
  EXPECT_NE(help.end.output.find("Usage: pizora-batch [OPTIONS] [FILE...]"), std::string::npos)
      << help.end.output;
  // -h and --help anywhere: the help, whatever else is given.
  EXPECT_EQ(parse(directory, {"-h"}).end.output, help.end.output);
  // A fixture of 0 is a usage error by itself, so this also shows that the help wins over a bad
  // value given before it.
  EXPECT_EQ(parse(directory, {"--fixture", "0", "--help"}).end.output, help.end.output);

  const Parsed version = parse(directory, {"--version"});
  ASSERT_FALSE(version.options);
  EXPECT_EQ(version.end.exitCode, 0);
  EXPECT_EQ(version.end.error, "");
  // PIZORA_VERSION has to be a string literal, because it is joined to the literals on both sides
  // of it at compile time.
  EXPECT_EQ(version.end.output, "pizora-batch " PIZORA_VERSION
                                "\nLicense GPL-2.0-or-later: GNU GPL version 2 or later.\n");
}

// Every option the help lists is in the manual page, the reference for options, and the other
// way round.
TEST(BatchOptions, TheHelpAndTheManualPageNameTheSameOptions) {
  support::TempDirectory directory;
  const std::string help = helpText(directory);
  std::ifstream page(PIZORA_SOURCE_DIR "/packaging/man/pizora-batch.1.in");
  // Reads the whole page. A file that could not be opened gives an empty string, which the next
  // assertion catches before the sets are compared.
  const std::string manual{std::istreambuf_iterator<char>(page), {}};
  ASSERT_FALSE(manual.empty());
  // The long options named in `text`, with roff's "\-" read as "-".
  const auto optionsIn = [](std::string text) {
    // The raw string is the regular expression for one backslash followed by a hyphen, so
    // "\-\-load\-capacitance" becomes "--load-capacitance".
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    // A set, because the text may name an option several times, for instance in the "Needs:" list
    // of another one.
    std::set<std::string> found;
    // Lower-case letters in groups joined by single hyphens: "--pair=A" yields "--pair". A digit
    // or a capital ends the match, so an option with one in its name would be cut short here.
    const std::regex option("--[a-z]+(-[a-z]+)*");
    // The iterator refers to both text and option without copying them, so both must be named
    // objects that outlive the loop.
    for (std::sregex_iterator at(text.begin(), text.end(), option), end; at != end; ++at) {
      found.insert(at->str());
    }
    return found;
  };
  const std::set<std::string> helped = optionsIn(help);
  // The manual page's options are its ".B" lines: the list of options, each as its heading.
  std::string headings;
  std::istringstream lines(manual);
  for (std::string line; std::getline(lines, line);) {
    // The prefix also matches macros such as .BR and .BI. Options mentioned in running text on
    // other lines do not count as documented.
    if (line.rfind(".B", 0) == 0) {
      headings += line + "\n";
    }
  }
  const std::set<std::string> documented = optionsIn(headings);
  EXPECT_EQ(helped, documented);
  // Equal sets could both have lost the same option, or both be empty; the fixed count rules that
  // out. Adding or removing an option means changing this number too.
  EXPECT_EQ(helped.size(), 31u);
}

// Each usage error: its one-line message, a blank line and the usage, all on standard error,
// exit code 2; nothing on standard output.
TEST(BatchOptions, UsageErrorsSayWhatIsWrongAndShowTheUsage) {
  support::TempDirectory directory;
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the first parse. No other file named in the cases is created.
  std::ofstream(directory.file("in.csv")) << "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n";
  const std::string help = helpText(directory);
  // The message is the bare text, without the "pizora-batch: " before it and the usage after it;
  // the loop adds those.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each row is parsed on its own, so rows do not affect one another. The first has no arguments
  // at all. Rows with several mistakes fix which one is reported, so changing the order of the
  // checks in the parser shows up here.
  const Case cases[] = {
      {{}, "FILE or --pair is required"},
      {{"--strict"}, "FILE or --pair is required"},
      {{"--csv", "--json", "in.csv"}, "--csv excludes --json"},
      {{"--json", "--csv", "in.csv"}, "--csv excludes --json"},
      {{"--sort", "size", "in.csv"}, "--sort: size not in {fs,Q,Rs,name}"},
      {{"--method", "exact", "in.csv"}, "--method: exact not in {fit,3db}"},
      {{"--calibration", "delay", "in.csv"}, "--calibration: delay not in {gain,slope}"},
      {{"--stray", "-1", "in.csv"}, "--stray: \"-1\" is below 0 pF"},
      {{"--resolution", "1", "0.01", "in.csv"},
       "--resolution weighs the readings of --exact: give it"},
      {{"--exact", "--resolution", "0", "0.01", "in.csv"}, "--resolution: \"0\" is not above 0 Hz"},
      {{"--exact", "--resolution", "1", "-0.01", "in.csv"},
       "--resolution: \"-0.01\" is not above 0 dB"},
      {{"--exact", "--resolution", "1", "x", "in.csv"}, "--resolution: \"x\" is not a number"},
      {{"--match", "3", "in.csv"}, "--match requires --tolerance"},
      {{"--tolerance", "5", "in.csv"}, "--tolerance requires --match"},
      {{"--bogus", "in.csv"}, "The following argument was not expected: --bogus"},
      {{"--match", "2.5", "--tolerance", "5", "in.csv"},
       "--match: \"2.5\" is not a whole number of crystals from 1 on"},
      {{"--match", "0", "--tolerance", "5", "in.csv"},
       "--match: \"0\" is not a whole number of crystals from 1 on"},
      {{"--match", "2", "--tolerance", "-1", "in.csv"}, "--tolerance: \"-1\" is below 0 Hz"},
      {{"--fixture", "0", "in.csv"}, "--fixture: \"0\" is not above 0 ohm"},
      {{"--fixture", "x", "in.csv"}, "--fixture: \"x\" is not a number"},
      {{"--fixture", "5 0", "in.csv"}, "--fixture: \"5 0\" is not a number"},
      {{"--fixture", "1e999", "in.csv"}, "--fixture: \"1e999\" is too large"},
      {{"--load-capacitance", "-1", "in.csv"}, "--load-capacitance: \"-1\" is not above 0 pF"},
      // The first option in the order they are checked, whatever the order given.
      {{"--match", "0", "--tolerance", "-1", "--fixture", "0", "in.csv"},
       "--fixture: \"0\" is not above 0 ohm"},
      {{"--pair", "a.s2p"}, "--pair: 2 required NARROW WIDE missing"},
      {{"--pair", "a.s2p", "--csv"},
       "--pair: takes two files, NARROW WIDE, and \"--csv\" is an option"},
      {{"-", "-"}, "standard input is given twice (- and -): it can be read only once"},
      {{"--reference", "-", "--pair", "-", "w.s2p"},
       "standard input is given twice (--pair - and --reference -): it can be read only once"},
      {{"-o", "in.csv", "in.csv"}, "-o in.csv would replace the input in.csv"},
      {{"-o", "same.txt", "--spice", "./same.txt", "in.csv"},
       "--spice ./same.txt names the same file as -o same.txt"},
      // Measuring with the analyser: its options need it, and it takes no files.
      {{"--analyser", "p"}, "--span or --nominal is required"},
      {{"--span", "1", "2", "in.csv"}, "--span requires --analyser"},
      {{"--analyser", "p", "--span", "1"}, "--span: At least 2 required but received 1"},
      {{"--analyser", "p", "--span", "0", "5"}, "--span: \"0\" is not above 0 kHz"},
      {{"--analyser", "p", "--span", "5", "4"}, "--span: \"4\" is not above the start"},
      {{"--analyser", "p", "--nominal", "x"}, "--nominal: \"x\" is not a number"},
      {{"--analyser", "p", "--nominal", "9000", "--repeat", "0"},
       "--repeat: \"0\" is not a whole number of measurements from 1 to 1000"},
      {{"--analyser", "p", "--nominal", "9000", "--resume"}, "--resume requires --save-sweeps"},
      {{"--analyser", "p", "--nominal", "9000", "--save-sweeps", "d", "--resume"},
       "--resume continues the batch of an -o file: give it"},
      {{"--analyser", "p", "--nominal", "9000", "in.csv"}, "FILE excludes --analyser"},
      {{"--list-ports", "--analyser", "p"}, "--analyser excludes --list-ports"},
      // The run's numbers before the analyser's.
      {{"--analyser", "p", "--span", "0", "5", "--fixture", "0"},
       "--fixture: \"0\" is not above 0 ohm"},
      // Standard input twice is found before the outputs are looked at.
      {{"-o", "in.csv", "in.csv", "-", "-"},
       "standard input is given twice (- and -): it can be read only once"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(directory, c.arguments);
    // The arguments joined together serve only to tell in a failure message which row it was.
    std::string arguments;
    for (const std::string& argument : c.arguments) {
      arguments += argument + " ";
    }
    // A row that is wrongly accepted ends the whole test here; the expectations below let the
    // remaining rows run.
    ASSERT_FALSE(parsed.options) << arguments;
    EXPECT_EQ(parsed.end.exitCode, 2) << arguments;
    EXPECT_EQ(parsed.end.output, "") << arguments;
    // Compares the complete text, not just the message: "--match 3 in.csv" must give
    // "pizora-batch: --match requires --tolerance", a blank line and the help. Both sides are put
    // in order because the help comes from an earlier parse.
    EXPECT_EQ(needsInOrder(parsed.end.error),
              needsInOrder("pizora-batch: " + c.message + "\n\n" + help))
        << arguments;
  }
}

// Every field of the options, in one line to compare whole.
std::string described(const BatchOptions& o) {
  // Method, calibration, stray capacitance, exact and resolution are not part of the line;
  // TheFitsOptions checks them directly. Numbers use the stream's default format of six
  // significant digits, so 1e2 reads as 100.
  std::ostringstream text;
  text << "inputs";
  for (const std::string& input : o.inputs) {
    text << " " << input;
  }
  // Indexed by the enumerators' values, so both lists must follow the order of their enums:
  // "--sort q" has to land on index 2, "Q". A new enumerator needs its text here, or the index
  // runs past the end.
  const char* formats[] = {"table", "csv", "json"};
  const char* sorts[] = {"none", "fs", "Q", "Rs", "name"};
  text << "; " << formats[static_cast<int>(o.format)] << "; -o " << o.output << "; sort "
       << sorts[static_cast<int>(o.sort)] << "; spice " << o.spice << "; match " << o.matchSize
       << " within " << o.toleranceHz << " Hz; fixture " << o.fixture << "; load ";
  // Nothing is written when no load capacitance was given, which keeps "not given" distinct from a
  // number.
  if (o.loadCapacitance) {
    text << *o.loadCapacitance;
  }
  text << "; sweeps " << o.sweeps << "; pairs";
  for (const auto& [narrow, wide] : o.sweepPairs) {
    text << " " << narrow << "+" << wide;
  }
  text << "; reference ";
  // A level and a through sweep's file share this place in the line; if both were ever set, both
  // would show and the comparison would fail.
  if (o.referenceDbm) {
    text << *o.referenceDbm << " dBm";
  }
  text << o.referenceFile << "; plot " << o.plotDirectory << "; strict " << o.strict;
  return text.str();
}

// The directory stays empty, so these cases also show that the options can be read without the
// named inputs existing.
TEST(BatchOptions, TheOptionsOfARun) {
  support::TempDirectory directory;
  struct Case {
    std::vector<std::string> arguments;
    std::string options;
  };
  // The first row fixes the defaults. The second mixes files and options: --pair takes exactly two
  // names, so b.csv after them is an input again, and -3.25 is the value of --reference despite
  // its hyphen. Later rows show that a repeated --pair adds to the list.
  const Case cases[] = {
      {{"in.csv"},
       "inputs in.csv; table; -o ; sort none; spice ; match 0 within 0 Hz; fixture 50; load ; "
       "sweeps 0; pairs; reference ; plot ; strict 0"},
      {{"a.csv",       "--json",      "-o",
        "out.json",    "--sort",      "rS",
        "--spice",     "lib.cir",     "--match",
        "4",           "--tolerance", "30.5",
        "--fixture",   "12.5",        "--load-capacitance",
        "30.1",        "--sweep",     "--pair",
        "n.s2p",       "w.s2p",       "b.csv",
        "--reference", "-3.25",       "--plot",
        "plots",       "--strict",    "-"},
       "inputs a.csv b.csv -; json; -o out.json; sort Rs; spice lib.cir; match 4 within 30.5 Hz; "
       "fixture 12.5; load 30.1; sweeps 1; pairs n.s2p+w.s2p; reference -3.25 dBm; plot plots; "
       "strict 1"},
      // Each sort key in any letter case; a --reference that is no number is a through sweep's
      // file; --pair=A B as --pair A B.
      {{"--sort", "FS", "--csv", "--reference", "thru.s2p", "x.s2p"},
       "inputs x.s2p; csv; -o ; sort fs; spice ; match 0 within 0 Hz; fixture 50; load ; "
       "sweeps 0; pairs; reference thru.s2p; plot ; strict 0"},
      {{"--sort", "q", "--pair=n.s2p", "w.s2p", "--pair", "a.s2p", "b.s2p"},
       "inputs; table; -o ; sort Q; spice ; match 0 within 0 Hz; fixture 50; load ; sweeps 0; "
       "pairs n.s2p+w.s2p a.s2p+b.s2p; reference ; plot ; strict 0"},
      {{"--sort", "Name", "-", "--fixture", "1e2"},
       "inputs -; table; -o ; sort name; spice ; match 0 within 0 Hz; fixture 100; load ; "
       "sweeps 0; pairs; reference ; plot ; strict 0"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(directory, c.arguments);
    // Guards the dereferences below, and prints the parser's own message when a row is refused.
    // The command is set whenever the options are.
    ASSERT_TRUE(parsed.options) << c.options << ": " << parsed.end.error;
    EXPECT_EQ(described(*parsed.options), c.options);
    EXPECT_EQ(parsed.command->analyser.port, "");
    EXPECT_FALSE(parsed.command->listPorts);
  }
}

TEST(BatchOptions, TheOptionsOfMeasuringWithTheAnalyser) {
  support::TempDirectory directory;
  // Needs neither an input file nor an analyser, though an empty command line is refused for lack
  // of a FILE.
  const Parsed list = parse(directory, {"--list-ports"});
  ASSERT_TRUE(list.command);
  EXPECT_TRUE(list.command->listPorts);

  // The port as a name within the test's own folder: options are read, no port opened.
  const std::string port = directory.file("ttyACM0");
  // --save-sweeps and -o are there because --resume is refused without either of them.
  const Parsed bench = parse(directory, {"--analyser", port, "--span", "8990", "9010.5", "--repeat",
                                         "3", "--batch", "--names", "X%d", "--resume",
                                         "--save-sweeps", "sweeps", "-o", "out.csv", "--csv"});
  ASSERT_TRUE(bench.command) << bench.end.error;
  const AnalyserOptions& a = bench.command->analyser;
  EXPECT_EQ(a.port, port);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // Both numbers are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(a.spanKHz, (std::pair{8990.0, 9010.5}));
  EXPECT_FALSE(a.nominalKHz);
  EXPECT_EQ(a.repeat, 3);
  EXPECT_TRUE(a.batch);
  EXPECT_EQ(a.names, "X%d");
  EXPECT_TRUE(a.resume);
  EXPECT_EQ(a.sweepDirectory, "sweeps");
  // The output file and format travel in the ordinary options beside the analyser's own, and the
  // inputs stay empty because measuring excludes FILE.
  EXPECT_EQ(described(bench.command->options),
            "inputs; csv; -o out.csv; sort none; spice ; match 0 within 0 Hz; fixture 50; load ; "
            "sweeps 0; pairs; reference ; plot ; strict 0");

  const Parsed nominal = parse(directory, {"--analyser", "COM3", "--nominal", "10000"});
  ASSERT_TRUE(nominal.command) << nominal.end.error;
  // --nominal and --span are alternatives: the one not given stays empty, as the next line and the
  // span case above check. The lines after it fix the defaults, a single measurement per crystal
  // among them.
  EXPECT_EQ(nominal.command->analyser.nominalKHz, 10000);
  EXPECT_FALSE(nominal.command->analyser.spanKHz);
  EXPECT_EQ(nominal.command->analyser.repeat, 1);
  EXPECT_FALSE(nominal.command->analyser.batch);
  EXPECT_EQ(nominal.command->analyser.sweepDirectory, "");
}

// How a sweep is solved: fitted unless --method 3db says otherwise, with the fit's bench options;
// typed readings by Pizora's maths unless --exact, weighted by --resolution (1 Hz, 0.01 dB).
TEST(BatchOptions, TheFitsOptions) {
  support::TempDirectory directory;
  std::ofstream(directory.file("in.csv")) << "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n";
  const Parsed plain = parse(directory, {"in.csv"});
  ASSERT_TRUE(plain.command) << plain.end.error;
  EXPECT_EQ(plain.command->options.method, Method::Fit);
  EXPECT_FALSE(plain.command->options.magnitudeOnly);
  EXPECT_EQ(plain.command->options.calibration, Calibration::None);
  EXPECT_EQ(plain.command->options.strayPf, 0);
  // "FIT" and "Slope" show that these values, like the sort keys, are accepted in any letter case.
  const Parsed fit = parse(directory, {"--method", "FIT", "--magnitude-only", "--calibration",
                                       "Slope", "--stray", "0.25", "in.csv"});
  ASSERT_TRUE(fit.command) << fit.end.error;
  EXPECT_EQ(fit.command->options.method, Method::Fit);
  EXPECT_TRUE(fit.command->options.magnitudeOnly);
  EXPECT_EQ(fit.command->options.calibration, Calibration::Slope);
  EXPECT_EQ(fit.command->options.strayPf, 0.25);
  const Parsed threeDb = parse(directory, {"--method", "3db", "--calibration", "gain", "in.csv"});
  ASSERT_TRUE(threeDb.command) << threeDb.end.error;
  EXPECT_EQ(threeDb.command->options.method, Method::ThreeDb);
  EXPECT_EQ(threeDb.command->options.calibration, Calibration::Gain);
  // Back to the first parse, for the defaults of typed readings.
  EXPECT_FALSE(plain.command->options.exact);
  EXPECT_EQ(plain.command->options.resolutionHz, 1);
  EXPECT_EQ(plain.command->options.resolutionDb, 0.01);
  // The first number of --resolution is in Hz and the second in dB; two different values would
  // reveal a swap.
  const Parsed exact = parse(directory, {"--exact", "--resolution", "10", "0.1", "in.csv"});
  ASSERT_TRUE(exact.command) << exact.end.error;
  EXPECT_TRUE(exact.command->options.exact);
  EXPECT_EQ(exact.command->options.resolutionHz, 10);
  // Exact equality holds because the text "0.1" and the literal give the same double; a value that
  // had passed through a float would differ.
  EXPECT_EQ(exact.command->options.resolutionDb, 0.1);
}

}  // namespace
}  // namespace pizora::batch
