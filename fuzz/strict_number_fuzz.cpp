// Fuzz target: the batch tool's strict reading of a number field, and the shortest text it writes
// for a stored value. Input: one option byte (bit 0: read as a single, bit 1: a decimal comma
// taken too, bits 2-3: the unit's power of ten, 0, -3, 3 or 6, as Hz, kHz, MHz and GHz columns
// give), then the field.
//
// Properties: a field is taken exactly when it has the form the tool promises (blanks around an
// optional sign, digits with at most one decimal mark, an optional exponent), which this target
// checks with a matcher of its own; a field taken reads as Pizora's conversion reads its decimal
// text with the point moved by the unit (the exact reference of fuzz/conversion_reference.hpp
// and convertNumber itself), finite and of its kind; a field of that form is refused only as
// "is too large", when the conversion overflows; blanks around the field change nothing; the
// shortest text of a value read reads back to the same bits with no more significant digits
// than the value needs (a whole number written out where that is no longer).
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/conversion_reference.hpp"
#include "fuzz/fuzz_support.hpp"
#include "numbers/number_conversion.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora::fuzzing {
namespace {

constexpr int kPowers[4] = {0, -3, 3, 6};

// The field split into its parts, when it has the strict form.
struct Form {
  bool matches = false;
  bool negative = false;
  std::string digits;     // every digit of the mantissa, the mark left out
  long long pointAt = 0;  // how many of `digits` stand before the mark
  bool exponent = false;  // an exponent is written
  long long written = 0;  // its value, clamped far beyond any double
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

Form formOf(std::string_view text, DecimalMark mark) {
  Form form;
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
    ++begin;
  }
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
    --end;
  }
  std::size_t i = begin;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    form.negative = text[i] == '-';
    ++i;
  }
  bool point = false;
  for (; i < end; ++i) {
    if (isDigit(text[i])) {
      form.digits += text[i];
    } else if (!point &&
               (text[i] == '.' || (text[i] == ',' && mark == DecimalMark::PointOrComma))) {
      point = true;
      form.pointAt = static_cast<long long>(form.digits.size());
    } else {
      break;
    }
  }
  if (!point) {
    form.pointAt = static_cast<long long>(form.digits.size());
  }
  if (form.digits.empty()) {
    return form;
  }
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    const std::size_t first = i;
    for (; i < end && isDigit(text[i]); ++i) {
      form.written = std::min(form.written * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    if (i == first) {
      return form;
    }
    form.exponent = true;
    form.written = negative ? -form.written : form.written;
  }
  form.matches = i == end;
  return form;
}

// The field as it would be typed into Pizora in kHz: the decimal point moved by the unit's power of
// ten (where no exponent takes it up), in the conversion's own form.
std::string movedText(const Form& form, int power) {
  std::string text = form.negative ? "-" : "";
  if (form.exponent) {
    text += form.digits.substr(0, static_cast<std::size_t>(form.pointAt)) + "." +
            form.digits.substr(static_cast<std::size_t>(form.pointAt));
    text += "E" + std::to_string(form.written + power);
    return text;
  }
  std::string digits = form.digits;
  long long pointAt = form.pointAt + power;
  if (pointAt < 0) {
    digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
    pointAt = 0;
  } else if (pointAt > static_cast<long long>(digits.size())) {
    digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
  }
  text += digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
          digits.substr(static_cast<std::size_t>(pointAt));
  return text;
}

std::string describe(const StrictNumber& number) {
  if (!number.ok) {
    return "refused: " + number.reason;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", number.value);
  return text;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The significant digits of a number's text: leading and trailing zeros of the mantissa do not
// count ("9000" has one, "0.0125" three).
int significantDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e' || c == 'E') {
      break;
    }
    if (isDigit(c) && !(digits.empty() && c == '0')) {
      digits += c;
    }
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  return static_cast<int>(digits.size());
}

void checkShortest(double value, NumberKind kind) {
  const std::string text = shortestText(value, kind);
  const StrictNumber back = readStrictNumber(text, kind, DecimalMark::Point);
  require(back.ok && sameBits(back.value, value),
          "the shortest text " + text + " reads back as " + describe(back));
  // The fewest significant digits that read back, at most: the value rounded to 1, 2, ...
  // digits, the first that reads back.
  int fewest = 1;
  char rounded[64];
  for (;; ++fewest) {
    std::snprintf(rounded, sizeof rounded, "%.*e", fewest - 1, value);
    const StrictNumber candidate = readStrictNumber(rounded, kind, DecimalMark::Point);
    if (fewest == 17 || (candidate.ok && sameBits(candidate.value, value))) {
      break;
    }
  }
  if (significantDigits(text) <= fewest) {
    return;
  }
  // More digits only for a whole number written out, where that is no longer than the
  // exponent form of the fewest digits (1e+18, 1.5e-07).
  const int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
  const std::size_t exponentForm =
      (value < 0 ? 1 : 0) + fewest + (fewest > 1 ? 1 : 0) + 2 + exponentDigits;
  require(text.find_first_of(".e") == std::string::npos && text.size() <= exponentForm,
          "the shortest text " + text + " is not the shortest: " + rounded + " reads back too");
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const NumberKind kind = (options & 1) != 0 ? NumberKind::Single : NumberKind::Double;
  const DecimalMark mark = (options & 2) != 0 ? DecimalMark::PointOrComma : DecimalMark::Point;
  const int power = kPowers[(options >> 2) & 3];
  const std::string field = takeRest(cursor);
  const std::string context = "field \"" + field + "\" (power " + std::to_string(power) + ")";

  const StrictNumber number = readStrictNumber(field, kind, mark, power);
  const Form form = formOf(field, mark);
  if (!form.matches) {
    require(!number.ok && number.reason == "is not a number",
            context + ": not of the strict form, but " + describe(number));
    return 0;
  }
  const std::string moved = movedText(form, power);
  const Conversion expected = reference::convertByReference(moved, kind, TrailingText::Refuse);
  const Conversion pizoras = convertNumber(moved, kind, TrailingText::Refuse);
  require(pizoras.status == expected.status && (expected.status != ConversionStatus::Value ||
                                                sameBits(pizoras.value, expected.value)),
          context + ": the conversion and its reference disagree on " + moved);
  if (expected.status == ConversionStatus::Fault) {
    require(expected.fault == FaultCode::Overflow, context + ": the reference faults " + moved);
    require(!number.ok && number.reason == "is too large",
            context + ": " + moved + " overflows, but " + describe(number));
    return 0;
  }
  require(expected.status == ConversionStatus::Value, context + ": the reference refuses " + moved);
  require(number.ok && sameBits(number.value, expected.value),
          context + ": " + describe(number) + ", Pizora reads " + moved + " as " +
              describe({true, expected.value, {}}));
  require(std::isfinite(number.value), context + ": a value that is not finite");
  require(kind == NumberKind::Double ||
              static_cast<double>(static_cast<float>(number.value)) == number.value,
          context + ": read as a single, but not a single");

  const StrictNumber padded = readStrictNumber(" \t" + field + "\t ", kind, mark, power);
  require(padded.ok && sameBits(padded.value, number.value),
          context + ": blanks around it give " + describe(padded));
  checkShortest(number.value, kind);
  return 0;
}
