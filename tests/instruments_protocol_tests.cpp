// The analyser shell's protocol and the scan plan as pure functions: command lines, answers,
// identification, the replies of sweep, cal, bandwidth and scan (text and binary), and the
// plan's decisions on sweeps of the model crystal.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instruments/scan_plan.hpp"
#include "instruments/shell_protocol.hpp"
#include "tests/support/model_crystal.hpp"

namespace pizora::instruments {
namespace {

// Checks the text and byte formats exchanged with the analyser, then the choice of which
// frequencies to scan, with no device attached. The first tests follow one exchange: a command is
// built, its answer is cut at the prompt, and the replies give the identity and settings that
// shape the scan command. Text and binary answers both become lists of ScanPoint, refused with an
// exact message when malformed. The plan tests feed such lists, computed from model crystals with
// known resonances, to the bracketing and zooming functions and compare the result with the model.
TEST(CommandLine, EndsInCrAndRefusesWhatTheShellCannotTake) {
  EXPECT_EQ(commandLine("scan 9990000 10060000 101 7").value(), "scan 9990000 10060000 101 7\r");
  // The limit of 63 does not count the closing CR: 63 letters pass and 64 are refused. The message
  // quotes only the first 60 characters and then dots.
  EXPECT_EQ(commandLine(std::string(63, 'a')).value(), std::string(63, 'a') + "\r");
  EXPECT_EQ(commandLine(std::string(64, 'a')).error(),
            "the command \"" + std::string(60, 'a') + "...\" is longer than 63 characters");
  EXPECT_EQ(commandLine("scan 1 2 3 4 5").error(),
            "the command \"scan 1 2 3 4 5\" has more than 4 arguments");
  EXPECT_EQ(commandLine("scan\t1").error(),
            "the command \"scan\\x091\" holds a character the analyser does not echo");
  // The command goes out with CR alone, but its echo is expected back with CR LF.
  EXPECT_EQ(expectedEcho("info"), "info\r\n");
}

TEST(Answers, EndAtAPromptThatStartsALine) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> offset;
  };
  // The offset is where the prompt starts, which is also the length of the answer before it:
  // "1.2.27" and CR LF make 8. The prompt counts only with its closing space, at the start of a
  // line and as the very last bytes, so a partly received one is no end yet.
  const std::vector<Case> cases{
      {"ch> ", 0},
      {"1.2.27\r\nch> ", 8},
      {"a\r\nb\r\nch> ", 6},
      {"1.2.27\r\nch>", std::nullopt},
      {"xch> ", std::nullopt},
      {"ch> more", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(promptOffset(c.bytes), c.offset) << c.bytes;
  }
  // A last line without CR LF is still returned.
  EXPECT_EQ(answerLines("a\r\nb c\r\nlast"), (std::vector<std::string_view>{"a", "b c", "last"}));
  // A refusal has two forms, the command's first word with a question mark or a usage line. An
  // ordinary answer gives the empty string.
  EXPECT_EQ(refusal("frob 1", "frob?\r\n"), "frob?");
  EXPECT_EQ(refusal("scan 1", "usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]\r\n"),
            "usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]");
  EXPECT_EQ(refusal("info", "Board: NanoVNA-H\r\n"), "");
}

constexpr std::string_view kInfoH =
    "Board: NanoVNA-H\r\n2016-2020 Copyright @edy555\r\nVersion: 1.0.45\r\nPlatform: "
    "STM32F072xB\r\n";
constexpr std::string_view kInfoD =
    "Board: NanoVNA-H 4\r\n2019-2024 Copyright @DiSlord (based on @edy555 source)\r\nVersion: "
    "1.2.27 [p:401, IF:12k, ADC:384k, Lcd:480x320]\r\nPlatform: STM32F303xC Analog & DSP\r\n";
// No "p:" figure stands in this text, yet the table below expects the same 401 points as for
// kInfoD.
constexpr std::string_view kInfoDWithoutPoints =
    "Board: NanoVNA-H 4\r\n2019-2024 Copyright @DiSlord\r\nVersion: 1.1.00\r\nPlatform: "
    "STM32F303xC Analog & DSP\r\n";

TEST(Identify, FirmwarePointsLimitAndScanForm) {
  struct Case {
    std::string_view info;
    std::string_view help;
    Firmware firmware;
    std::string board;
    int points;
    ScanForm form;
  };
  // For the H firmware the word scan_bin in the help decides between text and the binary command.
  // The D firmware gets the binary mask although its help does not list scan_bin. With nothing
  // recognised, the result falls back to 101 points and text.
  const std::vector<Case> cases{
      {kInfoH, "Commands: scan sweep\r\n", Firmware::NanoVnaH, "NanoVNA-H", 101, ScanForm::Text},
      {kInfoH, "Commands: scan scan_bin sweep\r\n", Firmware::NanoVnaH, "NanoVNA-H", 101,
       ScanForm::BinaryCommand},
      {kInfoD, "Commands: scan sweep\r\n", Firmware::NanoVnaD, "NanoVNA-H 4", 401,
       ScanForm::BinaryMask},
      {kInfoDWithoutPoints, "", Firmware::NanoVnaD, "NanoVNA-H 4", 401, ScanForm::BinaryMask},
      {"", "", Firmware::Unknown, "", 101, ScanForm::Text},
  };
  for (const Case& c : cases) {
    // The version answer is the same in each case and differs from the "Version:" lines in the
    // info texts, so the check below shows that it comes from the first argument, stripped of its
    // line end.
    const Identity identity = identify("1.2.27\r\n", c.info, c.help);
    EXPECT_EQ(identity.firmware, c.firmware) << c.info;
    EXPECT_EQ(identity.board, c.board) << c.info;
    EXPECT_EQ(identity.pointsLimit, c.points) << c.info;
    EXPECT_EQ(identity.scanForm, c.form) << c.info;
    EXPECT_EQ(identity.version, "1.2.27");
  }
  EXPECT_TRUE(looksLikeAnalyser("1.0.45\r\n"));
  EXPECT_TRUE(looksLikeAnalyser("0.4.5-2-gabcdef\r\n"));
  EXPECT_FALSE(looksLikeAnalyser("ERROR\r\n"));
  EXPECT_FALSE(looksLikeAnalyser(""));
}

TEST(Replies, SweepCalAndBandwidth) {
  EXPECT_EQ(parseSweepSetting("50000 900000000 101\r\n").value(),
            (SweepSetting{50000, 900000000, 101}));
  // Control characters of the answer are written out as escapes, so the message stays on one line.
  EXPECT_EQ(parseSweepSetting("50000 900000000\r\n").error(),
            "the analyser's sweep reads \"50000 900000000\\x0d\\x0a\", not START STOP POINTS");
  // Three well-formed numbers are not enough: a stop below the start is refused too.
  EXPECT_FALSE(parseSweepSetting("900 100 101\r\n"));
  EXPECT_EQ(sweepCommand({50000, 900000000, 101}), "sweep 50000 900000000 101");
  EXPECT_TRUE(calibrationApplied("load open short thru isoln cal'ed\r\n"));
  EXPECT_FALSE(calibrationApplied("load open short\r\n"));
  EXPECT_FALSE(calibrationApplied("\r\n"));
  // The figure beside "Hz" is taken wherever it stands, so the lone 3 is passed over in both
  // orders. Without a unit the number itself is used, and without a number there is no value,
  // which scanTimeLimitMs below accepts.
  EXPECT_EQ(parseBandwidthHz("1000Hz 3\r\n"), 1000);
  EXPECT_EQ(parseBandwidthHz("3 1000 Hz\r\n"), 1000);
  EXPECT_EQ(parseBandwidthHz("bandwidth 10\r\n"), 10);
  EXPECT_EQ(parseBandwidthHz("\r\n"), std::nullopt);
}

TEST(ScanTimeLimit, GrowsWithThePointsAndTheNarrowerBandwidth) {
  // Two seconds, and per point three times both ports' two periods of the IF bandwidth and 5 ms.
  EXPECT_EQ(scanTimeLimitMs(101, 1000), 2000 + 101 * 3 * 7);
  // At 10 Hz one period is 100 ms, so two periods and 5 ms make 205 ms a point. For 401 points the
  // limit is 2000 + 246615 = 248615 ms.
  EXPECT_EQ(scanTimeLimitMs(401, 10), 2000 + 401 * 3 * 205);
  // Unknown: the slowest the firmwares offer.
  EXPECT_EQ(scanTimeLimitMs(101, std::nullopt), scanTimeLimitMs(101, 10));
}

TEST(ScanCommand, InTheAnalysersForm) {
  EXPECT_EQ(scanCommand(1000, 2000, 101, ScanForm::Text), "scan 1000 2000 101 7");
  // 135 is the text form's mask 7 with 128 added. The separate binary command keeps the plain 7.
  EXPECT_EQ(scanCommand(1000, 2000, 101, ScanForm::BinaryMask), "scan 1000 2000 101 135");
  EXPECT_EQ(scanCommand(1000, 2000, 101, ScanForm::BinaryCommand), "scan_bin 1000 2000 101 7");
}

TEST(ScanText, ReadsEveryFormTheFirmwaresPrint) {
  struct Case {
    std::string answer;
    double s21re;
    double quantum;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The quantum is one unit of the last decimal place in the field with the most decimals: 0.125
  // beside 0.5 gives 1e-3. All four values count, since in the last two rows -0.25 sets 1e-2. The
  // byte 0x19 reads as infinity and takes a minus sign, and a separator before the line end adds
  // no field.
  const std::vector<Case> cases{
      {"1000 0.5 -0.25 0.125000 -0.000001 \r\n2000 0.1 0.2 0.3 0.4 \r\n", 0.125, 1e-6},
      {"1000 0.500000000 -0.250000000 0.125000000 -0.000000001 \r\n2000 0 0 0 0 \r\n", 0.125, 1e-9},
      {"1000\t0.5\t-0.25\t0.125\t-0.1\t\r\n2000\t0\t0\t0\t0\t\r\n", 0.125, 1e-3},
      {"1000;0.5;-0.25;0.125;-0.1;\r\n2000;0;0;0;0;\r\n", 0.125, 1e-3},
      {"1000,0.5,-0.25,0.125,-0.1,\r\n2000,0,0,0,0,\r\n", 0.125, 1e-3},
      {"1000 0.5 -0.25 \x19 -0.1 \r\n2000 0 0 0 0 \r\n", inf, 1e-2},
      {"1000 0.5 -0.25 -\x19 -0.1 \r\n2000 0 0 0 0 \r\n", -inf, 1e-2},
  };
  for (const Case& c : cases) {
    const auto data = parseScanText(c.answer, 2);
    // This must stop the test, because the lines below read the points, which exist only after a
    // successful parse.
    ASSERT_TRUE(data) << data.error();
    ASSERT_EQ(data->points.size(), 2u);
    EXPECT_EQ(data->points[0].hz, 1000u);
    EXPECT_EQ(data->points[0].s11, std::complex<double>(0.5, -0.25));
    EXPECT_EQ(data->points[0].s21.real(), c.s21re);
    EXPECT_EQ(data->points[1].hz, 2000u);
    EXPECT_DOUBLE_EQ(data->quantum, c.quantum) << c.answer;
  }
}

TEST(ScanText, RefusesWhatIsNoScan) {
  struct Case {
    std::string answer;
    std::string error;
  };
  // Two lines are asked for in each case. The usage answer is also one line short, but is reported
  // as a refusal and not as a wrong count. Numbers must be plain decimals with a digit before the
  // point, which rules out "1e3", ".5" and "0x". Lines are counted from 1 in the messages.
  const std::vector<Case> cases{
      {"1000 0 0 0 0 \r\n", "the scan gave 1 lines of the 2 asked"},
      {"1000 0 0 0 0 \r\n2000 0 0 0 0 \r\n3000 0 0 0 0 \r\n",
       "the scan gave more than the 2 lines asked"},
      {"usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]\r\n",
       "the analyser refused the scan: usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]"},
      {"1000 0 0 0 \r\n2000 0 0 0 0 \r\n",
       "scan line 1: \"1000 0 0 0 \" has 4 fields, not a frequency and four values"},
      {"1000 0 0 0 0 \r\n1000.5 0 0 0 0 \r\n",
       "scan line 2: the frequency \"1000.5\" is no whole number of Hz"},
      {"1000 0 0 0 0 \r\n2000 0 0 1e3 0 \r\n", "scan line 2: \"1e3\" is no number"},
      {"1000 0 0 0 0 \r\n2000 0 0 .5 0 \r\n", "scan line 2: \".5\" is no number"},
      {"1000 0 0 0 0 \r\n2000 0 0 0x 0 \r\n", "scan line 2: \"0x\" is no number"},
      {"1000 0 0 0 0 \r\n900 0 0 0 0 \r\n",
       "scan line 2: the frequency 900 Hz does not rise above the line before's"},
      {"\x01\xfe garbage\r\n2000 0 0 0 0 \r\n",
       "scan line 1: \"\\x01\\xfe garbage\" has 2 fields, not a frequency and four values"},
  };
  for (const Case& c : cases) {
    const auto data = parseScanText(c.answer, 2);
    ASSERT_FALSE(data) << c.answer;
    EXPECT_EQ(data.error(), c.error);
  }
}

// Builds an answer of a 4-byte header, mask then count, and 20 bytes per point. The count is
// passed apart from the points so that a test can make the header disagree with the data.
std::string binaryScan(unsigned mask, unsigned count, const std::vector<ScanPoint>& points) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t word, int size) {
    for (int i = 0; i < size; ++i) {
      // The low byte goes first: 0x87 in two bytes becomes 87 00.
      bytes += static_cast<char>((word >> (8 * i)) & 0xff);
    }
  };
  put(mask, 2);
  put(count, 2);
  for (const ScanPoint& point : points) {
    put(static_cast<std::uint32_t>(point.hz), 4);
    for (const double part :
         {point.s11.real(), point.s11.imag(), point.s21.real(), point.s21.imag()}) {
      // The bits of a 32-bit float are sent, so a value such as 1e-7 comes back slightly rounded,
      // while 0.5 comes back exactly.
      put(std::bit_cast<std::uint32_t>(static_cast<float>(part)), 4);
    }
  }
  return bytes;
}

TEST(ScanBinary, ReadsExactlyItsBytes) {
  const std::vector<ScanPoint> points{{1000, {0.5, -0.25}, {1e-7, -3e-9}},
                                      {2000, {0.125, 0}, {-0.75, 0.5}}};
  const auto data = parseScanBinary(binaryScan(0x87, 2, points), 2);
  ASSERT_TRUE(data) << data.error();
  ASSERT_EQ(data->points.size(), 2u);
  // Zero, as binary values have no last decimal place.
  EXPECT_EQ(data->quantum, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(data->points[i].hz, points[i].hz);
    EXPECT_EQ(data->points[i].s11, points[i].s11);
    // Floats: the small values keep their digits, which text would lose.
    EXPECT_NEAR(data->points[i].s21.real(), points[i].s21.real(), 1e-7 * 1e-6);
    EXPECT_NEAR(data->points[i].s21.imag(), points[i].s21.imag(), 3e-9 * 1e-6 + 1e-7 * 1e-7);
  }
  // 4 bytes of header and 2 times 20 for the points.
  EXPECT_EQ(binaryScanBytes(2), 44u);
  std::string short_ = binaryScan(0x87, 2, points);
  short_.pop_back();
  EXPECT_EQ(parseScanBinary(short_, 2).error(), "the binary scan gave 43 bytes of the 44 asked");
  // The length is right here, so it is the header that fails: 0x83 is 131.
  EXPECT_EQ(parseScanBinary(binaryScan(0x83, 2, points), 2).error(),
            "the binary scan's header says mask 131 and 2 points, not mask 7 and 2");
  // The header's count of 3 is wrong as well, but the length, 4 + 40 + 20 = 64, is what gets
  // reported.
  EXPECT_EQ(parseScanBinary(binaryScan(0x07, 3, points) + std::string(20, '\0'), 2).error(),
            "the binary scan gave 64 bytes of the 44 asked");
  // The header now carries 0x07 and the error is about the frequency, so a mask without the 128 is
  // accepted as well.
  const std::vector<ScanPoint> falling{{2000, {}, {}}, {1000, {}, {}}};
  EXPECT_EQ(parseScanBinary(binaryScan(0x07, 2, falling), 2).error(),
            "binary scan point 2: the frequency 1000 Hz does not rise above the point before's");
}

TEST(ScanPlan, SpansAndSplits) {
  EXPECT_EQ(nominalSpan(10e6), (Span{9990000, 10060000}));
  // Neighbouring scans share their border frequency: 101 + 101 points with 1500 in both make the
  // 201 asked, 5 Hz apart.
  EXPECT_EQ(splitScan(1000, 2000, 201, 101),
            (std::vector<ScanRequest>{{1000, 1500, 101}, {1500, 2000, 101}}));
  EXPECT_EQ(splitScan(1000, 2000, 101, 101), (std::vector<ScanRequest>{{1000, 2000, 101}}));
  EXPECT_EQ(splitScan(0, 300, 301, 101),
            (std::vector<ScanRequest>{{0, 100, 101}, {100, 200, 101}, {200, 300, 101}}));
  // 61 whole Hz for a band of B_L 10 Hz; 201 points for 1 kHz, in three scans of 101 or less.
  EXPECT_EQ(denseScans(5000, 10, 101, {0, 100000}), (std::vector<ScanRequest>{{4970, 5030, 61}}));
  // Three widths to either side of 50000 Hz make 6000 Hz. The two scans share 50000, which leaves
  // 201 different points 30 Hz apart.
  EXPECT_EQ(denseScans(50000, 1000, 101, {0, 100000}),
            (std::vector<ScanRequest>{{47000, 50000, 101}, {50000, 53000, 101}}));
  // The lower end, 47000, is cut to the allowed 49000. The count stays at 201, so the step shrinks
  // from 30 to 20 Hz.
  EXPECT_EQ(denseScans(50000, 1000, 401, {49000, 100000}),
            (std::vector<ScanRequest>{{49000, 53000, 201}}));
}

TEST(ScanPlan, MergeKeepsTheLaterScansPoint) {
  const std::vector<ScanPoint> first{{1000, {}, {1, 0}}, {2000, {}, {2, 0}}};
  const std::vector<ScanPoint> second{{1500, {}, {3, 0}}, {2000, {}, {4, 0}}};
  // 2000 Hz is in both lists and must appear once, with the second list's value. 1500 Hz has to
  // land between the first list's points.
  const std::vector<ScanPoint> merged = mergeScans({first, second});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].hz, 1000u);
  EXPECT_EQ(merged[1].hz, 1500u);
  EXPECT_EQ(merged[2].hz, 2000u);
  EXPECT_EQ(merged[2].s21, std::complex<double>(4, 0));
}

std::vector<ScanPoint> modelScan(const support::ModelCrystal& crystal, double startHz,
                                 double stopHz, int points) {
  std::vector<ScanPoint> scan;
  for (const auto& point : support::modelSweep(crystal, 50, startHz, stopHz, points)) {
    // S11 is 1 - S21, which holds for a series element between equal resistances. The frequency is
    // rounded to whole Hz as ScanPoint holds it, while S21 belongs to the unrounded one.
    scan.push_back(
        {static_cast<std::uint64_t>(std::llround(point.hertz)), 1.0 - point.s21, point.s21});
  }
  return scan;
}

// B_L of the loaded crystal, its motional arm against both fixture resistors.
double loadedWidth(const support::ModelCrystal& crystal) {
  // With 12 ohms and 12 mH this is 112 / (2 pi 0.012), about 1485 Hz.
  return (crystal.Rs + 100) / (2 * std::numbers::pi * crystal.Ls);
}

// Values are in hertz, ohms, henries and farads.
struct PlanCrystal {
  double fsHz;
  double Rs;
  double Ls;
  double Co;
};
// From a low-Q 1 MHz crystal to high-Q ones whose B_L is far below the coarse step (the 10 MHz
// crystal of 100 mH: B_L 170 Hz, a coarse step of 700 Hz), and a third overtone whose fp lies
// about one coarse step above fs (bracketed only once fs is resolved, not on the coarse scan).
const std::vector<PlanCrystal> kPlanCrystals{
    {1e6, 200, 4, 3e-12},     {4.433619e6, 30, 80e-3, 4e-12}, {10e6, 12, 12e-3, 4e-12},
    {10e6, 8, 100e-3, 3e-12}, {27e6, 40, 8e-3, 5e-12},        {7.0e6, 5, 400e-3, 2e-12},
};
const PlanCrystal kOvertone{49.999e6, 60, 25e-3, 3e-12};

TEST(ScanPlan, CoarseScanBracketsBothResonancesEvenWhenItStepsOverThem) {
  for (const PlanCrystal& c : kPlanCrystals) {
    const auto crystal = support::modelCrystal(c.fsHz, c.Rs, c.Ls, c.Co);
    // The nominal frequency is set 270 ppm above the series resonance, 10002700 Hz for a 10 MHz
    // crystal, so the span is not laid out from the very value being sought.
    const Span span = nominalSpan(c.fsHz * (1 + 2.7e-4));
    const auto coarse = modelScan(crystal, static_cast<double>(span.startHz),
                                  static_cast<double>(span.stopHz), 101);
    const Brackets brackets = bracketResonances(coarse);
    ASSERT_TRUE(brackets.fs && brackets.fp) << c.fsHz;
    const double fp = support::modelParallelHz(crystal);
    // The bounds may touch the resonance but not miss it. Ls is printed too, because two of the
    // crystals share 10 MHz.
    EXPECT_LE(brackets.fs->lowHz, c.fsHz) << c.fsHz << " " << c.Ls;
    EXPECT_GE(brackets.fs->highHz, c.fsHz) << c.fsHz << " " << c.Ls;
    EXPECT_LE(brackets.fp->lowHz, fp) << c.fsHz << " " << c.Ls;
    EXPECT_GE(brackets.fp->highHz, fp) << c.fsHz << " " << c.Ls;
  }
  // No crystal: a flat through.
  std::vector<ScanPoint> flat;
  for (int i = 0; i < 101; ++i) {
    flat.push_back({static_cast<std::uint64_t>(1000 + i), {}, {0.01, 0.001}});
  }
  EXPECT_FALSE(bracketResonances(flat).fs);
}

TEST(ScanPlan, ZoomsResolveTheSeriesPeakAndItsLoadedWidth) {
  std::vector<PlanCrystal> crystals = kPlanCrystals;
  // The overtone can join here because this test asks only for the series resonance, not for a
  // bracket around fp.
  crystals.push_back(kOvertone);
  for (const PlanCrystal& c : crystals) {
    const auto crystal = support::modelCrystal(c.fsHz, c.Rs, c.Ls, c.Co);
    const Span span = nominalSpan(c.fsHz * (1 + 2.7e-4));
    auto scan = modelScan(crystal, static_cast<double>(span.startHz),
                          static_cast<double>(span.stopHz), 101);
    SeriesZoom zoom = zoomSeries(scan, span);
    int zooms = 0;
    // The cap of 10 ends the loop if a zoom never resolves, and the assertion after it then fails
    // instead of the test hanging.
    while (!zoom.resolved && zooms < 10) {
      // The count stays at 101 whatever the span, so a narrower request means a finer step.
      scan = modelScan(crystal, static_cast<double>(zoom.next.startHz),
                       static_cast<double>(zoom.next.stopHz), 101);
      zoom = zoomSeries(scan, span);
      ++zooms;
    }
    ASSERT_TRUE(zoom.resolved) << c.fsHz;
    const double width = loadedWidth(crystal);
    // Co shifts the -3 dB points a little off the bare arm's.
    EXPECT_NEAR(zoom.loadedWidthHz, width, 0.05 * width) << c.fsHz << " " << c.Ls;
    // The tolerance follows the loaded width, not the frequency: the 7 MHz crystal is about 42 Hz
    // wide, so fs must be right within about 2 Hz.
    EXPECT_NEAR(zoom.fsHz, c.fsHz, 0.05 * width) << c.fsHz << " " << c.Ls;
    EXPECT_LE(zooms, 4) << c.fsHz << " " << c.Ls;
  }
}

}  // namespace
}  // namespace pizora::instruments
