#include "analysis/json_reader.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "analysis/output_columns.hpp"
#include "core/path.hpp"
#include "formats/text.hpp"

namespace pizora {

namespace {

// A JSON value with its numbers as the text they were written with.
struct Node {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string key;   // within an object
  std::string text;  // a number's text, a string's value, "true" or "false"
  std::vector<Node> children;
};

// The column of the tool's output with this JSON key, solved or not; null for none.
const OutputColumn* outputColumn(std::string_view key, bool solved) {
  const auto column =
      std::find_if(std::begin(kOutputColumns), std::end(kOutputColumns),
                   [&](const OutputColumn& c) { return c.solved == solved && c.jsonKey == key; });
  return column != std::end(kOutputColumns) ? column : nullptr;
}

// A plain value's field text; false for an array or object.
bool scalarText(const Node& node, std::string& text) {
  switch (node.kind) {
    case Node::Kind::Null:
      text.clear();
      return true;
    case Node::Kind::Boolean:
    case Node::Kind::Number:
    case Node::Kind::String:
      text = node.text;
      return true;
    default:
      return false;
  }
}

// A span as the carried text: "LOW to HIGH" from two numbers.
bool spanText(const Node& node, std::string& text) {
  if (node.kind != Node::Kind::Array) {
    return scalarText(node, text);
  }
  if (node.children.size() != 2 || node.children[0].kind != Node::Kind::Number ||
      node.children[1].kind != Node::Kind::Number) {
    return false;
  }
  text = node.children[0].text + std::string(kSpanJoin) + node.children[1].text;
  return true;
}

// One crystal's fields by title, in the order met.
struct Fields {
  std::vector<std::pair<std::string, std::string>> byTitle;
  EarlierSolution earlier;
  void put(std::string title, std::string text) {
    byTitle.emplace_back(std::move(title), std::move(text));
  }
};

bool readCrystal(const Node& crystal, std::size_t number, Fields& fields, std::string& error) {
  const std::string where = "crystal " + std::to_string(number) + ": ";
  if (crystal.kind != Node::Kind::Object) {
    error = where + "not an object";
    return false;
  }
  // A sweep's values and a pair's wide sweep's, joined again as the carried text.
  std::string sweep[2][3];
  bool sweepSeen = false;
  for (const Node& member : crystal.children) {
    const std::string& key = member.key;
    std::string text;
    if (const OutputColumn* solved = outputColumn(key, true); solved != nullptr) {
      const std::optional<EarlierField> field = earlierField(solved->csvTitle);
      if (field && member.kind != Node::Kind::Boolean && scalarText(member, text)) {
        takeEarlier(*field, text, fields.earlier);
      }
      continue;
    }
    if (key == "columns") {
      if (member.kind != Node::Kind::Object) {
        error = where + "\"columns\" is not an object";
        return false;
      }
      for (const Node& column : member.children) {
        if (!scalarText(column, text)) {
          error = where + "column \"" + column.key + "\" is not a plain value";
          return false;
        }
        fields.put(column.key, text);
      }
      continue;
    }
    bool sweepKey = false;
    for (std::size_t side = 0; side < 2; ++side) {
      for (std::size_t j = 0; j < 3; ++j) {
        if (key != (side == 0 ? kSweepKeys[j] : kWideSweepKeys[j])) {
          continue;
        }
        sweepKey = true;
        if (!(j == 2 ? spanText(member, text) : scalarText(member, text))) {
          error = where + "\"" + key + "\" is not " + (j == 2 ? "two numbers" : "a plain value");
          return false;
        }
        sweep[side][j] = text;
        sweepSeen = true;
      }
    }
    if (sweepKey) {
      continue;
    }
    if (!scalarText(member, text)) {
      error = where + "\"" + key + "\" is not a plain value";
      return false;
    }
    // A reading's key stands for its title in a readings file; any other key is a column of its
    // own, as in a readings file ("fs [MHz]" too).
    const OutputColumn* reading = outputColumn(key, false);
    fields.put(std::string(reading != nullptr ? reading->csvTitle : key), text);
  }
  if (sweepSeen) {
    for (std::size_t j = 0; j < 3; ++j) {
      std::string text = sweep[0][j];
      if (!sweep[1][j].empty()) {
        text += std::string(kPairJoin) + sweep[1][j];
      }
      fields.put(kSweepTitles[j], text);
    }
  }
  return true;
}

// Builds the nodes from the parser's events, the innermost open array or object last, and takes
// each crystal of the "crystals" list as soon as it is whole: the document is never held whole
// as nodes.
constexpr std::size_t kDeepestNesting = 64;

class CrystalReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Fields> crystals;
  bool listFound = false;
  bool syntaxFailed = false;
  std::size_t failedAt = 0;
  bool crystalFailed = false;
  std::string error;

  bool null() override { return value(Node::Kind::Null, ""); }
  bool boolean(bool v) override { return value(Node::Kind::Boolean, v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override {
    return value(Node::Kind::Number, std::to_string(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    return value(Node::Kind::Number, std::to_string(v));
  }
  bool number_float(number_float_t, const string_t& s) override {
    return value(Node::Kind::Number, s);
  }
  bool string(string_t& s) override { return value(Node::Kind::String, s); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    syntaxFailed = true;
    failedAt = position;
    return false;
  }

 private:
  std::vector<Node> open_;
  std::string key_;

  Node made(Node::Kind kind, std::string text) {
    Node node;
    node.kind = kind;
    node.text = std::move(text);
    if (!open_.empty() && open_.back().kind == Node::Kind::Object) {
      node.key = std::move(key_);
    }
    return node;
  }
  bool inCrystalList() const {
    return open_.size() == 2 && open_[0].kind == Node::Kind::Object &&
           open_[1].kind == Node::Kind::Array && open_[1].key == "crystals";
  }
  // A finished value goes into the one open around it, or is a crystal of the list.
  bool place(Node node) {
    if (inCrystalList()) {
      const std::size_t number = crystals.size() + 1;
      if (!readCrystal(node, number, crystals.emplace_back(), error)) {
        crystalFailed = true;
        return false;
      }
      return true;
    }
    if (open_.size() == 1 && node.key == "crystals" && node.kind == Node::Kind::Array) {
      listFound = true;
    }
    if (!open_.empty()) {
      open_.back().children.push_back(std::move(node));
    }
    return true;
  }
  bool value(Node::Kind kind, std::string text) { return place(made(kind, std::move(text))); }
  bool open(Node::Kind kind) {
    // The tool's own JSON nests four deep (the document, the list, a crystal, its columns). A
    // nest of a million arrays would be freed again node within node, deeper than the stack.
    if (open_.size() == kDeepestNesting) {
      crystalFailed = true;
      error = "arrays and objects nested more than " + std::to_string(kDeepestNesting) +
              " deep: not the JSON pizora-batch writes";
      return false;
    }
    open_.push_back(made(kind, ""));
    return true;
  }
  bool close() {
    Node node = std::move(open_.back());
    open_.pop_back();
    return place(std::move(node));
  }
};

}  // namespace

bool looksLikeJson(std::string_view path, std::string_view start) {
  if (lowered(pathExtension(path)) == ".json") {
    return true;
  }
  if (start.substr(0, 3) == "\xEF\xBB\xBF") {
    start.remove_prefix(3);
  }
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && start[first] == '{';
}

bool readJsonReadings(std::string_view text, JsonReadings& readings, std::string& error) {
  readings = JsonReadings{};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  CrystalReader reader;
  nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  if (reader.crystalFailed) {
    error = reader.error;
    return false;
  }
  if (reader.syntaxFailed) {
    error = "not JSON: stops at byte " + std::to_string(reader.failedAt);
    return false;
  }
  if (!reader.listFound) {
    error = "no \"crystals\" list: not the JSON pizora-batch writes";
    return false;
  }
  // Every crystal's keys make the header, first met first.
  std::vector<Fields>& all = reader.crystals;
  std::unordered_map<std::string, std::size_t> places;
  for (const Fields& fields : all) {
    for (const auto& [title, field] : fields.byTitle) {
      if (places.emplace(title, readings.titles.size()).second) {
        readings.titles.push_back(title);
      }
    }
  }
  for (Fields& fields : all) {
    std::vector<std::string>& row = readings.rows.emplace_back(readings.titles.size());
    for (auto& [title, field] : fields.byTitle) {
      row[places[title]] = std::move(field);
    }
    readings.earlier.push_back(std::move(fields.earlier));
    fields = Fields{};
  }
  return true;
}

}  // namespace pizora
