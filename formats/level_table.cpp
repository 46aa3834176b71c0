#include "formats/level_table.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "formats/csv_reader.hpp"
#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {

namespace {

// A level table's fields lose their quotes with their blanks.
std::string_view trimmedField(std::string_view text) {
  return trimmed(text, kBlanksAndQuotes);
}

// The CSV reader's hold of the line being split, used again from line to line.
struct CsvSplit {
  CsvReader reader;
  CsvRecord record;
};

// The fields the CSV reader split a line into, without blanks and quotes around them; a
// separator at the line's end adds no field.
std::vector<std::string_view> splitFields(const CsvSplit& split) {
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < split.record.count; ++i) {
    fields.push_back(trimmedField(split.record.fields[i]));
  }
  while (!fields.empty() && fields.back().empty()) {
    fields.pop_back();
  }
  return fields;
}

// The words of a blank-separated line; "Frequency (MHz)" split at its blank joins its title
// again.
std::vector<std::string_view> blankFieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (const std::string_view word : wordsOf(line)) {
    if ((word.front() == '(' || word.front() == '[') && !fields.empty()) {
      const char* from = fields.back().data();
      fields.back() =
          std::string_view(from, static_cast<std::size_t>(word.data() + word.size() - from));
    } else {
      fields.push_back(word);
    }
  }
  return fields;
}

// A row's fields: at blanks (' '), or as the CSV reader splits it at `separator`; the problem
// of its quoting.
Result<std::vector<std::string_view>> fieldsOf(std::string_view line, char separator,
                                               CsvSplit& split) {
  if (separator == ' ') {
    return blankFieldsOf(line);
  }
  const Result<char> read = splitCsvLine(line, separator, split.reader, split.record);
  if (!read) {
    return tl::unexpected<Problem>(read.error());
  }
  return splitFields(split);
}

// A blank-separated header's titles. Where two or more blanks stand between its titles, as in an
// aligned table ("Freq [Hz]  Insertion Loss [dB]"), a single blank is part of a title, and a
// title also ends where its unit's bracket closes ("Frequency (Hz) Level (dBm)"). Else every
// word is a title of its own, with its unit.
std::vector<std::string_view> headerFieldsOf(std::string_view line) {
  if (line.find("  ") == std::string_view::npos) {
    return blankFieldsOf(line);
  }
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) {
      ++i;
    }
    const std::size_t begin = i;
    std::size_t end = i;
    while (i < line.size()) {
      if (isBlank(line[i])) {
        // A single blank between two words of one title.
        if (i + 1 < line.size() && !isBlank(line[i + 1]) &&
            !(line[i - 1] == ')' || line[i - 1] == ']')) {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      end = i;
    }
    if (end > begin) {
      fields.push_back(line.substr(begin, end - begin));
    }
  }
  return fields;
}

struct Title {
  std::string name;  // lower case, without the unit
  std::string unit;  // lower case, without brackets; empty when none
};

Title titleOf(std::string_view field) {
  Title title;
  const std::size_t open = field.find_first_of("([");
  if (open == std::string_view::npos) {
    title.name = lowered(trimmedField(field));
    return title;
  }
  title.name = lowered(trimmedField(field.substr(0, open)));
  std::string_view unit = field.substr(open + 1);
  const std::size_t close = unit.find_first_of(")]");
  title.unit = lowered(trimmedField(unit.substr(0, close)));
  return title;
}

struct Layout {
  std::size_t frequency = 0;
  std::size_t level = 0;
  int power = 0;  // the frequency unit against kHz
  LevelKind kind = LevelKind::S21;
  char separator = ',';
};

bool isFrequencyTitle(const Title& title) {
  return title.name.rfind("freq", 0) == 0;
}

// The frequency column's unit against kHz, or why it has none the reader knows.
Result<int> frequencyPower(const Title& title, std::string_view field) {
  if (const std::optional<int> power = frequencyUnitPower(title.unit)) {
    return *power;
  }
  return problem(
      "column " + quoted(field) +
      (title.unit.empty() ? " names no unit" : " has the unknown unit " + quoted(title.unit)) +
      ": write Frequency (Hz), (kHz), (MHz) or (GHz)");
}

// What a column holds by its title: no level (none), the kind of level, or why its unit is no
// level's.
std::optional<Result<LevelKind>> levelOf(const Title& title, std::string_view field) {
  const std::string& name = title.name;
  const auto holds = [&name](std::string_view word) { return name.find(word) != name.npos; };
  const bool loss = holds("loss") || name == "il";
  const bool s21 = holds("s21");
  const bool generic = holds("level") || holds("power") || holds("trace") || holds("magnitude") ||
                       holds("amplitude") || holds("gain") || holds("transmission");
  if (!loss && !s21 && !generic) {
    return std::nullopt;
  }
  if (title.unit == "dbm") {
    return LevelKind::Absolute;
  }
  if (title.unit == "db" || (title.unit.empty() && (s21 || loss))) {
    return loss ? LevelKind::Loss : LevelKind::S21;
  }
  return problem("column " + quoted(field) +
                 (title.unit.empty() ? " names no unit" : " has the unit " + quoted(title.unit)) +
                 ": a level is read in dB (S21, insertion loss) or dBm");
}

// Reads a header; false with `lacking` empty when the line is no header at all, or with
// `lacking` saying what a header that names a frequency column lacks.
bool readLayout(std::string_view line, CsvSplit& split, Layout& layout, std::string& lacking) {
  lacking.clear();
  // The separator as the CSV reader guesses a header's; blanks where it finds none. A line whose
  // quoting the CSV reader refuses is no header.
  const Result<char> guessed = splitCsvLine(line, 0, split.reader, split.record);
  if (!guessed) {
    return false;
  }
  layout.separator = *guessed != 0 ? *guessed : ' ';
  const std::vector<std::string_view> fields =
      layout.separator == ' ' ? headerFieldsOf(line) : splitFields(split);
  bool frequency = false;
  bool level = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Title title = titleOf(fields[i]);
    if (!frequency && isFrequencyTitle(title)) {
      const Result<int> power = frequencyPower(title, fields[i]);
      if (!power) {
        lacking = power.error().message;
        return false;
      }
      frequency = true;
      layout.frequency = i;
      layout.power = *power;
      continue;
    }
    const std::optional<Result<LevelKind>> kind = level ? std::nullopt : levelOf(title, fields[i]);
    if (!kind) {
      continue;
    }
    if (!*kind) {
      lacking = kind->error().message;
      return false;
    }
    level = true;
    layout.level = i;
    layout.kind = **kind;
  }
  if (frequency && !level) {
    lacking =
        "no level column beside the frequency: name it S21 (dB), Insertion loss (dB) or "
        "Level (dBm)";
  }
  return frequency && level;
}

std::string_view withoutTrailingBlanks(std::string_view line) {
  return trimmed(line, "", kLineBlanks);
}

bool isComment(std::string_view line) {
  const std::string_view text = trimmedField(line);
  return text.empty() || text.front() == '#' || text.front() == '!' || text.front() == '%' ||
         text.front() == ';';
}

tl::unexpected<Problem> fail(int line, std::string message) {
  return problem(std::move(message), {}, static_cast<std::size_t>(line));
}

// The next line that is no comment, without the blanks after it; false at the end.
Result<bool> nextTableLine(LineReader& lines, std::string_view& line) {
  for (;;) {
    const Result<bool> got = lines.next(line);
    if (!got || !*got) {
      return got;
    }
    line = withoutTrailingBlanks(line);
    if (!isComment(line)) {
      return true;
    }
  }
}

const char* const kNoHeader =
    "no header naming a frequency column with its unit and a level column, as Frequency "
    "(MHz),S21 (dB)";

// What is found up to a level table's header: its layout, or a header that lacks a part (with
// its line), or neither before the end.
struct HeaderSearch {
  std::optional<Layout> layout;
  std::optional<Problem> lacking;
};

// Reads up to the header; the problem of lines that cannot be read. Lines before it that are no
// header (an instrument's settings) are passed over.
Result<HeaderSearch> findHeader(LineReader& lines) {
  CsvSplit split;
  std::string_view line;
  for (;;) {
    const Result<bool> got = nextTableLine(lines, line);
    if (!got) {
      return tl::unexpected<Problem>(got.error());
    }
    if (!*got) {
      return HeaderSearch{};
    }
    Layout layout;
    std::string lacking;
    if (readLayout(line, split, layout, lacking)) {
      return HeaderSearch{layout, std::nullopt};
    }
    if (!lacking.empty()) {
      return HeaderSearch{std::nullopt, fail(lines.number(), lacking).value()};
    }
  }
}

Result<void> readRows(LineReader& lines, const Layout& layout, int headerLine, Sweep& sweep) {
  const DecimalMark mark = layout.separator == ';' ? DecimalMark::PointOrComma : DecimalMark::Point;
  const std::size_t needed = std::max(layout.frequency, layout.level) + 1;
  CsvSplit csv;
  std::string_view line;
  for (;;) {
    const Result<bool> got = nextTableLine(lines, line);
    if (!got) {
      return tl::unexpected<Problem>(got.error());
    }
    if (!*got) {
      break;
    }
    const int number = lines.number();
    const Result<std::vector<std::string_view>> split = fieldsOf(line, layout.separator, csv);
    if (!split) {
      return fail(number, split.error().message);
    }
    const std::vector<std::string_view>& fields = *split;
    if (fields.size() < needed) {
      return fail(number, "has " + std::to_string(fields.size()) + " fields, the header " +
                              std::to_string(needed) + " or more");
    }
    const StrictNumber frequency =
        readStrictNumber(fields[layout.frequency], NumberKind::Double, mark, layout.power);
    if (!frequency.ok) {
      return fail(number, "frequency " + quoted(fields[layout.frequency]) + " " + frequency.reason);
    }
    const StrictNumber level = readStrictNumber(fields[layout.level], NumberKind::Double, mark);
    if (!level.ok) {
      return fail(number, "level " + quoted(fields[layout.level]) + " " + level.reason);
    }
    if (!sweep.kHz.empty() && frequency.value <= sweep.kHz.back()) {
      return fail(number, "the frequencies do not rise");
    }
    if (sweep.kHz.size() == kMostSweepPoints) {
      return fail(0, "holds more than " + std::to_string(kMostSweepPoints) +
                         " points: a crystal's sweep needs a few thousand; save fewer");
    }
    sweep.kHz.push_back(frequency.value);
    sweep.dB.push_back(layout.kind == LevelKind::Loss ? -level.value : level.value);
  }
  if (sweep.kHz.empty()) {
    return fail(headerLine, "no rows after the header");
  }
  return {};
}

}  // namespace

bool looksLikeLevelTable(std::string_view text) {
  TextChunks source(text);
  LineReader lines(source);
  const Result<HeaderSearch> search = findHeader(lines);
  // A header that lacks a part is still a level table's, to be refused with what it lacks.
  return search && (search->layout || search->lacking);
}

Result<LevelTable> readLevelTable(LineReader& lines) {
  const Result<HeaderSearch> search = findHeader(lines);
  if (!search) {
    return tl::unexpected<Problem>(search.error());
  }
  if (search->lacking) {
    return tl::unexpected<Problem>(*search->lacking);
  }
  if (!search->layout) {
    return fail(0, kNoHeader);
  }
  LevelTable table;
  table.kind = search->layout->kind;
  if (Result<void> rows = readRows(lines, *search->layout, lines.number(), table.sweep); !rows) {
    return tl::unexpected<Problem>(rows.error());
  }
  return table;
}

Result<LevelTable> readLevelTable(std::string_view text) {
  TextChunks source(text);
  LineReader lines(source);
  return readLevelTable(lines);
}

Result<void> applyReference(Sweep& sweep, std::optional<double> throughDbm, const Sweep* through) {
  sweep.hasPhase = false;
  sweep.s21.clear();
  if (throughDbm) {
    for (double& level : sweep.dB) {
      level -= *throughDbm;
    }
    return {};
  }
  if (through == nullptr || through->kHz.empty()) {
    return fail(0,
                "holds an absolute level in dBm: give the through level with --reference FILE or "
                "--reference DBM");
  }
  const std::vector<double>& f = through->kHz;
  if (sweep.kHz.front() < f.front() || sweep.kHz.back() > f.back()) {
    return fail(0, "the reference " + through->label + " does not cover the sweep's span");
  }
  std::size_t j = 0;
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    const double x = sweep.kHz[i];
    while (j + 2 < f.size() && f[j + 1] < x) {
      ++j;
    }
    double level = through->dB[j];
    if (j + 1 < f.size()) {
      const double t = (x - f[j]) / (f[j + 1] - f[j]);
      level = through->dB[j] + std::clamp(t, 0.0, 1.0) * (through->dB[j + 1] - through->dB[j]);
    }
    sweep.dB[i] -= level;
  }
  return {};
}

}  // namespace pizora
