// The plot of a crystal: the SVG writer's elements to the byte, the plot's file names, a model
// crystal's sweep found, solved and plotted, rendered by a real SVG renderer (rsvg-convert) and
// its picture checked against the plot's own axis mapping, the --plot option of a whole run,
// the readings found on a sweep in the aligned table, and the example sweep's plot as the
// repository carries it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/solution.hpp"
#include "analysis/sweep_input.hpp"
#include "formats/svg_writer.hpp"
#include "platforms/posix/files.hpp"
#include "support/installed.hpp"
#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/png_reader.hpp"
#include "tools/batch/batch.hpp"
#include "tools/batch/plot.hpp"

namespace pizora::batch {
namespace {

// The plot of the example sweep that the repository carries is the one the tool writes of it
// now, to the byte: a change to the readings found or to the plot records it anew.
TEST(ExamplePlot, IsWhatTheToolWritesOfTheExampleSweep) {
  const std::string examples = std::string(PIZORA_SOURCE_DIR) + "/examples/";
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystal_10MHz.s2p"),
                      support::readBytes(examples + "crystal_10MHz.s2p"));
  std::filesystem::create_directory(directory.file("plots"));
  BatchOptions options;
  options.inputs = {"crystal_10MHz.s2p"};
  options.plotDirectory = "plots";
  options.method = Method::ThreeDb;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(support::readBytes(directory.file("plots/crystal_10MHz.svg")),
            support::readBytes(examples + "crystal_10MHz.svg"))
      << "record it anew: pizora-batch --method 3db --plot examples examples/crystal_10MHz.s2p";
}

// A fitted sweep's plot: the fitted values with their uncertainties in the title, in the
// table's concise form, fr marked beside fs, and the residual panel below.
TEST(ExamplePlot, AFittedSweepsPlotShowsTheFitsValuesAndFr) {
  const std::string examples = std::string(PIZORA_SOURCE_DIR) + "/examples/";
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystal_10MHz.s2p"),
                      support::readBytes(examples + "crystal_10MHz.s2p"));
  std::filesystem::create_directory(directory.file("plots"));
  BatchOptions options;
  options.inputs = {"crystal_10MHz.s2p"};
  options.plotDirectory = "plots";
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string svg = support::readBytes(directory.file("plots/crystal_10MHz.svg"));
  EXPECT_NE(svg.find("<text x=\"400.00\" y=\"48.00\" font-family=\"DejaVu Sans\" "
                     "font-size=\"12.00\" text-anchor=\"middle\" fill=\"#000000\">fr "
                     "9999.99999908(84) kHz   Rs 17.99993(11) ohm   Ls 11.999991(19) mH   Cs "
                     "21.108596(34) fF   Co 4.2000022(68) pF   Q 41888.03(21)</text>\n"),
            std::string::npos);
  EXPECT_NE(svg.find("text-anchor=\"middle\" fill=\"#000000\">fr</text>\n"), std::string::npos);
  // Below the plot, the residual panel: every point of the sweep within the main panel's span.
  // Below it, the passband zoomed.
  EXPECT_NE(svg.find("width=\"800.00\" height=\"1080.00\" viewBox=\"0 0 800.00 1080.00\""),
            std::string::npos);
  EXPECT_NE(svg.find(">passband, fs +- 3 B_L (B_L = (Rs + 2 R0) / (2 pi Ls) = "),
            std::string::npos);
  EXPECT_NE(svg.find(">residual of the fit: 1601 points</text>\n"), std::string::npos);
  EXPECT_NE(svg.find(">measured - model [dB]</text>\n"), std::string::npos);
  options.method = Method::ThreeDb;
  const support::BatchRun threeDb = support::runBatchIn(directory, options);
  EXPECT_EQ(threeDb.exitCode, 0);
  EXPECT_EQ(support::readBytes(directory.file("plots/crystal_10MHz.svg")).find(">fr"),
            std::string::npos);
}

TEST(SvgWriter, EachElementIsWrittenToTheByte) {
  SvgStroke thin;
  thin.colour = "#112233";
  thin.width = 0.5;
  SvgStroke dashed = thin;
  dashed.dash = "4 2";
  SvgFont font;
  font.family = "DejaVu Sans";
  font.size = 11;
  SvgFont bold = font;
  bold.bold = true;
  struct Case {
    std::string written;
    std::string expected;
  };
  auto make = [](auto draw) {
    std::string out;
    draw(out);
    return out;
  };
  const Case cases[] = {
      {make([&](std::string& o) {
         svgLine(o, {1, 2.346}, {-0.001, 1e3}, thin);
       }),
       "<line x1=\"1.00\" y1=\"2.35\" x2=\"0.00\" y2=\"1000.00\" stroke=\"#112233\" "
       "stroke-width=\"0.50\"/>\n"},
      {make([&](std::string& o) {
         svgLine(o, {0, 0}, {3, 4}, dashed);
       }),
       "<line x1=\"0.00\" y1=\"0.00\" x2=\"3.00\" y2=\"4.00\" stroke=\"#112233\" "
       "stroke-width=\"0.50\" stroke-dasharray=\"4 2\"/>\n"},
      {make([&](std::string& o) {
         svgPolyline(o, {{0, 1}, {2.5, -3.126}}, thin);
       }),
       "<polyline points=\"0.00,1.00 2.50,-3.13\" fill=\"none\" stroke=\"#112233\" "
       "stroke-width=\"0.50\" stroke-linejoin=\"round\"/>\n"},
      {make([&](std::string& o) { svgPolyline(o, {}, thin); }), ""},
      {make([&](std::string& o) {
         svgRectangle(o, {10, 20}, 30, 40, thin, "none");
       }),
       "<rect x=\"10.00\" y=\"20.00\" width=\"30.00\" height=\"40.00\" fill=\"none\" "
       "stroke=\"#112233\" stroke-width=\"0.50\"/>\n"},
      {make([&](std::string& o) {
         svgMarker(o, SvgMarker::Circle, {5, 6}, 4, thin, "#ff0000");
       }),
       "<circle cx=\"5.00\" cy=\"6.00\" r=\"2.00\" fill=\"#ff0000\" stroke=\"#112233\" "
       "stroke-width=\"0.50\"/>\n"},
      {make([&](std::string& o) {
         svgMarker(o, SvgMarker::Diamond, {5, 6}, 4, thin, "red");
       }),
       "<polygon points=\"5.00,4.00 7.00,6.00 5.00,8.00 3.00,6.00\" fill=\"red\" "
       "stroke=\"#112233\" stroke-width=\"0.50\"/>\n"},
      {make([&](std::string& o) {
         svgMarker(o, SvgMarker::Triangle, {0, 0}, 2, thin, "red");
       }),
       "<polygon points=\"0.00,-1.00 1.00,1.00 -1.00,1.00\" fill=\"red\" stroke=\"#112233\" "
       "stroke-width=\"0.50\"/>\n"},
      {make([&](std::string& o) {
         svgText(o, {1, 2}, "f1 <a & \"b\" 'c'>", font, SvgAnchor::Middle, "#000000");
       }),
       "<text x=\"1.00\" y=\"2.00\" font-family=\"DejaVu Sans\" font-size=\"11.00\" "
       "text-anchor=\"middle\" fill=\"#000000\">f1 &lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"
       "</text>\n"},
      {make([&](std::string& o) {
         svgText(o, {3, 4}, "dB", bold, SvgAnchor::End, "#000", -90);
       }),
       "<text x=\"3.00\" y=\"4.00\" font-family=\"DejaVu Sans\" font-size=\"11.00\" "
       "font-weight=\"bold\" text-anchor=\"end\" fill=\"#000\" transform=\"rotate(-90.00 3.00 "
       "4.00)\">dB</text>\n"},
      {make([&](std::string& o) {
         svgBegin(o, 80, 60);
         svgEnd(o);
       }),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
       "width=\"80.00\" height=\"60.00\" viewBox=\"0 0 80.00 60.00\">\n<rect x=\"0.00\" "
       "y=\"0.00\" width=\"80.00\" height=\"60.00\" fill=\"#ffffff\"/>\n</svg>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, c.expected);
  }
}

TEST(SvgWriter, TextAndNumbersAreAlwaysValidXml) {
  const std::pair<std::string, std::string> texts[] = {
      {"a&b", "a&amp;b"},
      {"<script>", "&lt;script&gt;"},
      // Control characters as the table shows them: XML 1.0 cannot hold C0, not even as a
      // reference.
      {"tab\there\nline\r", "tab\\x09here\\x0aline\\x0d"},
      {std::string("bell\x07nul") + '\0' + "end", "bell\\x07nul\\x00end"},
      {"\x1b[1A<b>\xc2\x9b", "\\x1b[1A&lt;b&gt;\\x9b"},
      {"\xce\xa9 ohm", "\xce\xa9 ohm"},  // UTF-8 passes through
      {"&amp;", "&amp;amp;"},
      // Ill-formed UTF-8 (a Latin-1 name, a lone surrogate) as U+FFFD, and the two characters
      // XML forbids though UTF-8 has them.
      {"M\xfcller", "M\xef\xbf\xbdller"},
      {"\xed\xa0\x80&", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd&amp;"},
      {"a\xef\xbf\xbe\xef\xbf\xbf"
       "b\xef\xbf\xbd",
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"\xef\xbf", "\xef\xbf\xbd"},
  };
  for (const auto& [text, expected] : texts) {
    EXPECT_EQ(svgEscaped(text), expected) << text;
  }
  const std::pair<double, std::string> numbers[] = {
      {0, "0.00"},         {-0.004, "0.00"}, {-0.006, "-0.01"},  {12.344999, "12.34"},
      {1e6, "1000000.00"}, {NAN, "0.00"},    {INFINITY, "0.00"}, {-3.5, "-3.50"},
  };
  for (const auto& [value, expected] : numbers) {
    EXPECT_EQ(svgNumber(value), expected) << value;
  }
}

TEST(PlotFileName, NamesAreMadeSafeAndUnique) {
  std::set<std::string> used;
  const std::pair<std::string, std::string> cases[] = {
      {"X1", "X1.svg"},           {"x1", "x1-2.svg"},  // the same name where case is not told apart
      {"X1", "X1-3.svg"},         {"../../etc/passwd", "_._.._etc_passwd.svg"},
      {"a b/c:d", "a_b_c_d.svg"}, {"", "crystal.svg"},
      {".hidden", "_hidden.svg"}, {"-rf", "_rf.svg"},
      {"r.csv:3", "r.csv_3.svg"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(plotFileName(name, used), expected) << name;
  }
}

// The model crystal: 10 MHz, Rs 20 ohm, Ls 10 mH, Co 5 pF.
support::ModelCrystal model() {
  return support::modelCrystal(10e6, 20, 10e-3, 5e-12);
}

Sweep modelSweep(double startHz, double stopHz, int points) {
  Sweep sweep;
  sweep.label = "model.s2p";
  for (const support::ModelPoint& point :
       support::modelSweep(model(), 50, startHz, stopHz, points)) {
    sweep.kHz.push_back(point.hertz / 1000);
    sweep.dB.push_back(20 * std::log10(std::abs(point.s21)));
  }
  return sweep;
}

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(unsigned x, unsigned y) const { return &rgb[(y * width + x) * 3]; }
};

// The rendered picture as RGB, any alpha composed on black (the plot's background is opaque).
bool readPng(const std::string& path, Picture& picture) {
  const support::DecodedPng png = support::readPngFile(path);
  if (!png.error.empty()) {
    ADD_FAILURE() << path << ": " << png.error;
    return false;
  }
  picture.width = png.width;
  picture.height = png.height;
  picture.rgb.clear();
  for (unsigned y = 0; y < png.height; ++y) {
    for (unsigned x = 0; x < png.width; ++x) {
      const std::uint8_t* p = png.at(x, y);
      const unsigned alpha = png.channels == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) {
        picture.rgb.push_back(static_cast<unsigned char>((p[c] * alpha + 127) / 255));
      }
    }
  }
  return true;
}

// Runs the shell command; its exit status, or -1 where it could not be run.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool modelRed(const unsigned char* p) {
  return p[0] > 150 && p[1] < 120 && p[2] < 120;
}

bool dark(const unsigned char* p) {
  return p[0] < 100 && p[1] < 100 && p[2] < 100;
}

TEST(PlotRendering, TheModelCurveAndTheLabelsLandWhereTheAxesSay) {
  if (!support::installed("rsvg-convert")) {
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  }
  const double fs = 10e6;
  const double B = (model().Rs + 100) / (2 * std::numbers::pi * model().Ls);
  const Sweep sweep = modelSweep(fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 801);
  Result<Readings> found = sweepReadings(sweep, nullptr, 50);
  ASSERT_TRUE(found) << found.error().message;
  Readings readings = std::move(*found);
  Solution solution;
  solveReadings(readings, std::nullopt, solution);
  PlotInput input;
  input.readings = &readings;
  input.solution = &solution;
  input.narrow = &sweep;
  const std::string svg = plotSvg(input);
  EXPECT_EQ(svg, plotSvg(input));
  const PlotAxes axes = plotAxes(input);

  support::TempDirectory directory;
  const std::string svgPath = directory.file("plot.svg");
  const std::string pngPath = directory.file("plot.png");
  const std::string errPath = directory.file("err.txt");
  support::writeBytes(svgPath, svg);
  ASSERT_EQ(
      shell("timeout 60 rsvg-convert -o '" + pngPath + "' '" + svgPath + "' 2>'" + errPath + "'"),
      0);
  EXPECT_EQ(support::readBytes(errPath), "");
  Picture picture;
  ASSERT_TRUE(readPng(pngPath, picture));
  ASSERT_EQ(picture.width, static_cast<unsigned>(axes.width));
  ASSERT_EQ(picture.height, static_cast<unsigned>(axes.height));

  // The model's own pixels, from the plot's axis mapping: within two pixels of each, a pixel of
  // the curve's colour, and none 30 pixels off it.
  const double fp = support::modelParallelHz(model());
  for (const double hertz : {fs - 5 * B, fs + 3 * B, fs + 0.5 * (fp - fs), fp + 4 * B}) {
    const double x = plotX(axes, hertz - fs);
    const double y =
        plotY(axes, 20 * std::log10(std::abs(support::modelS21(solvedModel(solution), 50, hertz))));
    SCOPED_TRACE("at " + std::to_string(hertz) + " Hz: pixel " + std::to_string(x) + ", " +
                 std::to_string(y));
    auto near = [&](double cy) {
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const long px = std::lround(x) + dx;
          const long py = std::lround(cy) + dy;
          if (px >= 0 && py >= 0 && px < static_cast<long>(picture.width) &&
              py < static_cast<long>(picture.height) &&
              modelRed(picture.at(static_cast<unsigned>(px), static_cast<unsigned>(py)))) {
            return true;
          }
        }
      }
      return false;
    };
    EXPECT_TRUE(near(y));
    EXPECT_FALSE(near(y - 30));
  }

  // The title is drawn above the plot area, and nothing reaches the picture's edges.
  bool title = false;
  for (unsigned y = 0; y < static_cast<unsigned>(axes.top); ++y) {
    for (unsigned x = 0; x < picture.width; ++x) {
      title = title || dark(picture.at(x, y));
    }
  }
  EXPECT_TRUE(title);
  for (unsigned y = 0; y < picture.height; ++y) {
    for (const unsigned x : {0u, 1u, picture.width - 2, picture.width - 1}) {
      EXPECT_FALSE(dark(picture.at(x, y))) << x << ", " << y;
    }
  }
  for (unsigned x = 0; x < picture.width; ++x) {
    for (const unsigned y : {0u, 1u, picture.height - 2, picture.height - 1}) {
      EXPECT_FALSE(dark(picture.at(x, y))) << x << ", " << y;
    }
  }
  // Every text's box, its width estimated generously, inside the picture.
  const std::regex text(
      "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" font-family=\"[^\"]*\" font-size=\"([0-9.]+)\""
      "[^>]*text-anchor=\"(\\w+)\"[^>]*>([^<]*)</text>");
  int texts = 0;
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), text); m != std::sregex_iterator();
       ++m) {
    const double x = std::stod((*m)[1]);
    const double y = std::stod((*m)[2]);
    const double size = std::stod((*m)[3]);
    if (m->str().find("rotate(") != std::string::npos) {
      continue;  // the y axis label; its box is on its side
    }
    const double width = 0.62 * size * static_cast<double>((*m)[5].length());
    const double start = (*m)[4] == "start" ? x : (*m)[4] == "middle" ? x - width / 2 : x - width;
    EXPECT_GE(start, 0) << m->str();
    EXPECT_LE(start + width, axes.width) << m->str();
    EXPECT_GE(y - size, 0) << m->str();
    EXPECT_LE(y + size / 4, axes.height) << m->str();
    ++texts;
  }
  EXPECT_GT(texts, 10);
  for (const char* label : {">f1<", ">f2<", ">fs<", ">fp<", "RMS difference",
                            "offset from fs [kHz]", "|S21| [dB]", ">model<"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
}

TEST(PlotRendering, TheRmsDifferenceIsTheModelsOwnAgainstItsSweep) {
  const double fs = 10e6;
  const double B = (model().Rs + 100) / (2 * std::numbers::pi * model().Ls);
  Sweep sweep = modelSweep(fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601);
  Result<Readings> found = sweepReadings(sweep, nullptr, 50);
  ASSERT_TRUE(found) << found.error().message;
  Readings readings = std::move(*found);
  Solution solution;
  solveReadings(readings, std::nullopt, solution);
  PlotInput input{&readings, &solution, &sweep, nullptr};
  double rms = 0;
  std::size_t points = 0;
  ASSERT_TRUE(bandRmsDb(input, rms, points));
  EXPECT_GE(points, 5u);
  EXPECT_LT(rms, 0.05);
  // 0.5 dB more loss on every point in the band is an RMS difference of 0.5 dB, near enough.
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    sweep.dB[i] -= 0.5;
  }
  ASSERT_TRUE(bandRmsDb(input, rms, points));
  EXPECT_NEAR(rms, 0.5, 0.06);
  input.narrow = nullptr;
  EXPECT_FALSE(bandRmsDb(input, rms, points));
}

// A fitted sweep's plot: the main panel's axis ends where the sweep ends; below the residual
// panel, a panel of fs +- 3 B_L (B_L the loaded bandwidth of the fitted values) that marks every
// measured point within it, each where the zoomed axes say, and draws the model over them. The
// fit here is the model crystal itself, so the expected span is the model's.
TEST(PlotZoom, AFittedSweepsPassbandIsZoomedWithEveryPointInItAndItsAxisIsTheSpanMeasured) {
  const support::ModelCrystal crystal = model();
  const double B = (crystal.Rs + 100) / (2 * std::numbers::pi * crystal.Ls);
  const double fp = support::modelParallelHz(crystal);
  const Sweep sweep = modelSweep(10e6 - 6 * B, fp + 6 * B, 1601);
  Result<Readings> found = sweepReadings(sweep, nullptr, 50);
  ASSERT_TRUE(found) << found.error().message;
  const Readings readings = std::move(*found);
  Solution solution;
  solveReadings(readings, std::nullopt, solution);
  PlotInput input{&readings, &solution, &sweep, nullptr};
  const double fs = readings.set.fs * 1000;

  // The -3 dB method's plot keeps its axis of round ticks past the data, and no zoom.
  const PlotAxes threeDb = plotAxes(input);
  EXPECT_FALSE(threeDb.measuredSpan);
  EXPECT_LT(threeDb.fromHz, sweep.kHz.front() * 1000 - fs);
  EXPECT_GT(threeDb.toHz, sweep.kHz.back() * 1000 - fs);
  EXPECT_EQ(plotSvg(input).find("passband"), std::string::npos);

  solution.circuit.Rs = static_cast<float>(crystal.Rs);
  solution.circuit.Ls = static_cast<float>(crystal.Ls * 1e3);
  solution.circuit.Cs = static_cast<float>(crystal.Cs * 1e12);
  solution.circuit.Co = static_cast<float>(crystal.Co * 1e12);
  FitFigures fit;
  fit.fr = 1 / (2 * std::numbers::pi * std::sqrt(crystal.Ls * crystal.Cs)) / 1000;
  solution.fit = fit;
  const PlotAxes axes = plotAxes(input);
  EXPECT_TRUE(axes.measuredSpan);
  EXPECT_EQ(axes.fromHz, sweep.kHz.front() * 1000 - fs);
  EXPECT_EQ(axes.toHz, sweep.kHz.back() * 1000 - fs);

  const double zoomTop = axes.height + 190;
  const PlotAxes zoom = zoomAxes(input, zoomTop);
  EXPECT_NEAR(zoom.fromHz, -3 * B, 1e-6 * B);
  EXPECT_NEAR(zoom.toHz, 3 * B, 1e-6 * B);
  std::vector<std::string> expected;  // the zoom's circles, as the SVG writer writes them
  std::string circle;
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    const double offset = sweep.kHz[i] * 1000 - fs;
    if (std::fabs(offset) <= 3 * B) {
      circle.clear();
      svgMarker(circle, SvgMarker::Circle, {plotX(zoom, offset), plotY(zoom, sweep.dB[i])}, 5,
                SvgStroke{"#1f77b4", 0.5, ""}, "#1f77b4");
      expected.push_back(circle);
    }
  }
  // 6 B_L of a span of about 28 B_L in 1601 points.
  EXPECT_GT(expected.size(), 300u);
  EXPECT_LT(expected.size(), 400u);

  // The zoom panel is all that follows the residual panel's caption: its grid, the points, the
  // model over them, its caption; no point of the sweep outside fs +- 3 B_L, none left out.
  const std::string svg = plotSvg(input);
  const std::size_t zoomAt = svg.find(">residual of the fit: 1601 points</text>\n");
  ASSERT_NE(zoomAt, std::string::npos);
  const std::string panel = svg.substr(svg.find('\n', zoomAt) + 1);
  std::vector<std::string> circles;
  std::vector<std::string> kinds;
  for (std::size_t at = 0, end; (end = panel.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = panel.substr(at, end - at + 1);
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == "<circle") {
      circles.push_back(line);
    }
    if (kinds.empty() || kinds.back() != kind) {
      kinds.push_back(kind);
    }
  }
  EXPECT_EQ(circles, expected);
  // Grid lines and tick labels, the frame, the axes' names, then the points, the model over
  // them, the caption.
  ASSERT_GT(kinds.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(kinds.end() - 6, kinds.end()),
      (std::vector<std::string>{"<rect", "<text", "<circle", "<polyline", "<text", "</svg>\n"}));
  for (std::size_t i = 0; i + 6 < kinds.size(); ++i) {
    EXPECT_EQ(kinds[i], i % 2 == 0 ? "<line" : "<text") << i;
  }
  EXPECT_NE(panel.find(" Hz): " + std::to_string(expected.size()) + " measured points</text>\n"),
            std::string::npos);
  EXPECT_NE(svg.find("height=\"1080.00\""), std::string::npos);
}

// The numbers of an SVG attribute list of points, "x,y x,y ...".
std::vector<SvgPoint> pointsOf(const std::string& list) {
  std::vector<SvgPoint> points;
  std::istringstream in(list);
  std::string pair;
  while (in >> pair) {
    const std::size_t comma = pair.find(',');
    points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
  }
  return points;
}

// The points of the SVG's polylines drawn in `colour` with a stroke 0.75 wide, each line in turn.
std::vector<std::vector<SvgPoint>> polylines(const std::string& svg, const std::string& colour) {
  const std::string begin = "<polyline points=\"";
  const std::string end = "\" fill=\"none\" stroke=\"" + colour +
                          "\" stroke-width=\"0.75\" stroke-linejoin=\"round\"/>";
  std::vector<std::vector<SvgPoint>> found;
  for (std::size_t at = 0, next; (next = svg.find('\n', at)) != std::string::npos; at = next + 1) {
    const std::string line = svg.substr(at, next - at);
    if (line.starts_with(begin) && line.ends_with(end)) {
      found.push_back(pointsOf(line.substr(begin.size(), line.size() - begin.size() - end.size())));
    }
  }
  return found;
}

// A fitted sweep with phase, measured with a phase error rising evenly from -0.3 to +0.3 degrees
// across the span and the fit the crystal itself: below the plot, the residual in degrees is a
// second trace in a colour of its own on an axis of its own at the right, labelled, and every
// point of it lies where that axis, read from the picture's own ticks and their labels, puts the
// phase error (the model's resonance the fit's fr: the circuit's single precision put the
// points through resonance up to 0.009 degrees off). The dB trace stays flat. A level table has no
// phase, and its panel no degrees.
TEST(PlotResiduals, ASweepWithPhaseShowsItsResidualInDegreesOnAnAxisOfItsOwn) {
  const support::ModelCrystal crystal = model();
  const double B = (crystal.Rs + 100) / (2 * std::numbers::pi * crystal.Ls);
  const double fp = support::modelParallelHz(crystal);
  const int n = 1601;
  Sweep sweep = modelSweep(10e6 - 6 * B, fp + 6 * B, n);
  sweep.hasPhase = true;
  std::vector<double> error(n);
  for (int i = 0; i < n; ++i) {
    error[i] = -0.3 + 0.6 * i / (n - 1);
    const double hertz = sweep.kHz[i] * 1000;
    sweep.s21.push_back(support::modelS21(crystal, 50, hertz) *
                        std::polar(1.0, error[i] * std::numbers::pi / 180));
  }
  Result<Readings> found = sweepReadings(sweep, nullptr, 50);
  ASSERT_TRUE(found) << found.error().message;
  const Readings readings = std::move(*found);
  Solution solution;
  solveReadings(readings, std::nullopt, solution);
  solution.circuit.Rs = static_cast<float>(crystal.Rs);
  solution.circuit.Ls = static_cast<float>(crystal.Ls * 1e3);
  solution.circuit.Cs = static_cast<float>(crystal.Cs * 1e12);
  solution.circuit.Co = static_cast<float>(crystal.Co * 1e12);
  FitFigures fit;
  fit.fr = 1 / (2 * std::numbers::pi * std::sqrt(crystal.Ls * crystal.Cs)) / 1000;
  solution.fit = fit;
  PlotInput input{&readings, &solution, &sweep, nullptr};
  const PlotAxes axes = plotAxes(input);
  const double fs = readings.set.fs * 1000;
  const std::string svg = plotSvg(input);

  const std::string orange = "#ff7f0e";
  // The degrees' axis: three ticks outside the frame's right edge, their labels just inside it.
  std::vector<double> tickY;
  const std::regex tick(
      "<line x1=\"([0-9.]+)\" y1=\"([0-9.]+)\" x2=\"[0-9.]+\" y2=\"[0-9.]+\" "
      "stroke=\"" +
      orange + "\" stroke-width=\"1.00\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
       ++it) {
    EXPECT_NEAR(std::stod((*it)[1]), axes.right, 0.005);
    tickY.push_back(std::stod((*it)[2]));
  }
  std::vector<double> tickValue;
  const std::regex label("fill=\"" + orange + "\">(-?[0-9.]+)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    tickValue.push_back(std::stod((*it)[1]));
  }
  ASSERT_EQ(tickY.size(), 3u);
  ASSERT_EQ(tickValue, (std::vector<double>{-0.5, 0, 0.5}));
  EXPECT_NE(svg.find("fill=\"" + orange +
                     "\" transform=\"rotate(90.00 792.00 645.00)\">measured "
                     "- model [degrees]</text>\n"),
            std::string::npos);
  EXPECT_NE(svg.find(">degrees, right axis</text>\n"), std::string::npos);
  EXPECT_NE(svg.find(">dB, left axis</text>\n"), std::string::npos);
  const double perPixel = (tickValue[2] - tickValue[0]) / (tickY[2] - tickY[0]);

  const std::vector<std::vector<SvgPoint>> orangeLines = polylines(svg, orange);
  ASSERT_EQ(orangeLines.size(), 1u);
  const std::vector<SvgPoint>& degrees = orangeLines[0];
  ASSERT_EQ(degrees.size(), static_cast<std::size_t>(n));
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(degrees[i].x, plotX(axes, sweep.kHz[i] * 1000 - fs), 0.005) << i;
    const double read = tickValue[1] + (degrees[i].y - tickY[1]) * perPixel;
    worst = std::max(worst, std::fabs(read - error[i]));
  }
  // Half a hundredth of a pixel, the SVG's rounding, is 4e-5 degrees.
  EXPECT_LE(worst, 1e-4);

  // The dB trace, in the measured points' colour, flat: the magnitude has no error.
  const std::vector<std::vector<SvgPoint>> blueLines = polylines(svg, "#1f77b4");
  ASSERT_EQ(blueLines.size(), 1u);
  const std::vector<SvgPoint>& dB = blueLines[0];
  ASSERT_EQ(dB.size(), static_cast<std::size_t>(n));
  for (const SvgPoint& p : dB) {
    EXPECT_NEAR(p.y, dB.front().y, 0.011);
  }

  // The level table of the same crystal: the residual in dB alone.
  sweep.hasPhase = false;
  sweep.s21.clear();
  const std::string level = plotSvg(input);
  EXPECT_NE(level.find(">measured - model [dB]</text>\n"), std::string::npos);
  EXPECT_EQ(level.find(orange), std::string::npos);
  EXPECT_EQ(level.find("degrees"), std::string::npos);
}

std::string levelTable(double startHz, double stopHz, int points) {
  std::string text = "Frequency (Hz),S21 (dB)\n";
  const Sweep sweep = modelSweep(startHz, stopHz, points);
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%.4f,%.8f\n", sweep.kHz[i] * 1000, sweep.dB[i]);
    text += line;
  }
  return text;
}

// Names from a Windows export (Latin-1), with control characters and with U+FFFF: each plot is
// still well-formed XML that xmllint and a renderer take, its title the name as the table shows
// it.
TEST(PlotRun, ANameThatIsNoUtf8OrHoldsControlsStillGivesWellFormedXml) {
  if (!support::installed("xmllint") || !support::installed("rsvg-convert")) {
    GTEST_SKIP() << "xmllint or rsvg-convert is not installed (libxml2-utils, librsvg2-bin)";
  }
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      std::string("name,f1,f2,fs,fp,As\n"
                                  "M\xfcller,8999,9001,9000,9005,1\n"
                                  "\"a\x1b[2J\x01\x7f\r\nb\",8999,9001,9000,9005,1\n"
                                  "c\xef\xbf\xbf\xed\xa0\x80,8999,9001,9000,9005,1\n"));
  std::filesystem::create_directory(directory.file("plots"));
  BatchOptions options;
  options.inputs = {"r.csv"};
  options.plotDirectory = "plots";
  const support::BatchRun result = support::runBatchIn(directory, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::pair<const char*, std::string> plots[] = {
      {"M_ller.svg", "M\xef\xbf\xbdller"},
      {"a__2J____b.svg", "a\\x1b[2J\\x01\\x7f\\x0d\\x0ab"},
      {"c______.svg", "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [file, title] : plots) {
    const std::string path = directory.file("plots/" + std::string(file));
    const std::string errPath = directory.file("xmllint.txt");
    EXPECT_EQ(shell("xmllint --noout '" + path + "' 2>'" + errPath + "'"), 0) << file;
    EXPECT_EQ(support::readBytes(errPath), "") << file;
    EXPECT_EQ(shell("timeout 60 rsvg-convert -o '" + directory.file("plot.png") + "' '" + path +
                    "' 2>'" + errPath + "'"),
              0)
        << file;
    EXPECT_EQ(support::readBytes(errPath), "") << file;
    const std::regex titleElement("<text [^>]*>([^<]*)</text>");
    std::smatch first;
    const std::string svg = support::readBytes(path);
    ASSERT_TRUE(std::regex_search(svg, first, titleElement)) << file;
    EXPECT_EQ(first[1].str(), title) << file;
  }
}

TEST(PlotRun, EveryCrystalGetsOnePlotAndTheTableShowsTheReadingsFound) {
  support::TempDirectory directory;
  const double fs = 10e6;
  const double B = (model().Rs + 100) / (2 * std::numbers::pi * model().Ls);
  support::writeBytes(directory.file("sweep.csv"),
                      levelTable(fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601));
  support::writeBytes(
      directory.file("r.csv"),
      "name,f1,f2,fs,fp,As,Co\nsweep,8999,9001,9000,9005,1,\na/b,8999,9001,9000,,1,4\n");
  std::filesystem::create_directory(directory.file("plots"));
  BatchOptions options;
  options.inputs = {"sweep.csv", "r.csv"};
  options.sweeps = false;
  options.plotDirectory = "plots";
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.file("plots"))) {
    names.insert(entry.path().filename().string());
  }
  // Two crystals named "sweep" get two plots.
  EXPECT_EQ(names, (std::set<std::string>{"sweep.svg", "sweep-2.svg", "a_b.svg"}));
  const std::string swept = support::readBytes(directory.file("plots/sweep.svg"));
  EXPECT_NE(swept.find("measured (1601 points)"), std::string::npos);
  EXPECT_NE(swept.find("RMS difference"), std::string::npos);
  const std::string typed = support::readBytes(directory.file("plots/sweep-2.svg"));
  EXPECT_EQ(typed.find("measured ("), std::string::npos);
  EXPECT_EQ(typed.find("RMS difference"), std::string::npos);
  EXPECT_NE(typed.find(">fp<"), std::string::npos);
  EXPECT_EQ(support::readBytes(directory.file("plots/a_b.svg")).find(">fp<"), std::string::npos);

  // The table: the readings as columns, aligned, and the sweep's file, points and span after
  // its name.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos;
       at = end + 1) {
    lines.push_back(result.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 4u) << result.out;
  const std::string& header = lines[0];
  for (const char* title : {"f1 kHz", "f2 kHz", "fs kHz", "fp kHz", "As dB"}) {
    EXPECT_NE(header.find(title), std::string::npos) << header;
  }
  const std::size_t nameAt = header.find("  name") + 2;
  for (const std::string& line : lines) {
    EXPECT_GT(line.size(), nameAt) << line;
    EXPECT_NE(line[nameAt - 1] == ' ' ? line[nameAt] : ' ', ' ') << line;  // names line up
  }
  auto column = [&](const std::string& line, const char* title) {
    const std::size_t end = header.find(title) + std::string(title).size();
    std::size_t start = line.rfind(' ', end - 1);
    return line.substr(start + 1, end - start - 1);
  };
  EXPECT_EQ(column(lines[2], "f1 kHz"), "8999.000");
  EXPECT_EQ(column(lines[2], "fp kHz"), "9005.000");
  EXPECT_EQ(column(lines[2], "As dB"), "1.000");
  EXPECT_EQ(column(lines[3], "fp kHz"), "-");
  EXPECT_NEAR(std::stod(column(lines[1], "fs kHz")), 10000, 0.05);
  EXPECT_NEAR(std::stod(column(lines[1], "As dB")),
              -20 * std::log10(std::abs(support::modelS21(model(), 50, fs))), 0.05);
  EXPECT_NE(lines[1].find("  sweep (sweep.csv, 1601 points, "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(nameAt), "sweep");

  // A plot directory that cannot be written to is reported, and the run fails.
  options.plotDirectory = "missing";
  const support::BatchRun missing = support::runBatchIn(directory, options);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err,
            "missing/sweep.svg: not written: Path not found\n"
            "missing/sweep-2.svg: not written: Path not found\n"
            "missing/a_b.svg: not written: Path not found\n");
  // A directory given with a slash at its end is joined to the names without a second one.
  options.plotDirectory = "missing/";
  EXPECT_EQ(support::runBatchIn(directory, options).err, missing.err);
}

}  // namespace
}  // namespace pizora::batch
