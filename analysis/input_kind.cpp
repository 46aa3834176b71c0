/*
 * Tells an input's kind by tests tried in turn, the first match winning, so their order settles
 * inputs that fit several.
 */
#include "analysis/input_kind.hpp"

#include "analysis/json_reader.hpp"
#include "analysis/sweep_input.hpp"
#include "core/path.hpp"
#include "formats/text.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {

bool isMeasurementFile(std::string_view path) {
  return lowered(baseName(path)) == kMeasurementFileName;
}

bool kindByName(std::string_view path) {
  return path != "-" && isMeasurementFile(path);
}

InputKind inputKind(std::string_view path, std::string_view start, bool allSweeps) {
  if (kindByName(path)) {
    return InputKind::MeasurementFile;
  }
  // Stands before the JSON test, so "a.json" or a leading '{' still gives Sweep when allSweeps is
  // set.
  if (allSweeps) {
    return InputKind::Sweep;
  }
  if (looksLikeJson(path, start)) {
    return InputKind::Json;
  }
  if (looksLikeSweep(path, start)) {
    return InputKind::Sweep;
  }
  return InputKind::Readings;
}

}  // namespace pizora
