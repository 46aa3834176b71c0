// The tool's own JSON output read again as readings: {"crystals": [...]}, each crystal's keys
// taken as a readings file's columns (its readings, the measured Co, the carried columns under
// "columns", a sweep's name, points and span), its solved values left to be solved again. The
// numbers keep the text they were written with, so Pizora's conversion reads each back to the
// stored value, as it reads a readings file's field. The file is read whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/readings.hpp"

namespace pizora {

// The crystals as a readings file would hold them: a header of titles ("f1 [kHz]", a carried
// column's own) and a row of field texts per crystal in the titles' order, empty where the
// crystal has no such key or null.
struct JsonReadings {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  // Each crystal's solution as the JSON gave it (fr_kHz, method, the uncertainties, set), which
  // the header leaves out with every solved key.
  std::vector<EarlierSolution> earlier;
};

// Whether a file is JSON: named .json, or its first byte past blanks and a byte order mark is
// "{".
bool looksLikeJson(std::string_view path, std::string_view start);

// False with `error` saying where and what is wrong: no JSON, no "crystals" list, a crystal
// that is no object, a key whose value does not fit it.
bool readJsonReadings(std::string_view text, JsonReadings& readings, std::string& error);

}  // namespace pizora
