// Checked reading of a JSON document: every value is taken together with the JSON pointer of its
// place, and a value of the wrong kind or out of range, an unknown key or a key given twice ends
// the reading with one fault naming that place. The ".kvscene" loader reads its files through it;
// nothing here knows of scenes.
#pragma once

#include <climits>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/json_fault.h"

namespace scene::checked {

using nlohmann::json;

// A fault in the document (scene/json_fault.h): thrown by the readers below; the loader catches it
// and turns it into its one-line message (FaultLine).
using Fault = JsonFault;

[[noreturn]] void Fail(const JsonPointer& at, const std::string& reason);

std::string Quoted(const std::string& text);
// What kind of value j is, as a message names it ("a string", "an array", ...).
std::string Describe(const json& j);

// A value of the document together with its place in it.
struct Value {
  const json* j;
  JsonPointer at;
  const json& operator*() const { return *j; }
  const json* operator->() const { return j; }
  Value Item(std::size_t i) const { return {&(*j)[i], at[i]}; }
  std::size_t Size() const { return j->size(); }
};

// Checks that a value is an array (of a given length when length >= 0) and hands it back.
const Value& Array(const Value& v, long length = -1);

// An object whose keys are all among the allowed ones.
class Fields {
 public:
  Fields(const Value& v, const std::vector<std::string_view>& allowed);
  bool Has(const std::string& key) const { return object->contains(key); }
  std::optional<Value> Find(const std::string& key) const;
  Value Need(const std::string& key) const;
  const JsonPointer& At() const { return object.at; }

 private:
  Value object;
};

std::string Text(const Value& v);
bool Flag(const Value& v);
// A finite number.
double Number(const Value& v);
// A number a float holds.
float Float(const Value& v);
// A whole number from low to high.
long long Integer(const Value& v, long long low, long long high);
int Int(const Value& v, int low = INT_MIN, int high = INT_MAX);

// Parses text, comments allowed, into document. A syntax error or a key given twice is refused:
// false, with message "line L, column C: reason" or the fault line of the second key.
bool ParseDocument(const std::string& text, json* document, std::string* message);

}  // namespace scene::checked
