/*
 * Builds the netlist as one string, from top to bottom: the usage comments, a model for each
 * crystal, then the filter that calls those models. The ladder is a chain of nodes between two end
 * nodes, which are the pins themselves or, with matching, inner nodes joined to the pins by the
 * matching elements. Model names are settled in the first crystal loop and looked up by index in
 * the second, so both must follow the same crystal order.
 */
#include "filter/spice.hpp"

#include <numbers>
#include <set>

#include "numbers/strict_numbers.hpp"

namespace pizora::filter {

namespace {

std::string number(double value) {
  return shortestText(value, NumberKind::Double);
}

// A name SPICE takes: letters, digits and underscores, starting with a letter, unique without
// regard to case among those given so far.
std::string safeName(const std::string& name, std::set<std::string>& used) {
  std::string base;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Works byte by byte, so a character of several bytes in UTF-8 becomes several underscores.
    base += letter || digit ? c : '_';
  }
  // A name such as "4.9 MHz" has become "4_9_MHz" by now and leaves as "X4_9_MHz"; an empty one
  // becomes "X".
  if (base.empty() || !((base[0] >= 'a' && base[0] <= 'z') || (base[0] >= 'A' && base[0] <= 'Z'))) {
    base.insert(0, "X");
  }
  std::string candidate = base;
  for (int suffix = 2;; ++suffix) {
    std::string key;
    for (const char c : candidate) {
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The insertion both tests the lower-case key and reserves it, while the returned name keeps
    // its case: after "Q1", a crystal "q1" becomes "q1_2".
    if (used.insert(key).second) {
      return candidate;
    }
    candidate = base + "_" + std::to_string(suffix);
  }
}

void lNetworkLines(std::string& out, const LNetwork& network, const Matching& matching,
                   const std::string& system, const std::string& filter, const std::string& tag) {
  const double w0 = 2 * std::numbers::pi * matching.f0;
  // The inductor's loss as a series resistance at the centre.
  const std::string capacitorNode = network.shuntAtFilter ? filter : system;
  // The node l<tag> lies between the inductor and its loss resistor, and the tag keeps the two
  // ends' elements and nodes apart. The resistor is fixed, so it matches inductorQ at f0 alone: 1
  // uH at 10 MHz with a Q of 100 gives 0.628 ohm.
  out += "L" + tag + " " + system + " l" + tag + " " + number(network.L) + "\n";
  out += "RL" + tag + " l" + tag + " " + filter + " " +
         number(w0 * network.L / matching.inductorQ) + "\n";
  out += "C" + tag + " " + capacitorNode + " gnd " + number(network.C) + "\n";
}

// An ideal transformer of `turns` (filter side to system side) from a controlled source pair:
// V(filter) = turns V(system), and the system side draws turns times the current the filter side
// gives (which flows up through the 0 V source, hence the minus).
void transformerLines(std::string& out, double turns, const std::string& system,
                      const std::string& filter, const std::string& tag) {
  // Power is the same on both sides: with turns = 2, 1 V at the system gives 2 V at the filter,
  // and 1 A drawn there takes 2 A from the system.
  out += "E" + tag + " " + filter + " s" + tag + " " + system + " gnd " + number(turns) + "\n";
  // Adds no voltage; it is there because a current-controlled source senses its current through a
  // voltage source.
  out += "V" + tag + " s" + tag + " gnd 0\n";
  out += "F" + tag + " " + system + " gnd V" + tag + " " + number(-turns) + "\n";
}

}  // namespace

std::string spiceNetlist(const Ladder& ladder, const Matching& matching, const std::string& name,
                         const std::string& title) {
  // The title must be a single line, or what follows its line break would be read as netlist.
  std::string out = "* " + title + "\n";
  // Without matching the terminations are the ladder's own R1 and R2, which can differ; the root
  // in the loss formula allows for that. With RS = 50 and RL = 200, full power transfer gives 1 V
  // at the output, and 2 * 1 * sqrt(0.25) = 1 is 0 dB.
  out += "* The filter is the subcircuit " + name +
         " with pins input, output, ground. Drive it from and load it\n"
         "* with the system impedance (" +
         number(matching.kind == MatchingKind::None ? ladder.R1 : matching.systemOhms) +
         " ohm), for example:\n"
         "*   .include THIS_FILE\n"
         "*   V1 src 0 AC 1\n"
         "*   RS src in " +
         number(matching.kind == MatchingKind::None ? ladder.R1 : matching.systemOhms) +
         "\n"
         "*   X1 in out 0 " +
         name +
         "\n"
         "*   RL out 0 " +
         number(matching.kind == MatchingKind::None ? ladder.R2 : matching.systemOhms) +
         "\n"
         "*   .ac lin 2001 FSTART FSTOP\n"
         "* and the loss is -20 log10(2 |V(out)| sqrt(RS / RL)).\n";
  std::set<std::string> used{name};
  std::vector<std::string> models;
  for (const Crystal& c : ladder.crystals) {
    const std::string model = safeName(c.name, used);
    models.push_back(model);
    out += ".subckt " + model + " 1 2\n";
    out += "Rs 1 a " + number(c.Rs) + "\n";
    out += "Ls a b " + number(c.Ls) + "\n";
    out += "Cs b 2 " + number(motionalCs(c)) + "\n";
    out += "Co 1 2 " + number(c.Co) + "\n";
    out += ".ends " + model + "\n";
  }
  out += ".subckt " + name + " input output gnd\n";
  std::string first = "input";
  std::string last = "output";
  if (matching.kind == MatchingKind::LNetwork) {
    first = "fin";
    last = "fout";
    lNetworkLines(out, matching.input, matching, "input", first, "in");
    // The pin is again the system side, so the output network mirrors the input one.
    lNetworkLines(out, matching.output, matching, "output", last, "out");
  } else if (matching.kind == MatchingKind::Transformer) {
    first = "fin";
    last = "fout";
    transformerLines(out, matching.turnsIn, "input", first, "in");
    transformerLines(out, matching.turnsOut, "output", last, "out");
  }
  // For three crystals the nodes run first, n1, n2, last. seriesC needs an entry for each crystal,
  // couplingC one fewer.
  const std::size_t n = ladder.crystals.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string from = i == 0 ? first : "n" + std::to_string(i);
    const std::string to = i + 1 == n ? last : "n" + std::to_string(i + 1);
    const std::string pos = std::to_string(i + 1);
    // Zero means that no capacitor is fitted; written out as 0 F in series it would block the
    // signal instead.
    if (ladder.seriesC[i] != 0) {
      out += "CT" + pos + " " + from + " t" + pos + " " + number(ladder.seriesC[i]) + "\n";
      out += "X" + pos + " t" + pos + " " + to + " " + models[i] + "\n";
    } else {
      out += "X" + pos + " " + from + " " + to + " " + models[i] + "\n";
    }
    // Coupling capacitors hang only on the nodes between crystals, so the last crystal has none
    // after it.
    if (i + 1 < n) {
      out += "CK" + pos + " " + to + " gnd " + number(ladder.couplingC[i]) + "\n";
    }
  }
  out += ".ends " + name + "\n";
  return out;
}

}  // namespace pizora::filter
