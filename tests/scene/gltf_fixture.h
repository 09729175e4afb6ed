// Small glTF files that tests write themselves: the JSON document with one binary buffer beside
// it, and the accessors the tests fill from their own numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kvdtest {

class GltfFixture {
 public:
  GltfFixture() {
    document["asset"] = {{"version", "2.0"}};
    document["scene"] = 0;
    document["scenes"] = nlohmann::json::array({nlohmann::json::object()});
    document["accessors"] = nlohmann::json::array();
    document["bufferViews"] = nlohmann::json::array();
  }

  // An accessor of float components; type is "SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4".
  int Floats(const std::vector<float>& values, const std::string& type) {
    int width = Width(type);
    nlohmann::json accessor =
        View(values.data(), values.size() * sizeof(float), 5126, values.size() / width, type);
    // Positions and key times must state their bounds.
    std::vector<float> low(width, 0), high(width, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::size_t k = i % width;
      low[k] = i < static_cast<std::size_t>(width) ? values[i] : std::min(low[k], values[i]);
      high[k] = i < static_cast<std::size_t>(width) ? values[i] : std::max(high[k], values[i]);
    }
    if (type == "SCALAR" || type == "VEC3") accessor["min"] = low, accessor["max"] = high;
    return Add(accessor);
  }

  // An accessor of unsigned 16-bit values: indices ("SCALAR") or joints ("VEC4").
  int Shorts(const std::vector<std::uint16_t>& values, const std::string& type = "SCALAR") {
    return Add(
        View(values.data(), values.size() * sizeof(std::uint16_t), 5123, values.size() / Width(type), type));
  }

  // Writes the document to path and its buffer beside it, as path + ".bin".
  void Write(const std::string& path) {
    std::string bin = path + ".bin";
    std::string name = bin.substr(bin.find_last_of('/') + 1);
    document["buffers"] = nlohmann::json::array({{{"byteLength", bytes.size()}, {"uri", name}}});
    std::ofstream(bin, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(path) << document.dump(1);
  }

  // The document with its buffer inside: as a base64 data URI (a .gltf), or as a GLB's binary chunk.
  std::string EmbeddedText() {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
      base64 += alphabet[(v >> 18) & 63];
      base64 += alphabet[(v >> 12) & 63];
      base64 += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
      base64 += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    nlohmann::json doc = document;
    doc["buffers"] = {{{"byteLength", bytes.size()}, {"uri", "data:application/octet-stream;base64," + base64}}};
    return doc.dump();
  }
  std::vector<char> Glb() {
    nlohmann::json doc = document;
    doc["buffers"] = {{{"byteLength", bytes.size()}}};
    std::string json = doc.dump();
    while (json.size() % 4) json += ' ';
    std::vector<char> bin = bytes;
    while (bin.size() % 4) bin.push_back(0);
    std::vector<char> out;
    auto put = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    put(2);
    put(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    put(static_cast<std::uint32_t>(json.size()));
    put(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put(static_cast<std::uint32_t>(bin.size()));
    put(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
  }

  nlohmann::json document;

 private:
  static int Width(const std::string& type) {
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT4") return 16;
    return 1;
  }

  nlohmann::json View(const void* data, std::size_t size, int componentType, std::size_t count,
                      const std::string& type) {
    while (bytes.size() % 4) bytes.push_back(0);
    std::size_t offset = bytes.size();
    bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, data, size);
    document["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    return {{"bufferView", document["bufferViews"].size() - 1},
            {"componentType", componentType},
            {"count", count},
            {"type", type}};
  }

  int Add(const nlohmann::json& accessor) {
    document["accessors"].push_back(accessor);
    return static_cast<int>(document["accessors"].size()) - 1;
  }

  std::vector<char> bytes;
};

}  // namespace kvdtest
