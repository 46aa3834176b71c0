// Fuzz target: the conversion of typed or filed text into a number, for both kinds and both
// rules for trailing text. Input: one option byte (bit 0: a single target, bit 1: trailing text
// ignored as in the measurement file), then the text.
//
// Properties: the result is the exact reference's (fuzz/conversion_reference.hpp), zero of
// either sign counting as one; a value is finite and of its kind; a fault is Overflow or Type
// mismatch; the lenient rule accepts whatever the strict one accepts, with the same result; a
// single is the double of the same text rounded again; numberText of a value reads back to the same
// value when the value has at most 15 (double) or 7 (single) significant digits, and to a value
// within its precision otherwise.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/conversion_reference.hpp"
#include "fuzz/fuzz_support.hpp"
#include "numbers/number_conversion.hpp"
#include "storage/measurement_file.hpp"

namespace pizora::fuzzing {
namespace {

std::string describe(const Conversion& conversion) {
  switch (conversion.status) {
    case ConversionStatus::Value: {
      char text[64];
      std::snprintf(text, sizeof text, "value %.17g", conversion.value);
      return text;
    }
    case ConversionStatus::NotANumber:
      return "not a number";
    case ConversionStatus::Fault:
      return "fault " + std::to_string(static_cast<int>(conversion.fault));
  }
  return "?";
}

bool sameResult(const Conversion& a, const Conversion& b) {
  if (a.status != b.status) {
    return false;
  }
  switch (a.status) {
    case ConversionStatus::Value:
      return a.value == b.value && std::signbit(a.value) == std::signbit(b.value);
    case ConversionStatus::Fault:
      return a.fault == b.fault;
    case ConversionStatus::NotANumber:
      return true;
  }
  return false;
}

void checkOne(const Conversion& conversion, NumberKind kind, TrailingText trailing,
              const std::string& context) {
  switch (conversion.status) {
    case ConversionStatus::Value: {
      const double value = conversion.value;
      require(std::isfinite(value), context + ": a value that is not finite");
      require(conversion.fault == FaultCode::None, context + ": a value with a fault code");
      if (kind == NumberKind::Single) {
        require(static_cast<double>(static_cast<float>(value)) == value,
                context + ": a single target gave a value that is not a single");
      } else {
        require(std::fabs(value) < std::numeric_limits<double>::max(),
                context + ": a double at the largest finite magnitude is not an overflow");
      }
      break;
    }
    case ConversionStatus::Fault:
      require(
          conversion.fault == FaultCode::Overflow || conversion.fault == FaultCode::TypeMismatch,
          context + ": a fault other than Overflow or Type mismatch");
      break;
    case ConversionStatus::NotANumber:
      require(trailing == TrailingText::Refuse,
              context + ": the file's lenient rule refused a text as not a number");
      break;
  }
}

// The number of significant digits of the shortest text that reads back as `value` in its kind.
int shortestDigits(double value, NumberKind kind) {
  char text[64];
  const auto result =
      kind == NumberKind::Single
          ? std::to_chars(text, text + sizeof text, static_cast<float>(value),
                          std::chars_format::scientific)
          : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  int digits = 0;
  for (const char* c = text; c < result.ptr && *c != 'e'; ++c) {
    digits += *c >= '0' && *c <= '9' ? 1 : 0;
  }
  return digits;
}

void checkRoundTrip(double value, NumberKind kind) {
  const std::string text = numberText(value, kind);
  const Conversion back = convertNumber(text, kind, TrailingText::Refuse);
  const std::string context = "numberText " + text;
  const int precision = kind == NumberKind::Single ? 7 : 15;
  if (shortestDigits(value, kind) <= precision) {
    require(back.status == ConversionStatus::Value && back.value == value,
            context + " does not read back to the value it was made from: " + describe(back));
    return;
  }
  // More digits than the precision keeps: the text is the value shortened, and it reads back
  // within the precision (or overflows at the very top of the range, where it was rounded up).
  if (back.status == ConversionStatus::Fault) {
    const double top = kind == NumberKind::Single ? std::numeric_limits<float>::max()
                                                  : std::numeric_limits<double>::max();
    require(back.fault == FaultCode::Overflow && std::fabs(value) > top * (1 - 1e-6),
            context + " does not read back: " + describe(back));
    return;
  }
  require(back.status == ConversionStatus::Value, context + " is refused: " + describe(back));
  const double smallestNormal = kind == NumberKind::Single ? std::numeric_limits<float>::min()
                                                           : std::numeric_limits<double>::min();
  if (std::fabs(value) >= smallestNormal) {
    const double tolerance = kind == NumberKind::Single ? 1e-6 : 6e-15;
    require(std::fabs(back.value - value) <= tolerance * std::fabs(value),
            context + " reads back too far from the value: " + describe(back));
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const NumberKind kind = (options & 1) != 0 ? NumberKind::Single : NumberKind::Double;
  const TrailingText trailing = (options & 2) != 0 ? TrailingText::Ignore : TrailingText::Refuse;
  const std::string text = takeRest(cursor);
  const std::string context = "text \"" + text + "\"";

  const Conversion conversion = convertNumber(text, kind, trailing);
  checkOne(conversion, kind, trailing, context);
  const Conversion expected = reference::convertByReference(text, kind, trailing);
  require(
      sameResult(conversion, expected) ||
          (conversion.status == ConversionStatus::Value &&
           expected.status == ConversionStatus::Value && conversion.value == expected.value),
      context + ": " + describe(conversion) + ", the exact reference gives " + describe(expected));

  // The strict rule of the entry against the lenient rule of the file.
  const Conversion strict = convertNumber(text, kind, TrailingText::Refuse);
  const Conversion lenient = convertNumber(text, kind, TrailingText::Ignore);
  if (strict.status != ConversionStatus::NotANumber) {
    require(sameResult(strict, lenient), context + ": accepted by the entry as " +
                                             describe(strict) + " but by the file as " +
                                             describe(lenient));
  }

  // A single is the double of the same text rounded once more.
  const Conversion asDouble = convertNumber(text, NumberKind::Double, trailing);
  if (kind == NumberKind::Single) {
    if (asDouble.status == ConversionStatus::Value) {
      // Far beyond the largest single the cast is left undefined by the language; the IEEE
      // rounding it stands for gives infinity there.
      const bool farBeyond = std::fabs(asDouble.value) >= 2.0 * std::numeric_limits<float>::max();
      const float rounded =
          farBeyond ? std::numeric_limits<float>::infinity() : static_cast<float>(asDouble.value);
      if (std::isinf(rounded)) {
        require(
            conversion.status == ConversionStatus::Fault && conversion.fault == FaultCode::Overflow,
            context + ": beyond the largest single but " + describe(conversion));
      } else {
        require(
            conversion.status == ConversionStatus::Value &&
                conversion.value == static_cast<double>(rounded),
            context + ": the single " + describe(conversion) + " is not the double rounded again");
      }
    } else {
      require(sameResult(conversion, asDouble), context + ": as a single " + describe(conversion) +
                                                    ", as a double " + describe(asDouble));
    }
  }

  if (conversion.status == ConversionStatus::Value) {
    checkRoundTrip(conversion.value, kind);
  }
  return 0;
}
