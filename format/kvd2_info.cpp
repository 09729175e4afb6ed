// What `kvdexp info` shows of a file: the records read back by the reader, as an indented summary
// or as JSON whose keys are the files' field names.
#include "format/kvd2_info.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "format/kvd2_layout.h"
#include "format/kvd2_reader.h"

namespace {

using Json = nlohmann::ordered_json;

// Texts in the files are 8-bit, in whatever code page the artist's host used, while JSON text is
// UTF-8. Text that already is valid UTF-8 is kept; otherwise every byte is taken as Latin-1, so
// no byte is lost and the JSON printer never meets an invalid sequence.
bool isUtf8(const std::string& text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. Zero marks a byte that cannot
    // lead: a stray continuation byte, 0xC0 or 0xC1, which could begin nothing but overlong forms,
    // or a byte above 0xF4.
    const std::size_t extra = c >= 0xC2 && c <= 0xDF   ? 1
                              : c >= 0xE0 && c <= 0xEF ? 2
                              : c >= 0xF0 && c <= 0xF4 ? 3
                                                       : 0;
    // The sequence takes extra + 1 bytes, so n - i must exceed extra. With 0xE2 as the last byte
    // but one, n - i is 2 and extra is 2, and the text is refused. This also keeps the reads of
    // text[i + k] below inside the text.
    if (extra == 0 || n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8 either.
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // The second byte is enough to tell: E0 80 80 would be an overlong U+0000, ED A0 80 the
    // surrogate U+D800, and F4 90 80 80 the value U+110000.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
        (c == 0xF4 && next >= 0x90))
      return false;
    i += extra + 1;
  }
  return true;
}

// The choice is made for the text as a whole: one invalid byte makes every byte from 0x80 up count
// as Latin-1, even those that would form a valid sequence by themselves.
std::string jsonText(const std::string& text) {
  if (isUtf8(text)) return text;
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // A Latin-1 byte is its own code point, which takes two UTF-8 bytes: the top two bits go in
      // the first, the low six in the second. 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Taking the array by reference ties the bound to the field's real size, and strnlen allows a name
// that fills it with no NUL. The summary prints these bytes as they are; the JSON takes them
// through fixedJson.
std::string fixedText(const char (&field)[kvd2::kNameSize]) {
  return std::string(field, strnlen(field, kvd2::kNameSize));
}
std::string fixedJson(const char (&field)[kvd2::kNameSize]) { return jsonText(fixedText(field)); }

// A float widened to double is exact, and the JSON printer writes the shortest text that reads
// back to that double, so the text reads back to the same 32-bit value. JSON has no infinities
// or NaN; those are written as strings rather than lost as null.
Json number(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return static_cast<double>(v);
}

Json numbers(const float* v, std::size_t count) {
  Json out = Json::array();
  for (std::size_t i = 0; i < count; ++i) out.push_back(number(v[i]));
  return out;
}

// Sixteen numbers in one flat list, in the order the array holds them, row after row by its first
// index.
Json matrixJson(const Kvd2Matrix& m) { return numbers(&m.m[0][0], 16); }

Json matricesJson(const std::vector<Kvd2Matrix>& matrices) {
  Json out = Json::array();
  for (const Kvd2Matrix& m : matrices) out.push_back(matrixJson(m));
  return out;
}

Json vertexJson(const Kvd2Vertex& v) {
  Json out;
  out["position"] = numbers(v.position, 3);
  out["uv"] = numbers(v.uv, 2);
  out["normal"] = numbers(v.normal, 3);
  out["color"] = v.color;
  return out;
}

// The counts come from the record's own fields and not from the array sizes. An ordered_json keeps
// its keys in the order they are first assigned, so reordering these lines reorders the output.
Json meshJson(const Kvd2Mesh& mesh) {
  Json out;
  out["name"] = fixedJson(mesh.name);
  out["vertexCount"] = mesh.vertexCount;
  out["materialKey"] = mesh.materialKey;
  out["hasSkin"] = mesh.hasSkin;
  out["weightCount"] = mesh.weightCount;
  out["properties"] = jsonText(mesh.properties);
  Json vertices = Json::array();
  for (const Kvd2Vertex& v : mesh.vertices) vertices.push_back(vertexJson(v));
  out["vertices"] = std::move(vertices);
  out["matrices"] = matricesJson(mesh.matrices);
  Json strips = Json::array();
  for (const Kvd2Strip& strip : mesh.strips)
    strips.push_back(std::vector<std::uint16_t>(strip.indices.begin(), strip.indices.end()));
  out["strips"] = std::move(strips);
  Json weights = Json::array();
  for (const Kvd2VertexWeights& vertex : mesh.weights) {
    // Started as an array so that a vertex without items prints as [] and keeps its place; a
    // default Json would print as null.
    Json items = Json::array();
    for (const Kvd2Weight& item : vertex.items) {
      Json w;
      w["weight"] = number(item.weight);
      w["boneIndex"] = item.boneIndex;
      items.push_back(std::move(w));
    }
    weights.push_back(std::move(items));
  }
  out["weights"] = std::move(weights);
  return out;
}

std::size_t indexCount(const Kvd2Mesh& mesh) { return mesh.strips.IndexCount(); }

// Properties texts may run over several lines; the summary shows them on one.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Dropping the carriage return makes a CR LF pair show as a single \n, the same as a lone LF.
    if (c == '\r') continue;
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

nlohmann::ordered_json ModelToJson(const Kvd2Model& model) {
  Json out;
  out["name"] = fixedJson(model.name);
  out["frameCount"] = model.frameCount;
  out["meshCount"] = model.meshCount;
  out["materialCount"] = model.materialCount;
  out["tagCount"] = model.tagCount;
  out["reservedCount"] = model.reservedCount;
  out["anySkin"] = model.anySkin;
  out["sampleMatrix"] = model.sampleMatrix;
  out["boneCount"] = model.boneCount;
  Json materials = Json::array();
  for (const Kvd2Material& material : model.materials) {
    Json m;
    m["textureFile"] = fixedJson(material.textureFile);
    m["materialKey"] = material.materialKey;
    materials.push_back(std::move(m));
  }
  out["materials"] = std::move(materials);
  Json tags = Json::array();
  for (const Kvd2Tag& tag : model.tags) {
    Json t;
    t["name"] = fixedJson(tag.name);
    t["properties"] = jsonText(tag.properties);
    Json positions = Json::array();
    // Positions lie as x, y, z runs. The test i + 2 < size takes whole triples and has no
    // subtraction that could wrap on an empty vector; 7 floats give the triples at 0 and 3 and
    // leave the last float out.
    for (std::size_t i = 0; i + 2 < tag.positions.size(); i += 3)
      positions.push_back(numbers(&tag.positions[i], 3));
    t["positions"] = std::move(positions);
    tags.push_back(std::move(t));
  }
  out["tags"] = std::move(tags);
  Json meshes = Json::array();
  for (const Kvd2Mesh& mesh : model.meshes) meshes.push_back(meshJson(mesh));
  out["meshes"] = std::move(meshes);
  return out;
}

nlohmann::ordered_json BoneFileToJson(const Kvd2BoneFile& file) {
  Json out;
  out["boneCount"] = file.boneCount;
  out["frameCount"] = file.frameCount;
  Json bones = Json::array();
  for (const Kvd2BoneRecord& bone : file.bones) {
    Json b;
    b["name"] = fixedJson(bone.name);
    b["index"] = bone.index;
    b["parentIndex"] = bone.parentIndex;
    b["matrices"] = matricesJson(bone.matrices);
    bones.push_back(std::move(b));
  }
  out["bones"] = std::move(bones);
  return out;
}

// Names and properties go out in the file's own bytes, without the UTF-8 conversion the JSON
// needs.
void PrintModelSummary(const Kvd2Model& model, std::ostream& out) {
  out << "model \"" << fixedText(model.name) << "\"\n";
  out << "  frames " << model.frameCount << ", meshes " << model.meshCount << ", materials "
      << model.materialCount << ", tags " << model.tagCount << ", reserved " << model.reservedCount << "\n";
  out << "  skin " << (model.anySkin ? "yes" : "no") << ", sampling "
      << (model.sampleMatrix ? "one matrix a frame" : "all vertices a frame") << ", bones " << model.boneCount
      << "\n";
  for (std::size_t k = 0; k < model.materials.size(); ++k) {
    const Kvd2Material& m = model.materials[k];
    out << "  material " << k << " \"" << fixedText(m.textureFile) << "\" key " << m.materialKey << "\n";
  }
  for (std::size_t k = 0; k < model.tags.size(); ++k) {
    const Kvd2Tag& t = model.tags[k];
    // Integer division counts whole triples, the same number of positions that ModelToJson lists.
    out << "  tag " << k << " \"" << fixedText(t.name) << "\": " << t.positions.size() / 3 << " positions\n";
    if (!t.properties.empty()) out << "    properties \"" << oneLine(t.properties) << "\"\n";
  }
  for (std::size_t k = 0; k < model.meshes.size(); ++k) {
    const Kvd2Mesh& m = model.meshes[k];
    // The frame count is the model's, repeated on each mesh line; the vertex and weight counts are
    // the mesh's own fields, while strips and indices are counted from the strips.
    out << "  mesh " << k << " \"" << fixedText(m.name) << "\": " << m.vertexCount << " vertices, "
        << model.frameCount << " frames, " << m.strips.size() << " strips, " << indexCount(m) << " indices, "
        << m.weightCount << " weights" << (m.hasSkin ? "" : " (no skin)") << ", material key "
        << m.materialKey << "\n";
    if (!m.properties.empty()) out << "    properties \"" << oneLine(m.properties) << "\"\n";
  }
}

void PrintBoneFileSummary(const Kvd2BoneFile& file, std::ostream& out) {
  out << "bone file: " << file.boneCount << " bones, " << file.frameCount << " frames\n";
  // Parents always come before their children, so one pass gives every bone its depth.
  std::vector<std::size_t> depth(file.bones.size(), 0);
  for (std::size_t k = 0; k < file.bones.size(); ++k) {
    const Kvd2BoneRecord& bone = file.bones[k];
    // The sign is tested before the cast, which would turn -1 into a huge number. A parent that is
    // not an earlier record counts as none, so depth is read only where it is already set. Parents
    // -1, 0, 1, 0 give depths 0, 1, 2, 1 and indents of 2, 4, 6 and 4 spaces.
    const bool hasParent = bone.parentIndex >= 0 && static_cast<std::size_t>(bone.parentIndex) < k;
    depth[k] = hasParent ? depth[static_cast<std::size_t>(bone.parentIndex)] + 1 : 0;
    out << std::string(2 + 2 * depth[k], ' ') << bone.index << " \"" << fixedText(bone.name) << "\" parent "
        << bone.parentIndex << "\n";
  }
}

// Reads the whole file, picks the reader by the magic and prints only once that reader has
// accepted everything, so a refused file leaves out untouched. A refusal after the file is read
// reaches the one error line at the end through reason.
bool PrintKvdInfo(const std::string& path, bool asJson, std::ostream& out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  const auto hasMagic = [&bytes](const char(&magic)[kvd2::kMagicSize]) {
    // The size is tested first, so an empty or very short file is never compared past its end and
    // is reported as neither kind.
    return bytes.size() >= kvd2::kMagicSize && std::memcmp(bytes.data(), magic, kvd2::kMagicSize) == 0;
  };
  std::string reason;
  if (hasMagic(kvd2::kBoneMagic)) {
    Kvd2BoneFile file;
    if (ReadKvd2BoneFile(bytes.data(), bytes.size(), &file, &reason)) {
      // dump throws on a string that is not valid UTF-8, which is why each text taken from a file
      // passes through jsonText on its way into the JSON.
      if (asJson)
        out << BoneFileToJson(file).dump(2) << "\n";
      else
        PrintBoneFileSummary(file, out);
      return true;
    }
  } else if (hasMagic(kvd2::kModelMagic)) {
    Kvd2Model model;
    if (ReadKvd2Model(bytes.data(), bytes.size(), &model, &reason)) {
      if (asJson)
        out << ModelToJson(model).dump(2) << "\n";
      else
        PrintModelSummary(model, out);
      return true;
    }
  } else {
    reason = "neither a model file (\"KV2\") nor a bone file (\"KB2\")";
  }
  // Reached for an unknown magic and also when the chosen reader refuses the file; the other
  // reader is not tried, so the reason is that of the format the magic named.
  if (error) *error = path + ": " + reason;
  return false;
}
