/*
 * Turns JSON text into a document and takes values out of it under checks, ending at the first
 * fault. ParseDocument builds the tree, then reads the text a second time as events to catch a key
 * given twice, and reports either fault as a message. The readers work on that tree: Fields guards
 * the keys of an object, Array the length of a list, and Text, Flag, Number and the rest ask for
 * one kind of value. They throw a Fault through Fail with the pointer carried in the Value, so a
 * caller has to catch it. Values point into the document, which must outlive them.
 */
#include "scene/checked_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace scene::checked {

namespace {

// The parser keeps the last of two equal keys without a word; we refuse them, as a typo would be.
// A second reading of the (already parsed) text as events finds them; it stops at the first one.
class DuplicateKeyFinder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return Finished(); }
  bool boolean(bool) override { return Finished(); }
  bool number_integer(number_integer_t) override { return Finished(); }
  bool number_unsigned(number_unsigned_t) override { return Finished(); }
  bool number_float(number_float_t, const string_t&) override { return Finished(); }
  bool string(string_t&) override { return Finished(); }
  bool binary(binary_t&) override { return Finished(); }
  bool start_object(std::size_t) override {
    // One Level for each open object or array; the innermost is at the back, where key() and
    // Finished() look.
    stack.push_back(Level{true, {}, {}, 0});
    return true;
  }
  bool key(string_t& key) override {
    // insert reports false for a key already in this object, and returning false then ends the
    // reading. The same key in another object is fine, as each level has its own set.
    if (!stack.back().keys.insert(key).second) {
      found = Fault{Pointer()[key], "the key " + Quoted(key) + " is given twice"};
      return false;
    }
    stack.back().key = key;
    return true;
  }
  bool end_object() override {
    stack.pop_back();
    return Finished();
  }
  bool start_array(std::size_t) override {
    stack.push_back(Level{false, {}, {}, 0});
    return true;
  }
  bool end_array() override {
    stack.pop_back();
    return Finished();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<Fault> found;

 private:
  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };
  // Called when a value is complete. Inside an array it moves the index on to the next element; in
  // an object the key already names the place.
  bool Finished() {
    if (!stack.empty() && !stack.back().object) ++stack.back().index;
    return true;
  }
  JsonPointer Pointer() const {
    JsonPointer pointer;
    // The innermost level is left out, as its key is the one the caller appends: the second "b" in
    // {"a": [{}, {"b": 1, "b": 2}]} gives a, then index 1, and key() adds b.
    for (std::size_t i = 0; i + 1 < stack.size(); ++i)
      pointer = stack[i].object ? pointer[stack[i].key] : pointer[stack[i].index];
    return pointer;
  }
  std::vector<Level> stack;
};

// The parser's reason without its own prefix ("[json.exception...] parse error at line 2, column
// 5: "), which we replace by ours.
std::string syntaxReason(const std::string& what) {
  // The search for the colon starts at "column", so that an earlier one in the prefix is passed
  // over. Without a column the text after the bracket is taken, or all of it.
  std::size_t column = what.find("column ");
  std::size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
  if (colon != std::string::npos) return what.substr(colon + 2);
  std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

}  // namespace

[[noreturn]] void Fail(const JsonPointer& at, const std::string& reason) { throw Fault{at, reason}; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Describe(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "true or false";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "binary data";
    case json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

const Value& Array(const Value& v, long length) {
  if (!v->is_array()) Fail(v.at, "expected an array, found " + Describe(*v));
  // A negative length, the default, takes an array of any size.
  if (length >= 0 && v.Size() != static_cast<std::size_t>(length))
    Fail(v.at,
         "expected an array of " + std::to_string(length) + " values, found " + std::to_string(v.Size()));
  return v;
}

Fields::Fields(const Value& v, const std::vector<std::string_view>& allowed) : object(v) {
  if (!v->is_object()) Fail(v.at, "expected an object, found " + Describe(*v));
  for (const auto& item : v->items()) {
    if (std::find(allowed.begin(), allowed.end(), item.key()) != allowed.end()) continue;
    std::string known;
    for (std::string_view key : allowed) known += (known.empty() ? "" : ", ") + std::string(key);
    Fail(v.at[item.key()], "unknown key " + Quoted(item.key()) + " (known here: " + known + ")");
  }
}

std::optional<Value> Fields::Find(const std::string& key) const {
  auto it = object->find(key);
  if (it == object->end()) return std::nullopt;
  return Value{&*it, object.at[key]};
}

Value Fields::Need(const std::string& key) const {
  std::optional<Value> v = Find(key);
  if (!v) Fail(object.at, "missing key " + Quoted(key));
  return *v;
}

std::string Text(const Value& v) {
  if (!v->is_string()) Fail(v.at, "expected a string, found " + Describe(*v));
  return v->get<std::string>();
}

bool Flag(const Value& v) {
  if (!v->is_boolean()) Fail(v.at, "expected true or false, found " + Describe(*v));
  return v->get<bool>();
}

double Number(const Value& v) {
  if (!v->is_number()) Fail(v.at, "expected a number, found " + Describe(*v));
  double d = v->get<double>();
  if (!std::isfinite(d)) Fail(v.at, "the number is out of range");
  return d;
}

float Float(const Value& v) {
  double d = Number(v);
  // Checked before the cast, which is undefined for a value beyond a float's range.
  if (std::fabs(d) > std::numeric_limits<float>::max()) Fail(v.at, "the number is out of range");
  return static_cast<float>(d);
}

long long Integer(const Value& v, long long low, long long high) {
  if (!v->is_number_integer()) Fail(v.at, "expected a whole number, found " + Describe(*v));
  // Unsigned numbers beyond the signed range are out of every range we accept.
  bool fits =
      !v->is_number_unsigned() || v->get<unsigned long long>() <= static_cast<unsigned long long>(LLONG_MAX);
  // n stays 0 for an unsigned value that does not fit; the test of fits below refuses it even
  // where 0 lies in the range.
  long long n = fits ? v->get<long long>() : 0;
  if (!fits || n < low || n > high)
    Fail(v.at, "the number must lie between " + std::to_string(low) + " and " + std::to_string(high));
  return n;
}

int Int(const Value& v, int low, int high) { return static_cast<int>(Integer(v, low, high)); }

bool ParseDocument(const std::string& text, json* document, std::string* message) {
  try {
    *document = json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    // The parser counts bytes; people count lines and columns.
    std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n')
        ++line, column = 1;
      else
        ++column;
    }
    *message =
        "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + syntaxReason(e.what());
    return false;
  }
  // Run on text that has parsed, so parse_error is not expected here; the outcome is read from
  // found, not from the return value.
  DuplicateKeyFinder duplicates;
  json::sax_parse(text, &duplicates, nlohmann::json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/true);
  if (duplicates.found) {
    *message = FaultLine(*duplicates.found);
    return false;
  }
  return true;
}

}  // namespace scene::checked
