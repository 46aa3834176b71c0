// The SPICE library: one two-pin subcircuit per crystal (Rs, Ls and Cs in series between the
// pins, Co across them), its name made safe for SPICE and unique, the readings in a comment.
// The values are the stored ones, their shortest text moved to SI units by the decimal point
// alone, so the simulator reads the very model the tool solved.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "calc/circuit.hpp"
#include "numbers/number_kind.hpp"

namespace pizora::batch {

// The value's shortest text times 10^powerOfTen, written with an exponent ("3.5023946e-14").
std::string spiceNumber(double value, NumberKind kind, int powerOfTen);

// The model exactly as the library writes it: each value the double nearest its text.
CrystalModel spiceModel(const EquivalentCircuit& circuit);

// SPICE names are case-insensitive, so uniqueness is kept in lower case.
struct SpiceNames {
  std::set<std::string> used;
};

// Letters, digits and "_" only, starting with a letter ("X" put in front otherwise), and a
// suffix "_2", "_3" ... where the name is taken already.
std::string spiceName(std::string_view name, SpiceNames& names);

std::string spiceLibraryHeader();

// Appends one subcircuit named `subcircuit`, with the readings and the solution in comments.
void appendSubcircuit(std::string& out, const std::string& subcircuit, const Readings& readings,
                      const Solution& solution);

}  // namespace pizora::batch
