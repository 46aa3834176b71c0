// What each input of a program that takes crystals is, decided in one place from its name and
// the start of what it holds, before any reader sees it: the batch tool and every program after
// it take crystals the same way.
#pragma once

#include <cstddef>
#include <string_view>

namespace pizora {

enum class InputKind {
  Readings,         // a readings file: CSV with a header naming its columns
  MeasurementFile,  // the interactive program's pizora1.dat: one crystal
  Json,             // the batch tool's own JSON output read back
  Sweep,            // a Touchstone file or a level table: one crystal's sweep
};

// How much of an input's start is looked at to tell its kind.
inline constexpr std::size_t kKindRecognitionSize = 64 * 1024;

// Whether the path names a measurement file of the interactive program: pizora1.dat in any
// letter case, in any directory.
bool isMeasurementFile(std::string_view path);

// Whether the name alone tells the input's kind, so nothing of it is read to tell: a measurement
// file. Standard input ("-") is never one.
bool kindByName(std::string_view path);

// The kind of the input `path` ("-" for standard input) whose first bytes are `start` (at most
// kKindRecognitionSize of them; for kindByName inputs, none). With `allSweeps` (--sweep) every
// input but a measurement file is a sweep; else JSON by its extension or a '{' first, a sweep by
// its extension or content, and readings otherwise.
InputKind inputKind(std::string_view path, std::string_view start, bool allSweeps);

}  // namespace pizora
