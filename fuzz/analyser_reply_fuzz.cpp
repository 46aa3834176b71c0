// Fuzz target: the analyser shell's replies as the session reads them. Input: one option byte
// (bits 0-6: the points asked, 1 to 128; bit 7: the bytes are a binary scan, else a text scan),
// then the reply; the text is also read as the answers of version, info, help, sweep, cal and
// bandwidth.
//
// Properties: a scan read has exactly the points asked, at strictly rising frequencies; a text
// scan's quantum is a power of ten from 1e-12 to 1 (0 when it shows no finite value), a binary
// scan's 0; a binary scan is read exactly when it has 4 + 20 x points bytes and a header of the
// mask and the count; a text scan read once prints back (each value in its own decimals, CR LF)
// to the same points; a prompt found lies at the end, at the start of a line; the
// identification's points limit is one a scan may ask (2 to 4096).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "instruments/shell_protocol.hpp"

namespace pizora::fuzzing {
namespace {

using namespace pizora::instruments;

void checkScan(const ScanData& data, int points, const std::string& form) {
  require(data.points.size() == static_cast<std::size_t>(points), form + ": points asked");
  for (std::size_t i = 1; i < data.points.size(); ++i) {
    require(data.points[i].hz > data.points[i - 1].hz, form + ": rising frequencies");
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora::fuzzing;
  if (size == 0) {
    return 0;
  }
  const int points = (data[0] & 0x7f) + 1;
  const bool binary = (data[0] & 0x80) != 0;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  if (binary) {
    const auto scan = parseScanBinary(reply, points);
    const auto byte = [&reply](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(reply[at]));
    };
    const bool header = reply.size() >= 4 && (byte(0) & 7) == 7 &&
                        byte(2) + 256 * byte(3) == static_cast<unsigned>(points);
    if (reply.size() != binaryScanBytes(points) || !header) {
      require(!scan, "binary: refused when its size or header is wrong");
    }
    if (scan) {
      checkScan(*scan, points, "binary");
      require(scan->quantum == 0, "binary: no quantum");
    }
    return 0;
  }
  const auto scan = parseScanText(reply, points);
  if (scan) {
    checkScan(*scan, points, "text");
    bool anyFinite = false;
    for (const ScanPoint& point : scan->points) {
      for (const double part :
           {point.s11.real(), point.s11.imag(), point.s21.real(), point.s21.imag()}) {
        anyFinite = anyFinite || std::isfinite(part);
      }
    }
    const double exponent = anyFinite ? -std::log10(scan->quantum) : 0;
    require(anyFinite ? exponent >= -1e-9 && exponent <= 12 + 1e-9 &&
                            std::abs(exponent - std::round(exponent)) < 1e-9
                      : scan->quantum == 0,
            "text: the quantum a power of ten, 0 when no value is finite");
    // Printed back in the finest decimals shown: the same points.
    const int decimals = static_cast<int>(std::round(exponent));
    std::string printed;
    for (const ScanPoint& point : scan->points) {
      printed += std::to_string(point.hz);
      for (const double part :
           {point.s11.real(), point.s11.imag(), point.s21.real(), point.s21.imag()}) {
        char text[64];
        if (std::isinf(part)) {
          std::snprintf(text, sizeof text, " %s\x19", part < 0 ? "-" : "");
        } else {
          std::snprintf(text, sizeof text, " %.*f", decimals, part);
        }
        printed += text;
      }
      printed += " \r\n";
    }
    const auto again = parseScanText(printed, points);
    require(static_cast<bool>(again), "text: printed back reads again");
    for (std::size_t i = 0; i < again->points.size(); ++i) {
      const ScanPoint& a = scan->points[i];
      const ScanPoint& b = again->points[i];
      const double close = scan->quantum;
      require(a.hz == b.hz, "text: the same frequencies printed back");
      for (const auto& [x, y] : {std::pair{a.s11, b.s11}, std::pair{a.s21, b.s21}}) {
        require((std::isinf(x.real()) ? x.real() == y.real()
                                      : std::abs(x.real() - y.real()) <= close) &&
                    (std::isinf(x.imag()) ? x.imag() == y.imag()
                                          : std::abs(x.imag() - y.imag()) <= close),
                "text: the same values printed back");
      }
    }
  }
  if (const auto at = promptOffset(reply)) {
    require(*at + kPrompt.size() == reply.size(), "prompt: at the end");
    require(*at == 0 || reply.substr(0, *at).ends_with("\r\n"), "prompt: at a line's start");
  }
  const Identity identity = identify(reply, reply, reply);
  require(identity.pointsLimit >= 2 && identity.pointsLimit <= 4096, "identify: a points limit");
  if (const auto setting = parseSweepSetting(reply)) {
    require(setting->startHz <= setting->stopHz && setting->points >= 1, "sweep: a setting");
  }
  (void)calibrationApplied(reply);
  (void)parseBandwidthHz(reply);
  (void)looksLikeAnalyser(reply);
  return 0;
}
