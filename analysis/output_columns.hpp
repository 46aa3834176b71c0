// The columns the tool solves and writes after the readings and the carried columns, in their
// order: one table for the CSV titles and the JSON keys, which the readers also take to know
// the tool's own output when it comes back as an input and to leave what is solved again.
#pragma once

#include <string_view>

namespace pizora {

enum class SolvedField { dF, Rs, XL, Cs, Ls, Q, Xp, Co, B, k, fL, RL, Set, Warnings };

struct SolvedColumn {
  SolvedField field;
  std::string_view csvTitle;
  std::string_view jsonKey;
};

inline constexpr SolvedColumn kSolvedColumns[] = {
    {SolvedField::dF, "dF [kHz]", "dF_kHz"}, {SolvedField::Rs, "Rs [ohm]", "Rs_ohm"},
    {SolvedField::XL, "XL [ohm]", "XL_ohm"}, {SolvedField::Cs, "Cs [pF]", "Cs_pF"},
    {SolvedField::Ls, "Ls [mH]", "Ls_mH"},   {SolvedField::Q, "Q", "Q"},
    {SolvedField::Xp, "Xp [ohm]", "Xp_ohm"}, {SolvedField::Co, "Co [pF]", "Co_pF"},
    {SolvedField::B, "B [kHz]", "B_kHz"},    {SolvedField::k, "k", "k"},
    {SolvedField::fL, "fL [kHz]", "fL_kHz"}, {SolvedField::RL, "RL [ohm]", "RL_ohm"},
    {SolvedField::Set, "set", "set"},        {SolvedField::Warnings, "warnings", "warnings"},
};

// A measured Co, an input, under a title of its own: the solved Co takes "Co [pF]", which a
// readings file uses for a measured one.
inline constexpr std::string_view kMeasuredCoTitle = "Co measured [pF]";
inline constexpr std::string_view kMeasuredCoKey = "Co_measured_pF";

// The carried columns a sweep's crystal fills: its file name, points and span. The CSV holds
// them as text ("1601 + 201" for a pair); the JSON as a sweep's own values: "sweep", "points"
// (a number) and "span_kHz" (two numbers), a pair's wide sweep as "wide_sweep", "wide_points"
// and "wide_span_kHz".
inline constexpr const char* kSweepTitles[] = {"sweep", "points", "span [kHz]"};
inline constexpr const char* kSweepKeys[] = {"sweep", "points", "span_kHz"};
inline constexpr const char* kWideSweepKeys[] = {"wide_sweep", "wide_points", "wide_span_kHz"};
// Between the two sweeps of a pair in the carried text.
inline constexpr std::string_view kPairJoin = " + ";
// Between the two ends of a span in the carried text.
inline constexpr std::string_view kSpanJoin = " to ";

}  // namespace pizora
