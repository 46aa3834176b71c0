// Fuzz target: formatPicture over every picture the program uses, with arbitrary values.
// Input: one option byte (bits 0-4: the picture; bit 5: the value in the other precision than
// the picture's; bit 7: the value is the rest of the input read as a decimal text, else its bit
// pattern: 8 bytes for a double, 4 for a single).
//
// Properties, for every finite value: the text is the reference's (fuzz/picture_reference.hpp);
// and, checked on their own, the prefix and suffix are the picture's; the field has the
// picture's width, or is marked "%" with the whole number when that needs 1 to 4 positions more
// (so it is 2 to 5 wider with the mark), or is the exponential form (5 wider) with the letter of
// the precision; the digits shown stand for the value within half a unit of the last position
// (of the field, or of the mantissa in the exponential form).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/picture_reference.hpp"
#include "fuzz/pictures_in_use.hpp"
#include "screen/picture.hpp"

namespace pizora::fuzzing {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parses `text` from `at`: digits, then (when the field has a point) "." and exactly d digits.
// Returns the digits without the point, or nothing (an empty string) when the form is wrong.
std::string fieldDigits(const std::string& text, std::size_t at, const PictureParts& parts,
                        std::size_t& integerCount) {
  std::size_t position = at;
  while (position < text.size() && isDigit(text[position])) {
    ++position;
  }
  integerCount = position - at;
  std::string digits = text.substr(at, integerCount);
  if (parts.hasPoint) {
    if (position >= text.size() || text[position] != '.') {
      return "";
    }
    ++position;
    const std::size_t decimalsStart = position;
    while (position < text.size() && isDigit(text[position])) {
      ++position;
    }
    if (position - decimalsStart != static_cast<std::size_t>(parts.d)) {
      return "";
    }
    digits += text.substr(decimalsStart, static_cast<std::size_t>(parts.d));
  }
  if (position != text.size() || integerCount == 0) {
    return "";
  }
  return digits;
}

// digits * 10^power, in extended precision.
long double valueOf(const std::string& digits, int power) {
  return std::strtold(digits.c_str(), nullptr) * std::pow(10.0L, static_cast<long double>(power));
}

void checkFixed(const std::string& field, bool widened, double value, const PictureParts& parts,
                const std::string& context) {
  std::size_t at = widened ? 1 : 0;
  while (!widened && at < field.size() && field[at] == ' ') {
    ++at;
  }
  const bool negative = at < field.size() && field[at] == '-';
  at += negative ? 1 : 0;
  std::size_t integerCount = 0;
  const std::string digits = fieldDigits(field, at, parts, integerCount);
  require(!digits.empty(), context + ": the field is not blanks, sign, digits and point");
  require(negative == (value < 0), context + ": the sign does not match the value");
  require(integerCount == 1 || digits[0] != '0', context + ": a leading zero before digits");
  const int used = static_cast<int>(integerCount) + (negative ? 1 : 0);
  if (widened) {
    require(used > parts.n &&
                field.size() == static_cast<std::size_t>(fieldWidth(parts) + 1 + used - parts.n),
            context + ": widened by \"%\" although the number fits or by the wrong width");
  }
  const long double shown = valueOf(digits, -parts.d);
  const long double magnitude = std::fabs(static_cast<long double>(value));
  const long double halfUnit = 0.5L * std::pow(10.0L, static_cast<long double>(-parts.d));
  // The 16-digit string the field is rounded from may lie up to half a unit of its 16th digit
  // away from the value.
  require(std::fabs(shown - magnitude) <= halfUnit * (1 + 1e-12L) + magnitude * 1e-15L,
          context + ": the digits do not stand for the value");
}

void checkExponential(const std::string& field, double value, NumberKind kind,
                      const PictureParts& parts, const std::string& context) {
  const int m = parts.n - 1;
  require(field[1] == (value < 0 ? '-' : ' '), context + ": the sign position is wrong");
  std::size_t integerCount = 0;
  const std::size_t letter = field.size() - 4;
  const std::string digits = fieldDigits(field.substr(0, letter), 2, parts, integerCount);
  require(!digits.empty() && static_cast<int>(integerCount) == m && digits[0] != '0',
          context + ": the mantissa is not " + std::to_string(m) + " digits and the decimals");
  require(field[letter] == (kind == NumberKind::Single ? 'E' : 'D'),
          context + ": the exponent letter does not match the precision");
  require(field[letter + 1] == '+', context + ": the exponent sign is not \"+\"");
  const char tens = field[letter + 2];
  const char units = field[letter + 3];
  require((isDigit(tens) || tens == '%') && isDigit(units), context + ": the exponent digits");

  const long double mantissa = valueOf(digits, -parts.d);
  const long double magnitude = std::fabs(static_cast<long double>(value));
  const long double exponent = std::round(std::log10(magnitude) - std::log10(mantissa));
  const int x = static_cast<int>(exponent);
  if (tens == '%') {
    require(x >= 100 && x % 10 == units - '0',
            context + ": \"%\" stands in the exponent of " + std::to_string(x));
  } else {
    require(x == (tens - '0') * 10 + (units - '0') && x >= 5,
            context + ": the exponent does not match the value");
  }
  const long double shown = mantissa * std::pow(10.0L, exponent);
  const long double relativeHalfUnit =
      0.5L * std::pow(10.0L, static_cast<long double>(1 - m - parts.d));
  require(std::fabs(shown - magnitude) <= magnitude * (relativeHalfUnit * (1 + 1e-9L) + 1e-15L),
          context + ": the mantissa does not stand for the value");
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const PictureInUse& use = kPicturesInUse[(options & 0x1F) % kPicturesInUse.size()];
  NumberKind kind = use.kind;
  if ((options & 0x20) != 0) {
    kind = kind == NumberKind::Single ? NumberKind::Double : NumberKind::Single;
  }

  double value = 0;
  if ((options & 0x80) != 0) {
    const std::string text = takeRest(cursor);
    value = kind == NumberKind::Single ? std::strtof(text.c_str(), nullptr)
                                       : std::strtod(text.c_str(), nullptr);
  } else if (kind == NumberKind::Single) {
    std::uint8_t bytes[4] = {takeByte(cursor), takeByte(cursor), takeByte(cursor),
                             takeByte(cursor)};
    float single = 0;
    std::memcpy(&single, bytes, sizeof single);
    value = single;
  } else {
    std::uint8_t bytes[8];
    for (std::uint8_t& byte : bytes) {
      byte = takeByte(cursor);
    }
    std::memcpy(&value, bytes, sizeof value);
  }

  const std::string text = formatPicture(use.picture, value, kind);
  char shownValue[64];
  std::snprintf(shownValue, sizeof shownValue, "%.17g", value);
  const std::string context = "\"" + std::string(use.picture) + "\" with " + shownValue +
                              (kind == NumberKind::Single ? " (single)" : " (double)") +
                              " gave \"" + text + "\"";

  const PictureParts parts = partsOf(use.picture);
  require(text.size() >= parts.prefix.size() + parts.suffix.size() &&
              text.starts_with(parts.prefix) && text.ends_with(parts.suffix),
          context + ": the prefix or suffix changed");
  if (!std::isfinite(value)) {
    return 0;
  }
  const std::string expected = reference::referenceText(use.picture, value, kind);
  require(text == expected, context + ", the reference gives \"" + expected + "\"");
  const std::string field =
      text.substr(parts.prefix.size(), text.size() - parts.prefix.size() - parts.suffix.size());
  const std::size_t width = static_cast<std::size_t>(fieldWidth(parts));
  // The "%" forms: the whole number 2 to 5 wider (1 to 4 positions too many, and the mark), or
  // the exponential form, always 5 wider.
  const bool exponential = field.find_first_of("ED") != std::string::npos;
  if (field.size() == width) {
    checkFixed(field, false, value, parts, context);
  } else if (field[0] == '%' && !exponential && field.size() >= width + 2 &&
             field.size() <= width + 5) {
    checkFixed(field, true, value, parts, context);
  } else if (field[0] == '%' && exponential && field.size() == width + 5) {
    checkExponential(field, value, kind, parts, context);
  } else {
    failProperty(context + ": the field is neither the picture's width nor a \"%\" form");
  }
  return 0;
}
