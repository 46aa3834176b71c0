// The measurement file "pizora1.dat": file numbers, reading values with the lenient rules of the
// file, the number text form of each value written, and the faults of every file operation.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "calc/number_kind.hpp"
#include "platform/files.hpp"

namespace pizora {

inline constexpr std::string_view kMeasurementFileName = "pizora1.dat";

// The table of open files (numbers 1 to 255). Defined in measurement_file.cpp's header section
// below by the storage layer.
struct FileTable;

struct NumberValue {
  double value = 0;
  NumberKind kind = NumberKind::Double;
};

// The text form of a value in the file: 7 significant digits for a single, 15 for a double.
std::string numberText(double value, NumberKind kind);

}  // namespace pizora
