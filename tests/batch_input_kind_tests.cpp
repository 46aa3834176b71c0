// What each input is, decided before any reader sees it: by the name of a measurement file, else
// by the start of what the input holds, as the batch tool's inputs are told apart.
#include <gtest/gtest.h>

#include <string>

#include "analysis/input_kind.hpp"
#include "core/path.hpp"

namespace pizora {
namespace {

const char* kindName(InputKind kind) {
  switch (kind) {
    case InputKind::Readings:
      return "readings";
    case InputKind::MeasurementFile:
      return "measurement file";
    case InputKind::Json:
      return "JSON";
    case InputKind::Sweep:
      return "sweep";
  }
  return "?";
}

TEST(InputKind, TheNameOrTheStartTellsWhatAnInputIs) {
  const bool windows = kNativePathRules == PathRules::Windows;
  struct Case {
    std::string path;
    std::string start;
    bool allSweeps;
    InputKind kind;
  };
  const std::string readings = "name,f1,f2,fs,fp,As\nX1,8999.1,9000.9,9000,9005,1.5\n";
  const std::string touchstone = "! from the analyser\n# Hz S RI R 50\n9000000 0.5 0 0.5 0\n";
  const std::string levels = "Frequency (Hz),Level (dBm)\n9000000,-10.5\n";
  const Case cases[] = {
      // A measurement file by its name in any letter case and directory, whatever it holds and
      // with --sweep too; standard input never is one.
      {"pizora1.dat", "", false, InputKind::MeasurementFile},
      {"bench/PIZORA1.DAT", readings, false, InputKind::MeasurementFile},
      {"/a/b/Pizora1.Dat", touchstone, true, InputKind::MeasurementFile},
      {"dir\\pizora1.dat", readings, false,
       windows ? InputKind::MeasurementFile : InputKind::Readings},
      {"C:pizora1.dat", readings, false,
       windows ? InputKind::MeasurementFile : InputKind::Readings},
      {"pizora1.dat.csv", readings, false, InputKind::Readings},
      {"pizora2.dat", readings, false, InputKind::Readings},
      {"-", readings, false, InputKind::Readings},
      // The tool's own JSON by its extension, or by a '{' first (after a byte-order mark and
      // blanks); with --sweep it is taken as a sweep.
      {"out.json", "", false, InputKind::Json},
      {"OUT.JSON", readings, false, InputKind::Json},
      {"-", " \r\n\t{\"crystals\":[]}", false, InputKind::Json},
      {"out.txt", "\xEF\xBB\xBF{\"crystals\":[]}", false, InputKind::Json},
      {"out.json", "{}", true, InputKind::Sweep},
      {"x.s2p", "{\"crystals\":[]}", false, InputKind::Json},
      // A sweep by a Touchstone name, a Touchstone option line or a level table's header.
      {"x.s2p", readings, false, InputKind::Sweep},
      {"x.S1P", "", false, InputKind::Sweep},
      {"x.ts", "", false, InputKind::Sweep},
      {"x.txt", touchstone, false, InputKind::Sweep},
      {"-", touchstone, false, InputKind::Sweep},
      {"levels.csv", levels, false, InputKind::Sweep},
      // --sweep takes any other input as a sweep.
      {"r.csv", readings, true, InputKind::Sweep},
      {"-", readings, true, InputKind::Sweep},
      // Readings otherwise: a readings header, an empty start, anything else.
      {"r.csv", readings, false, InputKind::Readings},
      {"r.csv", "", false, InputKind::Readings},
      {"r.txt", "f1;f2;fs;fp;As\n", false, InputKind::Readings},
      {"x.s2p.csv", readings, false, InputKind::Readings},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(kindName(inputKind(c.path, c.start, c.allSweeps)), kindName(c.kind))
        << c.path << " holding \"" << c.start << "\"" << (c.allSweeps ? " with --sweep" : "");
    EXPECT_EQ(kindByName(c.path), c.kind == InputKind::MeasurementFile) << c.path;
  }
}

}  // namespace
}  // namespace pizora
