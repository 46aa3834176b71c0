// The SPICE netlist of a designed filter: each crystal a subcircuit of its four elements (Rs, Ls
// and Cs in series between its pins, Co across them), then the whole filter as one subcircuit
// with three pins, input, output and ground, to be driven from and loaded by the system
// impedance: the matching and the ladder inside. Every value is the shortest text that reads
// back to it.
#pragma once

#include <string>

#include "filter/ladder.hpp"

namespace pizora::filter {

// `title` goes into the first comment; `name` is the filter's subcircuit.
std::string spiceNetlist(const Ladder& ladder, const Matching& matching, const std::string& name,
                         const std::string& title);

}  // namespace pizora::filter
