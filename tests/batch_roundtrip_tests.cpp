// The batch tool's own CSV and JSON read again: the same crystals and values come out, every
// byte of the second output that of the first, for typed readings, a measured Co, carried
// columns (two of one title both kept), sweeps alone and paired, load resonance and matched
// sets; a CSV written before the solved Co and the measured one had titles of their own still
// reads; and what the JSON reader refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {
namespace {

std::string example(const std::string& name) {
  return support::readBytes(std::string(PIZORA_SOURCE_DIR) + "/examples/" + name);
}

// Readings with a measured Co (fp left empty once), a fixture column, an empty name, two
// carried columns of one title and a field that needs quoting.
const char* const kMixedReadings =
    "name,f1,f2,fs,fp,As,Co [pF],fixture,lot,note,lot\n"
    "M,8999,9001,9000,,1,4.5,12.5,a1,\"x, \"\"y\"\"\",a2\n"
    ",8999.1,9001.2,9000.05,9005.5,1.25,,,b1,,b2\n"
    "P,8999.3,9001.1,9000.2,9004.9,-1.5,3.9,25,c1,z,\n";

struct RoundTrip {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool loadCapacitance = false;
  bool match = false;
};

std::vector<RoundTrip> roundTrips() {
  return {
      {"the example lot", {{"crystals.csv", example("crystals.csv")}}, {"crystals.csv"}, {}},
      {"the example sweep", {{"x.s2p", example("crystal_10MHz.s2p")}}, {"x.s2p"}, {}},
      {"a pair of sweeps",
       {{"n.s2p", example("crystal_10MHz.s2p")}, {"w.s2p", example("crystal_10MHz.s2p")}},
       {},
       {{"n.s2p", "w.s2p"}}},
      {"readings and a sweep together",
       {{"crystals.csv", example("crystals.csv")}, {"x.s2p", example("crystal_10MHz.s2p")}},
       {"x.s2p", "crystals.csv"},
       {}},
      {"a carried title of more semicolons than the header has commas",
       {{"s.csv",
         "name,f1,f2,fs,fp,As,\"notes;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\"\n"
         "A,8999,9001,9000,9005,1,\"a;b\"\n"}},
       {"s.csv"},
       {}},
      {"a measured Co, a fixture, carried columns, load resonance and sets",
       {{"r.csv", kMixedReadings}, {"crystals.csv", example("crystals.csv")}},
       {"r.csv", "crystals.csv"},
       {},
       true,
       true},
  };
}

BatchOptions optionsOf(const RoundTrip& trip, Format format) {
  BatchOptions options;
  options.format = format;
  options.inputs = trip.inputs;
  options.sweepPairs = trip.pairs;
  // A sweep fitted comes back as its readings, which are solved by the -3 dB method.
  options.method = Method::ThreeDb;
  if (trip.loadCapacitance) {
    options.loadCapacitance = 20.0f;
  }
  if (trip.match) {
    options.matchSize = 2;
    options.toleranceHz = 30;
  }
  return options;
}

TEST(BatchRoundTrip, TheToolsOwnOutputReadsBackToTheSameOutput) {
  for (const RoundTrip& trip : roundTrips()) {
    for (const Format format : {Format::Csv, Format::Json}) {
      SCOPED_TRACE(std::string(trip.what) +
                   (format == Format::Csv ? " through CSV" : " through JSON"));
      support::TempDirectory directory;
      for (const auto& [name, bytes] : trip.files) {
        support::writeBytes(directory.file(name), bytes);
      }
      const support::BatchRun first = support::runBatchIn(directory, optionsOf(trip, format));
      ASSERT_EQ(first.exitCode, 0) << first.err;
      EXPECT_EQ(first.err, "");
      const std::string written = format == Format::Csv ? "first.csv" : "first.json";
      support::writeBytes(directory.file(written), first.out);
      RoundTrip again = trip;
      again.inputs = {written};
      again.pairs.clear();
      const support::BatchRun second = support::runBatchIn(directory, optionsOf(again, format));
      EXPECT_EQ(second.exitCode, 0) << second.err;
      EXPECT_EQ(second.err, "");
      EXPECT_EQ(second.out, first.out);
    }
  }
}

// A fitted sweep's output holds its readings and every fitted column; read back, the fitted
// columns are left as every solved one is and the readings solved again, so it gives what the
// -3 dB method's output of the same sweep gives when read back.
TEST(BatchRoundTrip, AFittedSweepsOutputReadsBackAsItsReadings) {
  for (const RoundTrip& trip : roundTrips()) {
    if (trip.files.empty() || trip.files[0].first.find(".s2p") == std::string::npos) {
      continue;
    }
    for (const Format format : {Format::Csv, Format::Json}) {
      SCOPED_TRACE(std::string(trip.what) +
                   (format == Format::Csv ? " through CSV" : " through JSON"));
      support::TempDirectory directory;
      for (const auto& [name, bytes] : trip.files) {
        support::writeBytes(directory.file(name), bytes);
      }
      BatchOptions fitted = optionsOf(trip, format);
      fitted.method = Method::Fit;
      const support::BatchRun fit = support::runBatchIn(directory, fitted);
      const support::BatchRun threeDb = support::runBatchIn(directory, optionsOf(trip, format));
      ASSERT_EQ(fit.exitCode, 0) << fit.err;
      ASSERT_NE(fit.out.find(format == Format::Csv ? ",fit," : "\"method\":\"fit\""),
                std::string::npos);
      support::writeBytes(directory.file("fit.out"), fit.out);
      support::writeBytes(directory.file("3db.out"), threeDb.out);
      RoundTrip again = trip;
      again.pairs.clear();
      again.inputs = {"fit.out"};
      const support::BatchRun fitBack = support::runBatchIn(directory, optionsOf(again, format));
      again.inputs = {"3db.out"};
      const support::BatchRun threeDbBack =
          support::runBatchIn(directory, optionsOf(again, format));
      EXPECT_EQ(fitBack.exitCode, 0) << fitBack.err;
      EXPECT_EQ(fitBack.err, "");
      EXPECT_EQ(fitBack.out, threeDbBack.out);
      EXPECT_EQ(fitBack.out, threeDb.out);
    }
  }
}

TEST(BatchRoundTrip, TwoCarriedColumnsOfOneTitleAreBothKept) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"), kMixedReadings);
  BatchOptions options;
  options.inputs = {"r.csv"};
  options.format = Format::Csv;
  const support::BatchRun csv = support::runBatchIn(directory, options);
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
            "name,f1 [kHz],f2 [kHz],fs [kHz],fp [kHz],As [dB],fixture [ohm],Co measured [pF],lot,"
            "note,lot_2,dF [kHz],Rs [ohm],XL [ohm],Cs [pF],Ls [mH],Q,Xp [ohm],Co [pF],B [kHz],k,"
            "warnings\r\n");
  options.format = Format::Json;
  const nlohmann::ordered_json document =
      nlohmann::ordered_json::parse(support::runBatchIn(directory, options).out);
  const nlohmann::ordered_json expected[] = {
      {{"lot", "a1"}, {"note", "x, \"y\""}, {"lot_2", "a2"}},
      {{"lot", "b1"}, {"note", ""}, {"lot_2", "b2"}},
      {{"lot", "c1"}, {"note", "z"}, {"lot_2", ""}},
  };
  ASSERT_EQ(document["crystals"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(document["crystals"][i]["columns"], expected[i]) << i;
  }
}

TEST(BatchRoundTrip, ASweepsPointsAndSpanAreNumbersInJson) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("x.s2p"), example("crystal_10MHz.s2p"));
  BatchOptions options;
  options.inputs = {"x.s2p"};
  options.format = Format::Json;
  const nlohmann::ordered_json row =
      nlohmann::ordered_json::parse(support::runBatchIn(directory, options).out)["crystals"][0];
  EXPECT_EQ(row["sweep"], "x.s2p");
  EXPECT_EQ(row["points"], 1601);
  EXPECT_EQ(row["span_kHz"], nlohmann::ordered_json::parse("[9990.6099,10034.4879]"));
  EXPECT_EQ(row["wide_sweep"], nullptr);
  EXPECT_EQ(row["wide_points"], nullptr);
  EXPECT_EQ(row["wide_span_kHz"], nullptr);
  EXPECT_FALSE(row.contains("columns"));
}

// A CSV as the tool wrote it before the warnings column: the measured Co as `Co measured
// [pF]`, the solved one as `Co [pF]`, every solved column after the carried ones.
TEST(BatchRoundTrip, ACsvTheToolWroteEarlierStillReads) {
  support::TempDirectory directory;
  support::writeBytes(
      directory.file("old.csv"),
      "name,f1 [kHz],f2 [kHz],fs [kHz],fp [kHz],As [dB],fixture [ohm],Co measured [pF],batch,"
      "dF [kHz],Rs [ohm],XL [ohm],Cs [pF],Ls [mH],Q,Xp [ohm],Co [pF],B [kHz],k\r\n"
      "M,8999,9001,9000,,1,12.5,4.5,b1,2,3.0504613,126227.08,0.14009579,2.2321846,41379.668,,"
      "4.5,0.21749812,0.007137973\r\n"
      "N,8999,9001,9000,9005,1,50,,b2,2,12.201845,504908.3,0.035023946,8.928739,41379.668,"
      "560.89136,31.51067,0.21749812,0.19993094\r\n");
  BatchOptions options;
  options.inputs = {"old.csv"};
  options.format = Format::Csv;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "name,f1 [kHz],f2 [kHz],fs [kHz],fp [kHz],As [dB],fixture [ohm],Co measured [pF],"
            "batch,dF [kHz],Rs [ohm],XL [ohm],Cs [pF],Ls [mH],Q,Xp [ohm],Co [pF],B [kHz],k,"
            "warnings\r\n"
            "M,8999,9001,9000,,1,12.5,4.5,b1,2,3.0504613,126227.08,0.14009579,2.2321846,41379.668,,"
            "4.5,0.21749812,0.007137973,\r\n"
            "N,8999,9001,9000,9005,1,50,,b2,2,12.201845,504908.3,0.035023946,8.928739,41379.668,"
            "560.89136,31.51067,0.21749812,0.19993094,\r\n");
}

// A readings file that is no output of the tool keeps its Co column as a measured Co and
// carries a column it does not know, even one named like a solved one without a unit.
TEST(BatchRoundTrip, OnlyTheToolsOwnOutputHasItsSolvedColumnsLeft) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As,Co [pF],Q\nA,8999,9001,9000,,1,4.5,high\n");
  BatchOptions options;
  options.inputs = {"r.csv"};
  options.format = Format::Json;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json row = nlohmann::json::parse(result.out)["crystals"][0];
  EXPECT_EQ(row["Co_measured_pF"], 4.5);
  EXPECT_EQ(row["columns"]["Q"], "high");
}

struct BadJson {
  const char* text;
  const char* message;
};

TEST(BatchRoundTrip, JsonThatIsNotTheToolsIsRefusedWithWhereAndWhat) {
  const BadJson cases[] = {
      {"{\"crystals\": [", "r.json: not JSON: stops at byte 15\n"},
      {"{\"rows\": []}", "r.json: no \"crystals\" list: not the JSON pizora-batch writes\n"},
      {"{\"crystals\": [1]}", "r.json: crystal 1: not an object\n"},
      {"{\"crystals\": [{\"fs_kHz\": [1, 2]}]}",
       "r.json: crystal 1: \"fs_kHz\" is not a plain value\n"},
      {"{\"crystals\": [{\"span_kHz\": [1]}]}",
       "r.json: crystal 1: \"span_kHz\" is not two numbers\n"},
      {"{\"crystals\": [{\"columns\": [\"a\"]}]}",
       "r.json: crystal 1: \"columns\" is not an object\n"},
      {"{\"crystals\": [{\"f1_kHz\": 8999, \"f2_kHz\": 9001, \"fs_kHz\": 9000, \"As_dB\": 1}]}",
       "r.json: no column fp\n"},
      {"{\"crystals\": [{\"f1_kHz\": 8999, \"f2_kHz\": 9001, \"fs_kHz\": 9000, \"fp_kHz\": 9005,"
       " \"As_dB\": \"one\"}]}",
       "r.json:crystal 1: column As [dB]: \"one\" is not a number\n"},
  };
  for (const BadJson& bad : cases) {
    support::TempDirectory directory;
    support::writeBytes(directory.file("r.json"), bad.text);
    BatchOptions options;
    options.inputs = {"r.json"};
    options.format = Format::Csv;
    const support::BatchRun result = support::runBatchIn(directory, options);
    EXPECT_EQ(result.exitCode, 1) << bad.text;
    EXPECT_EQ(result.err, bad.message) << bad.text;
  }
}

// A million arrays one inside the other, in a crystal or beside the list, are refused like any
// JSON that is not the tool's, and the next input is still solved: they took the whole run down
// when the nest was freed again, deeper than the stack.
TEST(BatchRoundTrip, JsonNestedFarDeeperThanTheToolsIsRefused) {
  const std::string nest = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::string texts[] = {
      "{\"crystals\": [{\"columns\": {\"a\": " + nest + "}}]}",
      "{\"other\": " + nest + ", \"crystals\": []}",
  };
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystals.csv"), example("crystals.csv"));
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"crystals.csv"};
  const support::BatchRun alone = support::runBatchIn(directory, options);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  options.inputs = {"r.json", "crystals.csv"};
  for (const std::string& text : texts) {
    support::writeBytes(directory.file("r.json"), text);
    const support::BatchRun result = support::runBatchIn(directory, options);
    EXPECT_EQ(result.exitCode, 1) << text.substr(0, 40);
    EXPECT_EQ(result.err,
              "r.json: arrays and objects nested more than 64 deep: not the JSON pizora-batch "
              "writes\n")
        << text.substr(0, 40);
    EXPECT_EQ(result.out, alone.out) << text.substr(0, 40);
  }
}

TEST(BatchRoundTrip, JsonOnStandardInputReadsAsFromAFile) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystals.csv"), example("crystals.csv"));
  BatchOptions options;
  options.inputs = {"crystals.csv"};
  options.format = Format::Json;
  const support::BatchRun first = support::runBatchIn(directory, options);
  options.inputs = {"-"};
  const support::BatchRun second = support::runBatchIn(directory, options, first.out);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, first.out);
}

// Typed by hand: a readings file's titles as keys, with their units, read as its columns are.
TEST(BatchRoundTrip, JsonTakesTheSameInputsAsAReadingsFile) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,fs [MHz],f1,f2,fp,As,shelf\nA,9.0,8999,9001,9005,1,3\n");
  support::writeBytes(directory.file("r.json"),
                      "{\"crystals\": [{\"name\": \"A\", \"fs [MHz]\": 9.0, \"f1\": 8999, "
                      "\"f2\": 9001, \"fp\": 9005, \"As\": 1, \"shelf\": 3}]}");
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"r.csv"};
  const support::BatchRun fromCsv = support::runBatchIn(directory, options);
  options.inputs = {"r.json"};
  const support::BatchRun fromJson = support::runBatchIn(directory, options);
  EXPECT_EQ(fromCsv.exitCode, 0) << fromCsv.err;
  EXPECT_EQ(fromJson.exitCode, 0) << fromJson.err;
  EXPECT_EQ(fromJson.err, "");
  EXPECT_EQ(fromJson.out, fromCsv.out);
}

}  // namespace
}  // namespace pizora::batch
