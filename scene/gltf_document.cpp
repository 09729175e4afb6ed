// glTF 2.0 files into plain records (see gltf_document.h). The JSON is walked once, field by
// field in the file's order, with simdjson's on-demand parser; every value the records take is
// checked for its type, and a wrong one is refused with its JSON pointer.
#include "scene/gltf_document.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "host/worker_pool.h"
#include "scene/json_fault.h"

namespace scene::gltf {
namespace {

using simdjson::error_code;
namespace od = simdjson::ondemand;

// A place in the JSON, made a JSON pointer only when a fault names it: the walk passes keys and
// indices down without building text for every value it reads.
struct Where {
  // Points to the caller's Where, often a temporary on the stack, so a Where must not be kept
  // beyond the call it was passed to.
  const Where* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;

  Where operator[](std::string_view member) const { return Where{this, member, 0, false}; }
  Where operator[](std::size_t i) const { return Where{this, {}, i, true}; }
  // Builds the path from the root down by recursion: the place made by top["nodes"][3]["mesh"]
  // becomes /nodes/3/mesh. The root has no parent and adds nothing.
  JsonPointer Pointer() const {
    if (!parent) return JsonPointer();
    const JsonPointer up = parent->Pointer();
    return isIndex ? up[index] : up[key];
  }
};

// Ends the whole walk; ParseDocument catches the fault and makes its error text of it. The reason
// is worded to follow the place, as in "is not a number".
[[noreturn]] void fail(const Where& where, const std::string& what) {
  throw JsonFault{where.Pointer(), what};
}

void check(error_code error, const Where& where, const char* expected) {
  if (error == simdjson::SUCCESS) return;
  // The value is there but of another kind, or a number its type cannot hold; other codes are
  // reported as malformed JSON.
  if (error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_OUT_OF_RANGE)
    fail(where, std::string("is not ") + expected);
  fail(where, std::string("malformed JSON (") + simdjson::error_message(error) + ")");
}

// The on-demand parser moves forward through the text, so an object or array is to be walked once,
// before the walk goes on to the next member.
od::object objectOf(od::value value, const Where& where) {
  od::object object;
  check(value.get_object().get(object), where, "an object");
  return object;
}

od::array arrayOf(od::value value, const Where& where) {
  od::array array;
  check(value.get_array().get(array), where, "an array");
  return array;
}

std::string stringOf(od::value value, const Where& where) {
  std::string_view text;
  check(value.get_string().get(text), where, "a string");
  // Copied, because the view points into the parser's string buffer, and the parser is gone once
  // ParseDocument returns.
  return std::string(text);
}

// Counts the digits of the mantissa: those after an e belong to the exponent and are left out.
// "-1.5e10" has 2, and leading zeros count as well.
std::size_t digitCount(std::string_view token) {
  std::size_t digits = 0;
  for (char c : token) {
    if (c == 'e' || c == 'E') break;
    digits += c >= '0' && c <= '9';
  }
  return digits;
}

double numberOf(od::value value, const Where& where) {
  // The text is taken before get_double consumes the value. It may carry white space at its end,
  // at which from_chars stops.
  const std::string_view token = value.raw_json_token();
  double number = 0;
  check(value.get_double().get(number), where, "a number");
  // simdjson 3.0 misreads a number of more than 19 digits whose integer part is 0 (simdjson
  // issue 2093, fixed in 3.6): such numbers are read again from their text.
  if (digitCount(token) > 19) std::from_chars(token.data(), token.data() + token.size(), number);
  return number;
}

// A number a float holds; one beyond its range is refused rather than cast.
float floatOf(od::value value, const Where& where) {
  const double number = numberOf(value, where);
  if (std::fabs(number) > std::numeric_limits<float>::max()) fail(where, "is beyond the range of a float");
  return static_cast<float>(number);
}

bool boolOf(od::value value, const Where& where) {
  bool b = false;
  check(value.get_bool().get(b), where, "true or false");
  return b;
}

std::size_t sizeOf(od::value value, const Where& where) {
  std::uint64_t n = 0;
  check(value.get_uint64().get(n), where, "a non-negative integer");
  // With sizes below 2^32, the products of a count with a stride or an element size in layoutOf
  // and sparseLayoutOf fit a 64-bit size_t.
  if (n > std::numeric_limits<std::uint32_t>::max()) fail(where, "is too large");
  return static_cast<std::size_t>(n);
}

// A code (a component type, a primitive mode) no larger than an int holds.
int codeOf(od::value value, const Where& where) {
  const std::size_t n = sizeOf(value, where);
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) fail(where, "is too large");
  return static_cast<int>(n);
}

// An index into one of the file's arrays; its range is checked once every array is known.
int indexOf(od::value value, const Where& where) {
  std::uint64_t n = 0;
  check(value.get_uint64().get(n), where, "an index (a non-negative integer)");
  // The bound keeps a stored index non-negative in an int, which leaves the negative values to
  // stand for an index that was not given.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) fail(where, "is too large an index");
  return static_cast<int>(n);
}

template <std::size_t N>
void floatsOf(od::value value, const Where& where, std::array<float, N>& out) {
  std::size_t i = 0;
  for (auto element : arrayOf(value, where)) {
    od::value v;
    check(element.get(v), where[i], "a number");
    // Tested before the write, so that an array too long does not run past out; one too short is
    // found after the loop.
    if (i >= N) fail(where, "has more than " + std::to_string(N) + " numbers");
    out[i] = floatOf(v, where[i]);
    ++i;
  }
  if (i != N) fail(where, "has " + std::to_string(i) + " numbers instead of " + std::to_string(N));
}

std::vector<int> indicesOf(od::value value, const Where& where) {
  std::vector<int> out;
  std::size_t i = 0;
  for (auto element : arrayOf(value, where)) {
    od::value v;
    check(element.get(v), where[i], "an index");
    out.push_back(indexOf(v, where[i]));
    ++i;
  }
  return out;
}

std::vector<std::string> stringsOf(od::value value, const Where& where) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (auto element : arrayOf(value, where)) {
    od::value v;
    check(element.get(v), where[i], "a string");
    out.push_back(stringOf(v, where[i]));
    ++i;
  }
  return out;
}

// Calls each(key, value, where) for the members of an object, in the file's order.
template <typename Each>
void forEachMember(od::value value, const Where& where, Each each) {
  for (auto member : objectOf(value, where)) {
    od::field field;
    check(std::move(member).get(field), where, "an object");
    std::string_view key;
    check(field.unescaped_key().get(key), where, "an object");
    // The place is a temporary that lives until each returns. A value that each leaves unread is
    // skipped by the parser when the loop moves on, so unknown members need no code.
    each(key, field.value(), where[key]);
  }
}

// Calls each(value, where) for the elements of an array, which must all be objects.
template <typename Each>
void forEachElementOf(od::value value, const Where& where, Each each) {
  std::size_t i = 0;
  for (auto element : arrayOf(value, where)) {
    od::value v;
    check(element.get(v), where[i], "an object");
    each(v, where[i]);
    ++i;
  }
}

// A string value without unescaping when it holds no escape: base64 data URIs are long, and are
// decoded straight from the mapped file.
std::string_view rawString(od::value value, const Where& where, std::string& unescaped) {
  // The raw token reaches up to the next one, so white space after the closing quote is cut off
  // before the quotes are looked for.
  std::string_view token = value.raw_json_token();
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
      token.find('\\') == std::string_view::npos) {
    // A view into the parsed text itself; unescaped stays empty, by which the callers tell that no
    // copy needs keeping.
    return token.substr(1, token.size() - 2);
  }
  // With an escape in it the text exists only in unescaped, so the view returned here lives as
  // long as that string.
  unescaped = stringOf(value, where);
  return unescaped;
}

// ---- Data URIs and file references ---------------------------------------------------------------

struct DataUri {
  std::string mediaType;
  bool base64 = false;
  // Still encoded, and a view into the URI that was parsed, so it lives no longer than that text.
  std::string_view data;
};

// Splits "data:image/png;base64,AAAA" at its first comma: the media type is image/png, base64 is
// true and data is "AAAA". False for a URI of another kind or one without a comma, which the
// callers then take for a file reference.
bool parseDataUri(std::string_view uri, DataUri& out) {
  if (uri.substr(0, 5) != "data:") return false;
  std::size_t comma = uri.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view header = uri.substr(5, comma - 5);
  out.data = uri.substr(comma + 1);
  std::size_t semicolon = header.find(';');
  out.mediaType = std::string(header.substr(0, semicolon));
  while (semicolon != std::string_view::npos) {
    // Drops the part just read with its semicolon; parameters other than base64, a charset for
    // instance, are passed over.
    header.remove_prefix(semicolon + 1);
    semicolon = header.find(';');
    if (header.substr(0, semicolon) == "base64") out.base64 = true;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high, low;
    // Two hexadecimal digits must follow: "%20" gives a space (2 * 16 + 0 = 32), while "100%" or
    // "%zz" stay as they are.
    if (text[i] == '%' && i + 2 < text.size() && (high = hexValue(text[i + 1])) >= 0 &&
        (low = hexValue(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The standard alphabet and the URL-safe one; -1 for any other character.
const std::array<std::int8_t, 256>& base64Values() {
  // Built once, on the first call, and read-only from then on, so the workers of base64Length can
  // share it.
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    // "-" and "_" take the places of "+" and "/" in the URL-safe alphabet, so either spelling
    // decodes alike, even mixed in one text.
    t['-'] = 62, t['_'] = 63;
    return t;
  }();
  return table;
}

// Decodes base64 text without its padding into out, which has room for text.size() * 3 / 4
// bytes; the number of bytes, or -1 when the text is malformed.
std::ptrdiff_t decodeBase64Into(std::string_view text, std::uint8_t* out) {
  const std::array<std::int8_t, 256>& table = base64Values();
  std::uint8_t* o = out;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  for (; i + 4 <= n; i += 4) {
    // Four characters of 6 bits make 3 bytes: "TWFu" has the values 19, 22, 5 and 46, which join
    // to 0x4D616E, the bytes of "Man".
    const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
    // An unknown character is -1, whose sign bit survives the or, so one test covers all four.
    if ((a | b | c | d) < 0) return -1;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    *o++ = static_cast<std::uint8_t>(v >> 16), *o++ = static_cast<std::uint8_t>(v >> 8),
    *o++ = static_cast<std::uint8_t>(v);
  }
  // A single character left over holds 6 bits, too few for a byte.
  if (n - i == 1) return -1;
  if (n - i >= 2) {
    // Two characters left give one byte and three give two: "TQ" (19, 16) joins to 0x4D0000, and
    // its top byte is "M". The bits left over are not checked.
    const int a = table[in[i]], b = table[in[i + 1]], c = n - i == 3 ? table[in[i + 2]] : 0;
    if ((a | b | c) < 0) return -1;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (n - i == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  return o - out;
}

// Takes off all "=" at the end, however many; the decoder reckons the length from the characters
// that remain.
std::string_view withoutPadding(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  text = withoutPadding(text);
  // Enough room for a text that may still prove malformed, and exact for one that is not: 6
  // characters give room for 4 bytes, 3 from the first four and 1 from the last two.
  out.resize(text.size() * 3 / 4);
  const std::ptrdiff_t length = decodeBase64Into(text, out.data());
  if (length < 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

// What base64 text without its padding decodes to, checked without decoding it: false when it is
// malformed, as decodeBase64 would find it. A long text is checked in parts side by side.
bool base64Length(std::string_view text, std::size_t* length) {
  // The same refusal as in decodeBase64Into for one character left over. Otherwise the length
  // follows from the count alone: 10 characters give 10 / 4 * 3 = 6 bytes and 2 - 1 = 1 more, so
  // 7.
  if (text.size() % 4 == 1) return false;
  const std::array<std::int8_t, 256>& table = base64Values();
  // Parts of 2^20 characters: a text of 2,500,000 makes three, the last with 402,848. An empty
  // text makes none and has length 0.
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::size_t parts = (text.size() + kPart - 1) / kPart;
  // One byte a part, written by the call for that part alone, so no lock is needed. A vector of
  // bool would pack several flags into one byte and break that.
  std::vector<std::uint8_t> malformed(parts, 0);
  const auto check = [&](std::size_t p) {
    const std::string_view part = text.substr(p * kPart, kPart);
    // The characters' values are joined by or, so that a single -1 leaves the result negative; the
    // loop runs without a branch on each character.
    int any = 0;
    for (const char c : part) any |= table[static_cast<unsigned char>(c)];
    malformed[p] = any < 0;
  };
  workers::ForEach(parts, check);
  if (std::find(malformed.begin(), malformed.end(), 1) != malformed.end()) return false;
  *length = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
  return true;
}

// ---- The document's objects ----------------------------------------------------------------------

int componentCount(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4" || type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  // 0 is no valid count, so readAccessor takes it for an unknown type.
  return 0;
}

// Bytes of one component; 0 for a code that is none of the six, which readAccessor refuses, so
// later code can rely on a size of 1, 2 or 4.
std::size_t componentSize(int type) {
  switch (type) {
    case kByte:
    case kUnsignedByte:
      return 1;
    case kShort:
    case kUnsignedShort:
      return 2;
    case kUnsignedInt:
    case kFloat:
      return 4;
    default:
      return 0;
  }
}

// Fills a from the members in whatever order they come, which is why what depends on several of
// them, or on one being there, is checked after the walk.
void readAccessor(od::value value, const Where& where, Accessor& a) {
  // Kept apart from the value, since a count of 0 given in the file is accepted while a missing
  // one is not.
  bool hasCount = false;
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "bufferView")
      a.bufferView = indexOf(v, at);
    else if (key == "byteOffset")
      a.byteOffset = sizeOf(v, at);
    else if (key == "componentType")
      a.componentType = codeOf(v, at);
    else if (key == "normalized")
      a.normalized = boolOf(v, at);
    else if (key == "count")
      a.count = sizeOf(v, at), hasCount = true;
    else if (key == "type")
      a.type = stringOf(v, at);
    else if (key == "sparse") {
      a.sparse = true;
      forEachMember(v, at, [&](std::string_view sk, od::value sv, const Where& sat) {
        if (sk == "count")
          a.substitutions.count = sizeOf(sv, sat);
        else if (sk == "indices")
          forEachMember(sv, sat, [&](std::string_view ik, od::value iv, const Where& iat) {
            if (ik == "bufferView")
              a.substitutions.indicesView = indexOf(iv, iat);
            else if (ik == "byteOffset")
              a.substitutions.indicesOffset = sizeOf(iv, iat);
            else if (ik == "componentType")
              a.substitutions.indicesType = codeOf(iv, iat);
          });
        else if (sk == "values")
          forEachMember(sv, sat, [&](std::string_view vk, od::value vv, const Where& vat) {
            if (vk == "bufferView")
              a.substitutions.valuesView = indexOf(vv, vat);
            else if (vk == "byteOffset")
              a.substitutions.valuesOffset = sizeOf(vv, vat);
          });
      });
      if (a.substitutions.indicesView < 0 || a.substitutions.valuesView < 0)
        fail(at, "needs the buffer views of its indices and values");
      // componentAsInteger reads these three types; with a signed or float code it would give
      // index 0 each time.
      const int it = a.substitutions.indicesType;
      if (it != kUnsignedByte && it != kUnsignedShort && it != kUnsignedInt)
        fail(at["indices"]["componentType"], "is not an unsigned integer type");
    }
  });
  if (!hasCount) fail(where, "has no count");
  if (componentSize(a.componentType) == 0) fail(where["componentType"], "is not a component type");
  // Derived once here for the readers, which take at most this many components from an element.
  a.components = componentCount(a.type);
  if (a.components == 0) fail(where["type"], "is not an accessor type");
}

// Keeps the texture's index and coordinate set. The scale or strength is read for its type's sake
// and dropped, and each extension has only to be an object.
void readTextureSlot(od::value value, const Where& where, TextureSlot& slot, bool& sawIndex) {
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "index")
      slot.texture = indexOf(v, at), sawIndex = true;
    else if (key == "texCoord")
      slot.texCoord = indexOf(v, at);
    else if (key == "scale" || key == "strength")
      numberOf(v, at);
    else if (key == "extensions")
      forEachMember(v, at, [&](std::string_view, od::value ext, const Where& eat) { objectOf(ext, eat); });
  });
}

// Keeps the name, the base colour texture and, from the specular-glossiness extension, the diffuse
// texture. The other members named here are read and thrown away, so that a value of the wrong
// kind is still refused.
void readMaterial(od::value value, const Where& where, Material& m) {
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    bool sawIndex = false;
    TextureSlot ignored;
    if (key == "name")
      m.name = stringOf(v, at);
    else if (key == "pbrMetallicRoughness")
      forEachMember(v, at, [&](std::string_view pk, od::value pv, const Where& pat) {
        bool saw = false;
        TextureSlot other;
        if (pk == "baseColorTexture")
          readTextureSlot(pv, pat, m.baseColor, saw);
        else if (pk == "metallicRoughnessTexture")
          readTextureSlot(pv, pat, other, saw);
        else if (pk == "metallicFactor" || pk == "roughnessFactor")
          numberOf(pv, pat);
      });
    else if (key == "normalTexture" || key == "occlusionTexture" || key == "emissiveTexture")
      readTextureSlot(v, at, ignored, sawIndex);
    else if (key == "alphaMode")
      stringOf(v, at);
    else if (key == "alphaCutoff")
      numberOf(v, at);
    else if (key == "doubleSided")
      boolOf(v, at);
    else if (key == "extensions")
      forEachMember(v, at, [&](std::string_view ek, od::value ev, const Where& eat) {
        if (ek != "KHR_materials_pbrSpecularGlossiness") return;
        // Set by the presence of the extension, even when it names no diffuse texture.
        m.specularGlossiness = true;
        forEachMember(ev, eat, [&](std::string_view sk, od::value sv, const Where& sat) {
          bool saw = false;
          TextureSlot other;
          if (sk == "diffuseTexture")
            readTextureSlot(sv, sat, m.diffuse, saw);
          else if (sk == "specularGlossinessTexture")
            readTextureSlot(sv, sat, other, saw);
          else if (sk == "glossinessFactor")
            numberOf(sv, sat);
        });
      });
  });
}

// A numbered attribute set ("TEXCOORD_1") into its list; sets must be numbered from 0 without
// gaps, which is checked once all of them are known.
bool numberedSet(std::string_view key, std::string_view semantic, std::size_t& set) {
  if (key.substr(0, semantic.size()) != semantic || key.size() <= semantic.size() + 1 ||
      key[semantic.size()] != '_')
    return false;
  std::string_view digits = key.substr(semantic.size() + 1);
  // At most three digits keep the number within 999, so stoi cannot overflow and putSet makes a
  // list of 1000 entries at the longest. "TEXCOORD_1" gives set 1; "TEXCOORD_" and "TEXCOORD_x"
  // are no sets.
  if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  set = static_cast<std::size_t>(std::stoi(std::string(digits)));
  return true;
}

void putSet(std::vector<int>& sets, std::size_t set, int accessor) {
  // Sets may come in any order; the ones passed over hold -1 until their own attribute arrives,
  // and readPrimitive refuses a list where one stays so.
  if (sets.size() <= set) sets.resize(set + 1, -1);
  sets[set] = accessor;
}

void readPrimitive(od::value value, const Where& where, Primitive& p) {
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "mode")
      p.mode = codeOf(v, at);
    else if (key == "indices")
      p.indices = indexOf(v, at);
    else if (key == "material")
      p.material = indexOf(v, at);
    else if (key == "attributes")
      forEachMember(v, at, [&](std::string_view name, od::value av, const Where& aat) {
        // Read before the name is looked at, so that an attribute of an unknown name must still
        // hold an index.
        const int accessor = indexOf(av, aat);
        std::size_t set = 0;
        if (name == "POSITION")
          p.position = accessor;
        else if (name == "NORMAL")
          p.normal = accessor;
        else if (name == "TANGENT")
          p.tangent = accessor;
        else if (numberedSet(name, "TEXCOORD", set))
          putSet(p.texcoords, set, accessor);
        else if (numberedSet(name, "COLOR", set))
          putSet(p.colors, set, accessor);
        else if (numberedSet(name, "JOINTS", set))
          putSet(p.joints, set, accessor);
        else if (numberedSet(name, "WEIGHTS", set))
          putSet(p.weights, set, accessor);
      });
    else if (key == "targets")
      forEachElementOf(v, at, [&](od::value tv, const Where& tat) {
        Primitive::Target& target = p.targets.emplace_back();
        forEachMember(tv, tat, [&](std::string_view name, od::value av, const Where& aat) {
          if (name == "POSITION")
            target.position = indexOf(av, aat);
          else if (name == "NORMAL")
            target.normal = indexOf(av, aat);
        });
      });
    else if (key == "extensions")
      forEachMember(v, at, [&](std::string_view ek, od::value, const Where&) {
        // Its presence alone is recorded; the extension's own members are not read.
        if (ek == "KHR_draco_mesh_compression") p.draco = true;
      });
  });
  // Codes up to kTriangleFan are taken, and codeOf lets no negative one through.
  if (p.mode > kTriangleFan) fail(where["mode"], "is not a primitive mode");
  // Looks for a gap left by putSet: TEXCOORD_0 and TEXCOORD_2 alone make a list of three with -1
  // in the middle, reported as TEXCOORD_2 without TEXCOORD_1. The last entry is one that was
  // given, so size() - 1 names a real set.
  auto contiguous = [&](const std::vector<int>& sets, const char* semantic) {
    for (std::size_t i = 0; i < sets.size(); ++i)
      if (sets[i] < 0)
        fail(where["attributes"], std::string("has ") + semantic + "_" + std::to_string(sets.size() - 1) +
                                      " without " + semantic + "_" + std::to_string(i) +
                                      " (sets are numbered from 0 without gaps)");
  };
  contiguous(p.texcoords, "TEXCOORD");
  contiguous(p.colors, "COLOR");
  contiguous(p.joints, "JOINTS");
  contiguous(p.weights, "WEIGHTS");
}

// The number as text. Whole numbers go through integer types rather than a double, which would
// round some of them beyond 2^53; the rest are printed by a stream.
std::string numberText(od::value value, const Where& where) {
  od::number_type type{};
  if (value.get_number_type().get(type) == simdjson::SUCCESS) {
    if (type == od::number_type::signed_integer) {
      std::int64_t i = 0;
      check(value.get_int64().get(i), where, "a number");
      // Negative integers are kept as 32-bit numbers, as the interchange path keeps them.
      return i >= 0 ? std::to_string(static_cast<std::uint64_t>(i))
                    : std::to_string(static_cast<std::int32_t>(i));
    }
    // simdjson gives this type to whole numbers too large for a signed 64-bit integer, from 2^63
    // on.
    if (type == od::number_type::unsigned_integer) {
      std::uint64_t u = 0;
      check(value.get_uint64().get(u), where, "a number");
      return std::to_string(u);
    }
  }
  // The stream's default of 6 significant digits applies: 0.1234567 becomes 0.123457.
  std::ostringstream s;
  s << numberOf(value, where);
  return s.str();
}

void readExtras(od::value value, const Where& where, std::vector<Property>& out) {
  od::json_type type{};
  check(value.type().get(type), where, "a JSON value");
  if (type != od::json_type::object) return;  // other extras carry no named properties
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    Property p;
    p.key = std::string(key);
    od::json_type t{};
    check(v.type().get(t), at, "a JSON value");
    switch (t) {
      case od::json_type::string:
        p.value = stringOf(v, at);
        break;
      case od::json_type::number:
        p.value = numberText(v, at);
        break;
      case od::json_type::boolean:
        p.value = boolOf(v, at) ? "true" : "false";
        break;
      case od::json_type::null:
        // Leaves the callback for this member, so a null adds no property.
        return;
      default:
        // An array or object is recorded by its key alone; its contents are skipped.
        p.nested = true;
        break;
    }
    out.push_back(std::move(p));
  });
}

// The has flags tell a transform that was given from the record's default, even when both hold the
// same numbers. A matrix and separate parts may both be set here; nothing in this reader chooses
// between them.
void readNode(od::value value, const Where& where, Node& n) {
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "name")
      n.name = stringOf(v, at);
    else if (key == "children")
      n.children = indicesOf(v, at);
    else if (key == "matrix")
      floatsOf(v, at, n.matrix), n.hasMatrix = true;
    else if (key == "translation")
      floatsOf(v, at, n.translation), n.hasTranslation = true;
    else if (key == "rotation")
      floatsOf(v, at, n.rotation), n.hasRotation = true;
    else if (key == "scale")
      floatsOf(v, at, n.scale), n.hasScale = true;
    else if (key == "mesh")
      n.mesh = indexOf(v, at);
    else if (key == "skin")
      n.skin = indexOf(v, at);
    else if (key == "camera")
      n.camera = indexOf(v, at);
    else if (key == "extras")
      readExtras(v, at, n.extras);
    else if (key == "extensions") {
      // Set for any extensions member, also an empty one or one whose extensions are not read.
      n.hasExtensions = true;
      forEachMember(v, at, [&](std::string_view ek, od::value ev, const Where& eat) {
        if (ek != "KHR_lights_punctual") return;
        forEachMember(ev, eat, [&](std::string_view lk, od::value lv, const Where& lat) {
          if (lk == "light") n.light = indexOf(lv, lat);
        });
      });
    }
  });
}

void readAnimation(od::value value, const Where& where, Animation& a) {
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "name")
      a.name = stringOf(v, at);
    else if (key == "samplers")
      forEachElementOf(v, at, [&](od::value sv, const Where& sat) {
        AnimationSampler& s = a.samplers.emplace_back();
        forEachMember(sv, sat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "input")
            s.input = indexOf(kv, kat);
          else if (k == "output")
            s.output = indexOf(kv, kat);
          else if (k == "interpolation") {
            std::string mode = stringOf(kv, kat);
            if (mode == "STEP")
              s.interpolation = Interpolation::kStep;
            else if (mode == "CUBICSPLINE")
              s.interpolation = Interpolation::kCubicSpline;
            else if (mode == "LINEAR")
              s.interpolation = Interpolation::kLinear;
            else
              fail(kat, "is not an interpolation (\"" + mode + "\")");
          }
        });
        // The format requires both: no index stands for one that is missing.
        if (s.input < 0) fail(sat, "has no input");
        if (s.output < 0) fail(sat, "has no output");
      });
    else if (key == "channels")
      forEachElementOf(v, at, [&](od::value cv, const Where& cat) {
        Channel& c = a.channels.emplace_back();
        // Tells a channel without a target from one whose target lacks a node, as each has its own
        // message.
        bool hasTarget = false;
        forEachMember(cv, cat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "sampler")
            c.sampler = indexOf(kv, kat);
          else if (k == "target") {
            hasTarget = true;
            forEachMember(kv, kat, [&](std::string_view tk, od::value tv, const Where& tat) {
              if (tk == "node")
                c.node = indexOf(tv, tat);
              else if (tk == "path") {
                std::string path = stringOf(tv, tat);
                // A path unknown here is kept as kOther instead of being refused, so such a
                // channel does not stop the file from being read.
                c.path = path == "translation" ? Path::kTranslation
                         : path == "rotation"  ? Path::kRotation
                         : path == "scale"     ? Path::kScale
                         : path == "weights"   ? Path::kWeights
                                               : Path::kOther;
              }
            });
          }
        });
        if (c.sampler < 0) fail(cat, "has no sampler");
        if (!hasTarget) fail(cat, "has no target");
        if (c.node < 0) fail(cat["target"], "has no node");
      });
  });
}

void readCamera(od::value value, const Where& where, Camera& c) {
  // Stands when the file gives no type; a type other than orthographic also leaves the camera
  // marked as not orthographic.
  std::string type = "perspective";
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "type")
      type = stringOf(v, at);
    else if (key == "perspective")
      forEachMember(v, at, [&](std::string_view k, od::value kv, const Where& kat) {
        if (k == "aspectRatio")
          c.aspectRatio = floatOf(kv, kat);
        else if (k == "yfov")
          c.yfov = floatOf(kv, kat);
      });
    else if (key == "orthographic")
      objectOf(v, at);
  });
  c.orthographic = type == "orthographic";
}

void readLight(od::value value, const Where& where, Light& l) {
  std::string type;
  forEachMember(value, where, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "type")
      type = stringOf(v, at);
    else if (key == "color")
      floatsOf(v, at, l.color);
    else if (key == "intensity")
      l.intensity = floatOf(v, at);
    else if (key == "range")
      l.range = floatOf(v, at), l.hasRange = true;
    else if (key == "spot")
      objectOf(v, at);
  });
  if (type == "directional")
    l.type = Light::kDirectional;
  else if (type == "point")
    l.type = Light::kPoint;
  else if (type == "spot")
    l.type = Light::kSpot;
  else
    fail(where["type"], "is not a light type (\"" + type + "\")");
}

// Walks the top level and appends each record in the file's order, so that an element's position
// in its vector is the index by which the rest of the file names it. Members not named here are
// skipped. On a fault it throws, and doc then holds what was read so far.
void readJson(od::value root, Document& doc) {
  // The root: a place without a parent, which Pointer() turns into the empty pointer. It must
  // outlive the walk, as the other places lead back to it.
  const Where top;
  forEachMember(root, top, [&](std::string_view key, od::value v, const Where& at) {
    if (key == "asset")
      forEachMember(v, at, [&](std::string_view k, od::value kv, const Where& kat) {
        if (k == "version") doc.version = stringOf(kv, kat);
      });
    else if (key == "extensionsUsed")
      doc.extensionsUsed = stringsOf(v, at);
    else if (key == "extensionsRequired")
      doc.extensionsRequired = stringsOf(v, at);
    else if (key == "scene")
      doc.scene = indexOf(v, at);
    else if (key == "scenes")
      forEachElementOf(v, at, [&](od::value sv, const Where& sat) {
        Scene& scene = doc.scenes.emplace_back();
        forEachMember(sv, sat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "name")
            scene.name = stringOf(kv, kat);
          else if (k == "nodes")
            scene.nodes = indicesOf(kv, kat);
        });
      });
    else if (key == "nodes")
      forEachElementOf(v, at,
                       [&](od::value nv, const Where& nat) { readNode(nv, nat, doc.nodes.emplace_back()); });
    else if (key == "meshes")
      forEachElementOf(v, at, [&](od::value mv, const Where& mat) {
        Mesh& mesh = doc.meshes.emplace_back();
        forEachMember(mv, mat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "name")
            mesh.name = stringOf(kv, kat);
          else if (k == "primitives")
            forEachElementOf(kv, kat, [&](od::value pv, const Where& pat) {
              readPrimitive(pv, pat, mesh.primitives.emplace_back());
            });
          else if (k == "weights") {
            // Written out instead of using floatsOf, which wants a fixed number of elements; the
            // count of weights is open.
            std::size_t i = 0;
            for (auto element : arrayOf(kv, kat)) {
              od::value w;
              check(element.get(w), kat[i], "a number");
              mesh.weights.push_back(floatOf(w, kat[i]));
              ++i;
            }
          } else if (k == "extras") {
            od::json_type type{};
            check(kv.type().get(type), kat, "a JSON value");
            if (type != od::json_type::object) return;
            forEachMember(kv, kat, [&](std::string_view ek, od::value ev, const Where& eat) {
              if (ek == "targetNames") mesh.targetNames = stringsOf(ev, eat);
            });
          }
        });
      });
    else if (key == "materials")
      forEachElementOf(v, at, [&](od::value mv, const Where& mat) {
        readMaterial(mv, mat, doc.materials.emplace_back());
      });
    else if (key == "textures")
      forEachElementOf(v, at, [&](od::value tv, const Where& tat) {
        Texture& t = doc.textures.emplace_back();
        forEachMember(tv, tat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "source")
            t.source = indexOf(kv, kat);
          else if (k == "sampler")
            t.sampler = indexOf(kv, kat);
        });
      });
    else if (key == "images")
      forEachElementOf(v, at, [&](od::value iv, const Where& iat) {
        Image& image = doc.images.emplace_back();
        // One entry for each image, empty unless it is a data URI, so that imageData[i] belongs to
        // images[i] when LoadBuffers decodes them.
        std::string_view& data = doc.imageData.emplace_back();
        std::string mimeType, mediaType;
        bool dataUriSeen = false;
        forEachMember(iv, iat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "name")
            image.name = stringOf(kv, kat);
          else if (k == "mimeType")
            mimeType = stringOf(kv, kat);
          else if (k == "bufferView")
            image.bufferView = indexOf(kv, kat), image.embedded = true;
          else if (k == "uri") {
            std::string unescaped;
            std::string_view uri = rawString(kv, kat, unescaped);
            DataUri dataUri;
            if (parseDataUri(uri, dataUri)) {
              image.embedded = true;
              mediaType = dataUri.mediaType, dataUriSeen = true;
              // The unescaped text is a local of this callback, so it is moved into the document
              // before a view of it is kept. Without escapes the view leads into the mapped file
              // and no copy is made.
              if (!unescaped.empty()) uri = doc.uriCopies.emplace_back(std::move(unescaped));
              data = uri;
            } else {
              // A file reference: kept as a decoded name, and opened neither here nor in
              // LoadBuffers.
              image.uri = percentDecoded(uri);
            }
          }
        });
        // A data URI says what it holds, whatever the member says.
        image.mimeType = dataUriSeen ? mediaType : mimeType;
      });
    else if (key == "samplers")
      forEachElementOf(v, at, [&](od::value, const Where&) { ++doc.samplerCount; });
    else if (key == "accessors")
      forEachElementOf(v, at, [&](od::value av, const Where& aat) {
        readAccessor(av, aat, doc.accessors.emplace_back());
      });
    else if (key == "bufferViews")
      forEachElementOf(v, at, [&](od::value bv, const Where& bat) {
        BufferView& view = doc.bufferViews.emplace_back();
        bool hasLength = false;
        forEachMember(bv, bat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "buffer")
            view.buffer = indexOf(kv, kat);
          else if (k == "byteOffset")
            view.byteOffset = sizeOf(kv, kat);
          else if (k == "byteLength")
            view.byteLength = sizeOf(kv, kat), hasLength = true;
          else if (k == "byteStride")
            view.byteStride = sizeOf(kv, kat);
        });
        if (view.buffer < 0) fail(bat, "has no buffer");
        if (!hasLength) fail(bat, "has no byteLength");
        // 0 stands for no stride, in which case layoutOf packs the elements tightly.
        if (view.byteStride != 0 && (view.byteStride < 4 || view.byteStride > 252))
          fail(bat["byteStride"], "is not between 4 and 252");
      });
    else if (key == "buffers")
      forEachElementOf(v, at, [&](od::value bv, const Where& bat) {
        Buffer& buffer = doc.buffers.emplace_back();
        // Parallel to buffers by index, and left empty for a buffer without a uri, by which
        // ParseDocument finds the one in the binary chunk.
        std::string_view& uri = doc.bufferUris.emplace_back();
        forEachMember(bv, bat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "byteLength")
            buffer.byteLength = sizeOf(kv, kat);
          else if (k == "uri") {
            std::string unescaped;
            uri = rawString(kv, kat, unescaped);
            // As for images, escaped text is moved into the document, as bufferUris holds a view
            // that LoadBuffers reads later.
            if (!unescaped.empty()) uri = doc.uriCopies.emplace_back(std::move(unescaped));
          }
        });
      });
    else if (key == "skins")
      forEachElementOf(v, at, [&](od::value sv, const Where& sat) {
        Skin& skin = doc.skins.emplace_back();
        forEachMember(sv, sat, [&](std::string_view k, od::value kv, const Where& kat) {
          if (k == "inverseBindMatrices")
            skin.inverseBindMatrices = indexOf(kv, kat);
          else if (k == "joints")
            skin.joints = indicesOf(kv, kat);
        });
      });
    else if (key == "animations")
      forEachElementOf(v, at, [&](od::value av, const Where& aat) {
        readAnimation(av, aat, doc.animations.emplace_back());
      });
    else if (key == "cameras")
      forEachElementOf(
          v, at, [&](od::value cv, const Where& cat) { readCamera(cv, cat, doc.cameras.emplace_back()); });
    else if (key == "extensions")
      forEachMember(v, at, [&](std::string_view k, od::value kv, const Where& kat) {
        if (k != "KHR_lights_punctual") return;
        forEachMember(kv, kat, [&](std::string_view lk, od::value lv, const Where& lat) {
          if (lk == "lights")
            forEachElementOf(
                lv, lat, [&](od::value l, const Where& la) { readLight(l, la, doc.lights.emplace_back()); });
        });
      });
  });
}

// Every index names an element that exists.
void checkIndices(const Document& doc) {
  // Run after the whole walk, since an index may name an array that comes later in the file. The
  // code that follows, checkView and layoutOf among it, subscripts by these indices without
  // testing their upper bound again.
  const JsonPointer top;
  // A negative index means none was given and passes. One equal to the size is already too large:
  // index 3 with 3 nodes fails, as the last is 2.
  auto check = [](int index, std::size_t size, const JsonPointer& where, const char* what) {
    if (index >= static_cast<int>(size))
      throw JsonFault{where, "names " + std::string(what) + " " + std::to_string(index) + ", and there are " +
                                 std::to_string(size)};
  };
  if (doc.scene >= 0) check(doc.scene, doc.scenes.size(), top["scene"], "scene");
  for (std::size_t s = 0; s < doc.scenes.size(); ++s)
    for (std::size_t i = 0; i < doc.scenes[s].nodes.size(); ++i)
      check(doc.scenes[s].nodes[i], doc.nodes.size(), top["scenes"][s]["nodes"][i], "node");
  for (std::size_t n = 0; n < doc.nodes.size(); ++n) {
    const Node& node = doc.nodes[n];
    const JsonPointer at = top["nodes"][n];
    for (std::size_t i = 0; i < node.children.size(); ++i)
      check(node.children[i], doc.nodes.size(), at["children"][i], "node");
    check(node.mesh, doc.meshes.size(), at["mesh"], "mesh");
    check(node.skin, doc.skins.size(), at["skin"], "skin");
    check(node.camera, doc.cameras.size(), at["camera"], "camera");
    check(node.light, doc.lights.size(), at["extensions"]["KHR_lights_punctual"]["light"], "light");
  }
  for (std::size_t m = 0; m < doc.meshes.size(); ++m)
    for (std::size_t p = 0; p < doc.meshes[m].primitives.size(); ++p) {
      const Primitive& prim = doc.meshes[m].primitives[p];
      const JsonPointer at = top["meshes"][m]["primitives"][p];
      const std::size_t accessors = doc.accessors.size();
      check(prim.indices, accessors, at["indices"], "accessor");
      check(prim.material, doc.materials.size(), at["material"], "material");
      for (int a : {prim.position, prim.normal, prim.tangent})
        check(a, accessors, at["attributes"], "accessor");
      for (const auto* sets : {&prim.texcoords, &prim.colors, &prim.joints, &prim.weights})
        for (int a : *sets) check(a, accessors, at["attributes"], "accessor");
      for (std::size_t t = 0; t < prim.targets.size(); ++t)
        for (int a : {prim.targets[t].position, prim.targets[t].normal})
          check(a, accessors, at["targets"][t], "accessor");
    }
  // readMaterial stores baseColor and diffuse alone, so these are the texture slots whose index
  // can be checked.
  auto checkSlot = [&](const TextureSlot& slot, const JsonPointer& at) {
    check(slot.texture, doc.textures.size(), at, "texture");
  };
  for (std::size_t m = 0; m < doc.materials.size(); ++m) {
    checkSlot(doc.materials[m].baseColor,
              top["materials"][m]["pbrMetallicRoughness"]["baseColorTexture"]["index"]);
    checkSlot(
        doc.materials[m].diffuse,
        top["materials"][m]["extensions"]["KHR_materials_pbrSpecularGlossiness"]["diffuseTexture"]["index"]);
  }
  for (std::size_t t = 0; t < doc.textures.size(); ++t) {
    check(doc.textures[t].source, doc.images.size(), top["textures"][t]["source"], "image");
    // Samplers are not kept as records: readJson counts them, and the count is enough for this
    // test.
    check(doc.textures[t].sampler, static_cast<std::size_t>(doc.samplerCount), top["textures"][t]["sampler"],
          "sampler");
  }
  for (std::size_t i = 0; i < doc.images.size(); ++i)
    check(doc.images[i].bufferView, doc.bufferViews.size(), top["images"][i]["bufferView"], "buffer view");
  for (std::size_t a = 0; a < doc.accessors.size(); ++a) {
    const Accessor& acc = doc.accessors[a];
    const JsonPointer at = top["accessors"][a];
    check(acc.bufferView, doc.bufferViews.size(), at["bufferView"], "buffer view");
    if (acc.sparse) {
      check(acc.substitutions.indicesView, doc.bufferViews.size(), at["sparse"]["indices"]["bufferView"],
            "buffer view");
      check(acc.substitutions.valuesView, doc.bufferViews.size(), at["sparse"]["values"]["bufferView"],
            "buffer view");
    }
  }
  for (std::size_t b = 0; b < doc.bufferViews.size(); ++b)
    check(doc.bufferViews[b].buffer, doc.buffers.size(), top["bufferViews"][b]["buffer"], "buffer");
  for (std::size_t s = 0; s < doc.skins.size(); ++s) {
    check(doc.skins[s].inverseBindMatrices, doc.accessors.size(), top["skins"][s]["inverseBindMatrices"],
          "accessor");
    for (std::size_t j = 0; j < doc.skins[s].joints.size(); ++j)
      check(doc.skins[s].joints[j], doc.nodes.size(), top["skins"][s]["joints"][j], "node");
  }
  for (std::size_t a = 0; a < doc.animations.size(); ++a) {
    const Animation& anim = doc.animations[a];
    const JsonPointer at = top["animations"][a];
    for (std::size_t s = 0; s < anim.samplers.size(); ++s) {
      check(anim.samplers[s].input, doc.accessors.size(), at["samplers"][s]["input"], "accessor");
      check(anim.samplers[s].output, doc.accessors.size(), at["samplers"][s]["output"], "accessor");
    }
    for (std::size_t c = 0; c < anim.channels.size(); ++c) {
      // Counted within this animation: a channel names one of its own animation's samplers, not
      // one of the document's.
      check(anim.channels[c].sampler, anim.samplers.size(), at["channels"][c]["sampler"], "sampler");
      check(anim.channels[c].node, doc.nodes.size(), at["channels"][c]["target"]["node"], "node");
    }
  }
}

// GLB: a 12-byte header ("glTF", version, length) and chunks of (length, type, data), the JSON
// first and an optional binary chunk after it.
struct GlbChunks {
  // A view into the file's bytes, like bin below, which stays valid while the file is mapped.
  std::string_view json;
  const std::uint8_t* bin = nullptr;
  std::size_t binSize = 0;
  bool hasBin = false;
};

std::uint32_t le32(const std::uint8_t* p) {
  // Put together byte by byte, so neither the alignment of p nor the machine's byte order matters:
  // 1C 01 00 00 is 28 + 256 = 284.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Finds the JSON and binary chunks without copying them. True with out left empty when the version
// is not 2, as what follows the header is then not read; the caller has to look at version before
// it uses out.
bool splitGlb(const std::uint8_t* data, std::size_t size, GlbChunks& out, std::uint32_t& version,
              std::string* error) {
  // 12 bytes of header and 8 for the first chunk's length and type.
  if (size < 20) return *error = "byte 0: a GLB file needs a 12-byte header and a JSON chunk", false;
  version = le32(data + 4);
  if (version != 2) return true;
  const std::size_t length = le32(data + 8);
  // A file longer than declared is accepted, and what lies past length is not looked at.
  if (length > size) {
    *error = "byte 8: the header declares " + std::to_string(length) + " bytes, the file has " +
             std::to_string(size);
    return false;
  }
  std::size_t at = 12;
  bool first = true;
  // Goes on while a chunk's length and type fit; fewer than 8 bytes at the end are ignored.
  while (at + 8 <= length) {
    const std::size_t chunkLength = le32(data + at);
    const std::uint32_t type = le32(data + at + 4);
    // The subtraction cannot wrap, as the loop has made sure that at + 8 is within length.
    if (chunkLength > length - at - 8) {
      *error = "byte " + std::to_string(at) + ": a chunk of " + std::to_string(chunkLength) +
               " bytes runs past the end of the file";
      return false;
    }
    const std::uint8_t* chunk = data + at + 8;
    if (first) {
      if (type != 0x4E4F534Au) return *error = "byte 16: the first chunk is not JSON", false;
      out.json = std::string_view(reinterpret_cast<const char*>(chunk), chunkLength);
      first = false;
    } else if (type == 0x004E4942u && !out.hasBin) {
      // The first binary chunk counts; later ones and chunks of other types are passed over.
      out.bin = chunk, out.binSize = chunkLength, out.hasBin = true;
    }
    // Chunks start on 4-byte boundaries, so the length is rounded up: a chunk of 21 bytes at 12
    // puts the next at 12 + 8 + 24 = 44.
    at += 8 + (chunkLength + 3) / 4 * 4;
  }
  if (first) return *error = "byte 12: no JSON chunk", false;
  return true;
}

// A buffer view's bytes, checked against its buffer when something reads them: views that
// nothing reads may be broken without harm.
// The asset's version alone, or "" when the JSON does not say.
std::string probeVersion(std::string_view json) {
  // A fresh parser starts again from the beginning, since the first reading broke off at a fault.
  // ParseDocument uses the answer to tell a file of another version from a broken one.
  od::parser parser;
  od::document document;
  od::value version;
  if (parser.iterate(json.data(), json.size(), json.size() + MappedFile::kReadPadding).get(document) ||
      document["asset"]["version"].get(version))
    return {};
  // A string is returned as it stands, "1.0" for instance; a number 1 or 1.0 becomes "1", and 1.5
  // gives "". get returns 0 for success, hence the negations.
  std::string_view text;
  if (!version.get_string().get(text)) return std::string(text);
  // A whole number that the version names; one that no integer holds names none.
  double number = 0;
  if (!version.get_double().get(number) && std::floor(number) == number && std::fabs(number) < 1e15)
    return std::to_string(static_cast<long long>(number));
  return {};
}

// Checks that a buffer view lies in its buffer: false with error set when it does not.
bool checkView(const Document& doc, int viewIndex, std::string* error) {
  // The subscripts need viewIndex to be 0 or more and checkIndices to have passed the document.
  const BufferView& view = doc.bufferViews[viewIndex];
  const Buffer& buffer = doc.buffers[view.buffer];
  // Written with a subtraction that the first test keeps from wrapping: in a buffer of 100 bytes,
  // offset 90 and length 20 fail, as 20 is more than the 10 left.
  if (view.byteOffset > buffer.byteLength || view.byteLength > buffer.byteLength - view.byteOffset) {
    if (error)
      *error =
          FaultAt(JsonPointer()["bufferViews"][viewIndex],
                  "bytes " + std::to_string(view.byteOffset) + " to " +
                      std::to_string(view.byteOffset + view.byteLength) + " reach past the end of buffer " +
                      std::to_string(view.buffer) + " (" + std::to_string(buffer.byteLength) + " bytes)");
    return false;
  }
  return true;
}

// Defined further down with the walk over the mapped files; declared here because viewBytes calls
// it.
void releaseMappedPages(const Document& doc, const std::uint8_t* begin, std::size_t length);

// Bytes [offset, offset + length) of a buffer view that checkView found in its buffer, the range
// inside the view: where they lie, or decoded into held from the buffer's base64 text, whose pages
// then go (they are read in again from the file if the bytes are read again). Null for bytes held
// as text when decode is false.
const std::uint8_t* viewBytes(const Document& doc, int viewIndex, std::size_t offset, std::size_t length,
                              bool decode, std::unique_ptr<std::uint8_t[]>& held) {
  const BufferView& view = doc.bufferViews[viewIndex];
  const Buffer& buffer = doc.buffers[view.buffer];
  const std::size_t from = view.byteOffset + offset;
  // Plain bytes: held stays empty, and the pointer is good as long as doc keeps the buffer's data.
  if (buffer.base64.empty()) return buffer.data + from;
  if (!decode) return nullptr;
  // Every 3 bytes are 4 characters: the groups that hold the range are decoded.
  const std::size_t firstGroup = from / 3, endGroup = (from + length + 2) / 3;
  // For bytes 10 to 14 (from 10, length 5) the groups are 3 and 4: characters 12 to 19, which
  // decode to bytes 9 to 14. The pointer returned skips from % 3 = 1 of them.
  const std::string_view text = buffer.base64.substr(4 * firstGroup, 4 * (endGroup - firstGroup));
  held = std::make_unique_for_overwrite<std::uint8_t[]>(text.size() * 3 / 4 + 1);
  decodeBase64Into(text, held.get());  // the text was checked at load
  releaseMappedPages(doc, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return held.get() + from % 3;
}

}  // namespace

bool Document::Uses(const std::string& extension) const {
  return std::find(extensionsUsed.begin(), extensionsUsed.end(), extension) != extensionsUsed.end();
}

// Maps the file, walks its JSON and checks its indices; the files it refers to are opened by
// LoadBuffers. It returns true for a file of another version as well, with the records empty,
// partial or unchecked, so a caller must look at doc.version before it uses them.
bool ParseDocument(const std::string& path, Document& doc, std::string* error) {
  std::string reason;
  doc.path = path;
  std::size_t slash = path.find_last_of('/');
  // "models/a.gltf" gives "models" and a bare "a.gltf" gives ".", so that a relative name can be
  // put behind folder and a slash.
  doc.folder = slash == std::string::npos ? "." : path.substr(0, slash);
  doc.file = std::make_unique<MappedFile>();
  if (!doc.file->Open(path, &reason)) {
    if (error) *error = reason;
    return false;
  }
  const std::uint8_t* data = doc.file->data();
  const std::size_t size = doc.file->size();
  std::string_view json(reinterpret_cast<const char*>(data), size);
  GlbChunks glb;
  const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  if (binary) {
    std::uint32_t version = 0;
    if (!splitGlb(data, size, glb, version, &reason)) {
      if (error) *error = reason;
      return false;
    }
    if (version != 2) {
      // splitGlb stopped at the header here, so there is no JSON to read: the version is all that
      // is learned of the content.
      doc.version = std::to_string(version);
      return true;
    }
    json = glb.json;
  }

  try {
    // The parser may go at the end of this block: the views that doc keeps lead into the mapped
    // file or doc.uriCopies, and other strings were copied.
    od::parser parser;
    od::document document;
    // The mapped file is followed by readable padding, so the JSON is parsed where it lies.
    const std::size_t capacity = json.size() + MappedFile::kReadPadding;
    check(parser.iterate(json.data(), json.size(), capacity).get(document), Where{}, "a JSON document");
    od::value root;
    check(document.get_value().get(root), Where{}, "a JSON object");
    readJson(root, doc);
  } catch (const JsonFault& e) {
    // glTF 1.0 files differ in shape (objects where 2.0 has arrays): they read as their version.
    if (std::string version = probeVersion(json); !version.empty() && version[0] != '2') {
      doc.version = version;
      return true;
    }
    if (error) *error = FaultLine(e);
    return false;
  }
  // A file of another version may also pass the walk without a fault; its indices are then left
  // unchecked. A file that gives no version ends here too.
  if (doc.version.empty() || doc.version[0] != '2') return true;
  try {
    checkIndices(doc);
  } catch (const JsonFault& e) {
    if (error) *error = FaultLine(e);
    return false;
  }

  // The buffers: the GLB chunk, data URIs (decoded later), external files (mapped later).
  for (std::size_t b = 0; b < doc.buffers.size(); ++b) {
    if (doc.bufferUris[b].empty()) {
      // Only buffer 0 may stand for the binary chunk, and only when it has no uri.
      if (b == 0 && binary && glb.hasBin) {
        doc.buffers[b].data = glb.bin;
        // The chunk may be longer than the buffer, for example by its padding, but not shorter.
        if (glb.binSize < doc.buffers[b].byteLength) {
          if (error)
            *error =
                FaultAt(JsonPointer()["buffers"][0],
                        "byteLength " + std::to_string(doc.buffers[b].byteLength) + " is more than the " +
                            std::to_string(glb.binSize) + " bytes of the binary chunk");
          return false;
        }
        continue;
      }
      if (doc.buffers[b].byteLength > 0) {
        if (error)
          *error =
              FaultAt(JsonPointer()["buffers"][b], "has no uri (and is not the binary chunk of a GLB file)");
        return false;
      }
    }
  }
  // One slot for each buffer, so that LoadBuffers can store a file under its buffer's number;
  // slots of buffers without a file of their own stay null.
  doc.externalFiles.resize(doc.buffers.size());
  return true;
}

// Gives each buffer with a uri its data and each embedded image its own copy of its bytes. Needs a
// document of version 2 that ParseDocument accepted, and has to run before accessors are read, as
// those buffers have no data until then.
bool LoadBuffers(Document& doc, std::string* error) {
  for (std::size_t b = 0; b < doc.buffers.size(); ++b) {
    Buffer& buffer = doc.buffers[b];
    const std::string_view uri = doc.bufferUris[b];
    const JsonPointer where = JsonPointer()["buffers"][b];
    if (uri.empty()) continue;  // the GLB chunk, or an empty buffer
    DataUri dataUri;
    if (parseDataUri(uri, dataUri)) {
      std::size_t length = 0;
      if (dataUri.base64) {
        // Stays text: the characters are checked here and decoded by viewBytes, range by range,
        // when something reads them.
        buffer.base64 = withoutPadding(dataUri.data);
        if (!base64Length(buffer.base64, &length)) {
          if (error) *error = FaultAt(where["uri"], "the base64 data is malformed");
          return false;
        }
      } else {
        // Percent-encoded data is decoded at once, and doc.decoded owns the bytes that buffer.data
        // points to.
        std::vector<std::uint8_t>& bytes = doc.decoded.emplace_back();
        std::string raw = percentDecoded(dataUri.data);
        bytes.assign(raw.begin(), raw.end());
        buffer.data = bytes.data();
        length = bytes.size();
      }
      // More data than byteLength is accepted; checkView holds the views to byteLength, so the
      // surplus is not read.
      if (length < buffer.byteLength) {
        if (error)
          *error = FaultAt(where, "byteLength " + std::to_string(buffer.byteLength) + " is more than the " +
                                      std::to_string(length) + " bytes of its data URI");
        return false;
      }
      continue;
    }
    std::string name = percentDecoded(uri);
    std::string file = doc.folder + "/" + name;
    auto mapped = std::make_unique<MappedFile>();
    std::string reason;
    // The decoded name is tried first ("my%20mesh.bin" opens "my mesh.bin"), then the uri as
    // written, for a file whose name really contains "%20". When decoding changed nothing there is
    // no second try.
    if (!mapped->Open(file, &reason)) {
      file = doc.folder + "/" + std::string(uri);
      if (name == uri || !mapped->Open(file, &reason)) {
        if (error) *error = FaultAt(where, "cannot read \"" + name + "\": " + reason);
        return false;
      }
    }
    doc.externalPaths.push_back(file);
    if (mapped->size() < buffer.byteLength) {
      if (error)
        *error = FaultAt(where, "byteLength " + std::to_string(buffer.byteLength) + " is more than the " +
                                    std::to_string(mapped->size()) + " bytes of \"" + name + "\"");
      return false;
    }
    buffer.data = mapped->data();
    doc.externalFiles[b] = std::move(mapped);
  }
  // After the buffers, since an image in a buffer view is read from them. Images given as file
  // references are passed over.
  for (std::size_t i = 0; i < doc.images.size(); ++i) {
    Image& image = doc.images[i];
    if (image.bufferView >= 0) {
      if (!checkView(doc, image.bufferView, error)) return false;
      const std::size_t length = doc.bufferViews[image.bufferView].byteLength;
      std::unique_ptr<std::uint8_t[]> held;
      const std::uint8_t* bytes = viewBytes(doc, image.bufferView, 0, length, true, held);
      image.bytes.assign(bytes, bytes + length);
    } else if (!doc.imageData[i].empty()) {
      DataUri dataUri;
      // The result needs no test, as readJson stored only text that parseDataUri had taken.
      parseDataUri(doc.imageData[i], dataUri);
      if (dataUri.base64) {
        if (!decodeBase64(dataUri.data, image.bytes)) {
          if (error) *error = FaultAt(JsonPointer()["images"][i]["uri"], "the base64 data is malformed");
          return false;
        }
      } else {
        std::string raw = percentDecoded(dataUri.data);
        image.bytes.assign(raw.begin(), raw.end());
      }
    }
  }
  return true;
}

namespace {

// Where an accessor's elements lie, checked against its view and buffer: each element takes
// elementSize bytes, stride bytes apart. Matrix columns of 1- and 2-byte components start on
// 4-byte boundaries.
struct Layout {
  // Null without a buffer view, and where a check left base64 text undecoded.
  const std::uint8_t* data = nullptr;
  // Stays 0 without a buffer view, where forEachElement has no dense elements to walk.
  std::size_t stride = 0;
  std::size_t componentSize = 0;
  int columns = 1, rows = 1;
  // Bytes from one column to the next; for a scalar or vector the whole element, as it has one
  // column.
  std::size_t columnStride = 0;
  // Sparse substitutions: their indices and values, checked to lie in their views.
  const std::uint8_t* sparseIndices = nullptr;
  const std::uint8_t* sparseValues = nullptr;
  // The bytes decoded from base64 text for a read, where the pointers above point.
  std::unique_ptr<std::uint8_t[]> held, heldIndices, heldValues;
};

// What a layout is taken for: a read, which needs the bytes, or a check, which does not decode
// base64 text.
enum class Bytes { kRead, kCheck };

// The substitutions of a sparse accessor, checked against their buffer views.
bool sparseLayoutOf(const Document& doc, int index, Layout& layout, Bytes bytes, std::string* error) {
  // layout.columnStride and layout.columns must be set already, as layoutOf does, for they give
  // the size of a value.
  const Accessor::Sparse& s = doc.accessors[index].substitutions;
  const std::size_t indexSize = componentSize(s.indicesType);
  const std::size_t elementSize = layout.columnStride * layout.columns;
  if (!checkView(doc, s.indicesView, error) || !checkView(doc, s.valuesView, error)) return false;
  const std::size_t indicesLength = doc.bufferViews[s.indicesView].byteLength;
  const std::size_t valuesLength = doc.bufferViews[s.valuesView].byteLength;
  // Each offset is tested before it is subtracted. With 3 substitutions of 2-byte indices, 6 bytes
  // must be left in the index view after indicesOffset, and 3 elements in the value view.
  if (s.indicesOffset > indicesLength || s.count * indexSize > indicesLength - s.indicesOffset ||
      s.valuesOffset > valuesLength || s.count * elementSize > valuesLength - s.valuesOffset) {
    if (error)
      *error = FaultAt(JsonPointer()["accessors"][static_cast<std::size_t>(index)]["sparse"],
                       std::to_string(s.count) + " substitutions reach past their buffer views");
    return false;
  }
  const bool decode = bytes == Bytes::kRead;
  layout.sparseIndices =
      viewBytes(doc, s.indicesView, s.indicesOffset, s.count * indexSize, decode, layout.heldIndices);
  layout.sparseValues =
      viewBytes(doc, s.valuesView, s.valuesOffset, s.count * elementSize, decode, layout.heldValues);
  return true;
}

// Works out the shape of an element first, then its place. On a failure it returns false, with the
// reason in error unless that is null, and the layout is not to be used. index must name an
// accessor; of the callers, DenseBytes alone tests it.
bool layoutOf(const Document& doc, int index, Layout& layout, Bytes bytes, std::string* error) {
  const Accessor& a = doc.accessors[index];
  layout.componentSize = componentSize(a.componentType);
  if (a.type == "MAT2" || a.type == "MAT3" || a.type == "MAT4") {
    layout.columns = layout.rows = a.type == "MAT2" ? 2 : a.type == "MAT3" ? 3 : 4;
  } else {
    layout.rows = a.components;
  }
  // Columns are rounded up to 4 bytes: a MAT3 of 1-byte components takes 4 a column and 12 in all,
  // one of 2-byte components 8 and 24.
  layout.columnStride = (layout.rows * layout.componentSize + 3) / 4 * 4;
  // Vectors get no such padding: 3 components of 1 byte stay 3 bytes.
  if (layout.columns == 1) layout.columnStride = layout.rows * layout.componentSize;
  const std::size_t elementSize = layout.columnStride * layout.columns;
  if (a.sparse && !sparseLayoutOf(doc, index, layout, bytes, error)) return false;
  // No view is no fault: data stays null, the readers leave the dense elements at zero, and sparse
  // substitutions may still fill some.
  if (a.bufferView < 0) return true;
  const BufferView& view = doc.bufferViews[a.bufferView];
  if (!checkView(doc, a.bufferView, error)) return false;
  layout.stride = view.byteStride ? view.byteStride : elementSize;
  // The last element needs its own bytes but no full stride: 10 elements of 12 bytes, 16 apart
  // from byte 8, need 8 + 16 * 9 + 12 = 164.
  const std::size_t needed = a.count == 0 ? 0 : a.byteOffset + layout.stride * (a.count - 1) + elementSize;
  if (a.count > 0 && (a.byteOffset > view.byteLength || needed > view.byteLength)) {
    if (error)
      *error = FaultAt(JsonPointer()["accessors"][static_cast<std::size_t>(index)],
                       std::to_string(a.count) + " elements from byte " + std::to_string(a.byteOffset) +
                           " need " + std::to_string(needed) + " bytes of buffer view " +
                           std::to_string(a.bufferView) + ", which has " + std::to_string(view.byteLength));
    return false;
  }
  // An accessor without elements passes the test with whatever offset it has; the clip keeps the
  // pointer inside the view, and the length is 0. In the example of 164 bytes from byte 8 the
  // length is 156.
  const std::size_t offset = std::min(a.byteOffset, view.byteLength);
  layout.data = viewBytes(doc, a.bufferView, offset, needed - std::min(needed, offset), bytes == Bytes::kRead,
                          layout.held);
  return true;
}

// One component as a float, with wider types copied by memcpy since p need not be aligned.
// Normalized integers are divided by their type's largest value, which maps unsigned ones to 0 to
// 1 and signed ones to -1 to 1.
float componentAsFloat(const std::uint8_t* p, int type, bool normalized) {
  switch (type) {
    case kFloat: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case kUnsignedByte:
      return normalized ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
    case kByte: {
      const auto c = static_cast<std::int8_t>(*p);
      // The smallest value would fall just below -1 (-128 / 127 is about -1.008), hence the clamp.
      return normalized ? std::max(static_cast<float>(c) / 127.0f, -1.0f) : static_cast<float>(c);
    }
    case kUnsignedShort: {
      std::uint16_t c;
      std::memcpy(&c, p, 2);
      return normalized ? static_cast<float>(c) / 65535.0f : static_cast<float>(c);
    }
    case kShort: {
      std::int16_t c;
      std::memcpy(&c, p, 2);
      return normalized ? std::max(static_cast<float>(c) / 32767.0f, -1.0f) : static_cast<float>(c);
    }
    case kUnsignedInt: {
      std::uint32_t c;
      std::memcpy(&c, p, 4);
      // Divided as a double, since a float holds all whole numbers exactly only up to 2^24.
      return normalized ? static_cast<float>(static_cast<double>(c) / 4294967295.0) : static_cast<float>(c);
    }
    default:
      return 0;
  }
}

// Signed and float types give 0; it is made sure beforehand, in readAccessor and ReadIntegers,
// that the type is one of the three unsigned ones.
std::uint32_t componentAsInteger(const std::uint8_t* p, int type) {
  switch (type) {
    case kUnsignedByte:
      return *p;
    case kUnsignedShort: {
      std::uint16_t c;
      std::memcpy(&c, p, 2);
      return c;
    }
    case kUnsignedInt: {
      std::uint32_t c;
      std::memcpy(&c, p, 4);
      return c;
    }
    default:
      return 0;
  }
}

// Calls put(element, firstComponentByte) for every element of the accessor, the sparse
// substitutions after the dense elements.
template <typename Put>
bool forEachElement(const Document& doc, int index, const Layout& layout, Put put, std::string* error) {
  const Accessor& a = doc.accessors[index];
  // Without dense data put is not called for these elements, so the output keeps what the caller
  // filled it with, which is zeros in ReadFloats and ReadIntegers.
  if (layout.data)
    for (std::size_t e = 0; e < a.count; ++e) put(e, layout.data + e * layout.stride);
  if (!a.sparse) return true;
  const Accessor::Sparse& s = a.substitutions;
  const std::size_t indexSize = componentSize(s.indicesType);
  const std::size_t elementSize = layout.columnStride * layout.columns;
  const std::uint8_t* indices = layout.sparseIndices;
  const std::uint8_t* values = layout.sparseValues;
  const JsonPointer where = JsonPointer()["accessors"][static_cast<std::size_t>(index)]["sparse"];
  for (std::size_t i = 0; i < s.count; ++i) {
    const std::uint32_t target = componentAsInteger(indices + i * indexSize, s.indicesType);
    // put writes to the target's place in the output, so a target beyond the count must be refused
    // here. The substitutions before it have been written by then.
    if (target >= a.count) {
      if (error)
        *error = FaultAt(where, "substitution " + std::to_string(i) + " names element " +
                                    std::to_string(target) + " of " + std::to_string(a.count));
      return false;
    }
    // The value replaces what the dense walk wrote; of two substitutions for one element the later
    // wins.
    put(target, values + i * elementSize);
  }
  return true;
}

}  // namespace

bool CheckAccessor(const Document& doc, int index, std::string* error) {
  Layout layout;
  // Tests shape and ranges alone, so buffers kept as base64 are not decoded. The targets of sparse
  // substitutions are not looked at; they are tested when the elements are read.
  return layoutOf(doc, index, layout, Bytes::kCheck, error);
}

// The stretch of bytes from the first element to the end of the last, gaps of a stride included.
// begin is null, with a true result, for an accessor without a view and for a buffer kept as
// base64 text, so it has to be tested.
bool DenseBytes(const Document& doc, int index, const std::uint8_t** begin, std::size_t* length) {
  Layout layout;
  if (index < 0 || static_cast<std::size_t>(index) >= doc.accessors.size()) return false;
  // Sparse accessors are refused, because their dense bytes alone do not give their values.
  if (!layoutOf(doc, index, layout, Bytes::kCheck, nullptr) || doc.accessors[index].sparse) return false;
  const Accessor& a = doc.accessors[index];
  *begin = layout.data;
  *length = a.bufferView >= 0 && a.count > 0
                ? layout.stride * (a.count - 1) + layout.columnStride * layout.columns
                : 0;
  return true;
}

namespace {

template <typename Each>
void forEachMappedFile(const Document& doc, Each each) {
  // file is null before ParseDocument has made it; externalFiles has null slots for buffers that
  // are not in a file of their own.
  if (doc.file) each(*doc.file);
  for (const std::unique_ptr<MappedFile>& file : doc.externalFiles)
    if (file) each(*file);
}

void releaseMappedPages(const Document& doc, const std::uint8_t* begin, std::size_t length) {
  // The range is offered to each mapped file, as it is not known here which one holds it. It may
  // lie in none, when the text was unescaped into doc.uriCopies, so Release has to bear a range
  // that is not its own.
  forEachMappedFile(doc, [&](const MappedFile& file) { file.Release(begin, length); });
}

}  // namespace

void ReleasePages(const Document& doc, const std::uint8_t* begin, std::size_t length) {
  releaseMappedPages(doc, begin, length);
}

void ReleaseAllPages(const Document& doc) {
  // Covers the document's own file and the external ones; the bytes in doc.decoded and
  // doc.uriCopies are not in mapped files and stay.
  forEachMappedFile(doc, [](const MappedFile& file) { file.Release(file.data(), file.size()); });
}

// Fills out with the asked number of floats for each element, whatever the accessor has: a VEC3
// read with 4 gets 0 as its fourth, one read with 2 loses its third. After a failure the contents
// of out are not to be used.
bool ReadFloats(const Document& doc, int index, int components, std::vector<float>& out, std::string* error) {
  Layout layout;
  if (!layoutOf(doc, index, layout, Bytes::kRead, error)) return false;
  const Accessor& a = doc.accessors[index];
  const int taken = std::min(components, a.components);
  out.assign(a.count * components, 0.0f);
  // Floats packed without gaps, exactly as wide as asked and without substitutions, are already
  // laid out like out and are copied in one go; anything else goes element by element.
  if (a.componentType == kFloat && layout.columns == 1 && taken == a.components && taken == components &&
      layout.stride == layout.columnStride && layout.data && !a.sparse) {
    std::memcpy(out.data(), layout.data, out.size() * sizeof(float));
    return true;
  }
  return forEachElement(
      doc, index, layout,
      [&](std::size_t e, const std::uint8_t* p) {
        float* o = out.data() + e * components;
        for (int c = 0; c < taken; ++c) {
          // Matrices are stored column after column, and the padding between columns is stepped
          // over: component 4 of a MAT3 of 1-byte values is column 1, row 1, at byte 4 + 1 = 5.
          const int column = c / layout.rows, row = c % layout.rows;
          o[c] = componentAsFloat(p + column * layout.columnStride + row * layout.componentSize,
                                  a.componentType, a.normalized);
        }
      },
      error);
}

namespace {

// Calls each(e, value) for every element of a plain list of indices: one unsigned integer an
// element, in a buffer view, without sparse substitutions, most of a file's integers. The loop
// runs over locals alone, which the compiler keeps in registers, with the component's type looked
// at once. False, calling nothing, for any other accessor.
template <typename Each>
bool eachPlainIndex(const Accessor& a, const Layout& layout, Each each) {
  // Without layout.data there is nothing to walk, and substitutions are left to forEachElement,
  // which applies them.
  if (a.components != 1 || layout.columns != 1 || !layout.data || a.sparse) return false;
  const std::uint8_t* const from = layout.data;
  const std::size_t count = a.count, stride = layout.stride;
  // The argument carries a type, and its value is not used: each call below makes a loop of its
  // own for that width.
  const auto walk = [from, count, stride, &each](auto component) {
    for (std::size_t e = 0; e < count; ++e) {
      decltype(component) value;
      std::memcpy(&value, from + e * stride, sizeof value);
      each(e, std::uint32_t{value});
    }
  };
  if (a.componentType == kUnsignedInt)
    walk(std::uint32_t{});
  else if (a.componentType == kUnsignedShort)
    walk(std::uint16_t{});
  else if (a.componentType == kUnsignedByte)
    walk(std::uint8_t{});
  else
    return false;
  return true;
}

}  // namespace

bool ReadIntegers(const Document& doc, int index, int components, std::vector<std::uint32_t>& out,
                  std::string* error) {
  Layout layout;
  if (!layoutOf(doc, index, layout, Bytes::kRead, error)) return false;
  const Accessor& a = doc.accessors[index];
  // Signed and float components are refused here, as componentAsInteger would turn them into zeros
  // without a word.
  if (a.componentType != kUnsignedByte && a.componentType != kUnsignedShort &&
      a.componentType != kUnsignedInt) {
    if (error)
      *error = FaultAt(JsonPointer()["accessors"][static_cast<std::size_t>(index)]["componentType"],
                       "is not an unsigned integer type");
    return false;
  }
  const int taken = std::min(components, a.components);
  out.assign(a.count * components, 0);
  std::uint32_t* const to = out.data();
  // A refusal by eachPlainIndex has written nothing, so the general walk below can start afresh.
  if (components == 1 && eachPlainIndex(a, layout, [to](std::size_t e, std::uint32_t v) { to[e] = v; }))
    return true;
  return forEachElement(
      doc, index, layout,
      [&](std::size_t e, const std::uint8_t* p) {
        std::uint32_t* o = out.data() + e * components;
        for (int c = 0; c < taken; ++c)
          o[c] = componentAsInteger(p + c * layout.componentSize, a.componentType);
      },
      error);
}

// The largest value of a plain index list, for which base64 text is decoded. False, with largest
// untouched and no reason given, when the layout does not hold or eachPlainIndex declines.
bool LargestIndex(const Document& doc, int index, std::uint32_t* largest) {
  Layout layout;
  if (!layoutOf(doc, index, layout, Bytes::kRead, nullptr)) return false;
  // Also the result for a list without elements, which therefore looks like one that names only
  // element 0.
  std::uint32_t found = 0;
  if (!eachPlainIndex(doc.accessors[index], layout,
                      [&found](std::size_t, std::uint32_t v) { found = std::max(found, v); }))
    return false;
  *largest = found;
  return true;
}

}  // namespace scene::gltf
