// A glTF 2.0 file (.gltf text or .glb binary) read into plain records: the JSON parsed once with
// simdjson's on-demand parser over the memory-mapped file, the buffers resolved (GLB chunk, base64
// data URIs, external files), and accessors read out with their strides, normalised integer types
// and sparse substitutions. scene/gltf_interchange.cpp makes the interchange record of them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "io/mapped_file.h"

namespace scene::gltf {

// Accessor component types, by their glTF codes.
enum ComponentType : int {
  kByte = 5120,
  kUnsignedByte = 5121,
  kShort = 5122,
  kUnsignedShort = 5123,
  kUnsignedInt = 5125,
  kFloat = 5126,
};

enum PrimitiveMode : int {
  kPoints = 0,
  kLines = 1,
  kLineLoop = 2,
  kLineStrip = 3,
  kTriangles = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
};

struct Buffer {
  std::size_t byteLength = 0;
  const std::uint8_t* data = nullptr;  // byteLength bytes once resolved
  // Or, for a base64 data URI, its text (checked, without the padding), decoded where a read takes
  // its bytes, so that the whole buffer is never held decoded.
  std::string_view base64;
};

struct BufferView {
  int buffer = -1;
  std::size_t byteOffset = 0;
  std::size_t byteLength = 0;
  std::size_t byteStride = 0;  // 0: elements packed
};

struct Accessor {
  int bufferView = -1;  // -1: all zeros (before any sparse substitution)
  std::size_t byteOffset = 0;
  int componentType = 0;
  bool normalized = false;
  std::size_t count = 0;
  std::string type;  // "SCALAR", "VEC2", ... "MAT4"
  int components = 0;  // 1, 2, 3, 4, 4 (MAT2), 9, 16
  struct Sparse {
    std::size_t count = 0;
    int indicesView = -1;
    std::size_t indicesOffset = 0;
    int indicesType = 0;
    int valuesView = -1;
    std::size_t valuesOffset = 0;
  };
  bool sparse = false;
  Sparse substitutions;
};

// A material's texture slot.
struct TextureSlot {
  int texture = -1;
  int texCoord = 0;
};

struct Material {
  std::string name;
  TextureSlot baseColor;
  bool specularGlossiness = false;  // KHR_materials_pbrSpecularGlossiness
  TextureSlot diffuse;  // its diffuse texture
};

struct Texture {
  int source = -1;
  int sampler = -1;
};

struct Image {
  std::string name;
  std::string uri;  // an external file, percent-escapes decoded; empty for embedded data
  std::string mimeType;  // the mimeType member, or the media type of a data URI
  bool embedded = false;  // a data URI or a buffer view
  std::vector<std::uint8_t> bytes;  // the embedded image file, once LoadBuffers read it
  int bufferView = -1;
};

struct Primitive {
  int mode = kTriangles;
  int indices = -1;
  int material = -1;
  int position = -1;
  int normal = -1;
  int tangent = -1;
  std::vector<int> texcoords;  // TEXCOORD_0, TEXCOORD_1, ...
  std::vector<int> colors;
  std::vector<int> joints;
  std::vector<int> weights;
  bool draco = false;  // KHR_draco_mesh_compression
  struct Target {  // a morph target: accessors of the offsets it adds
    int position = -1;
    int normal = -1;
  };
  std::vector<Target> targets;
};

struct Mesh {
  std::string name;
  std::vector<Primitive> primitives;
  std::vector<float> weights;  // the morph targets' own weights
  std::vector<std::string> targetNames;  // extras.targetNames
};

// A node's extras member, as the host's user-defined properties show it.
struct Property {
  std::string key;
  std::string value;
  bool nested = false;  // an object or array: no text of its own
};

struct Node {
  std::string name;
  std::vector<int> children;
  bool hasMatrix = false;
  std::array<float, 16> matrix{};  // column-major, as the file gives it
  bool hasTranslation = false, hasRotation = false, hasScale = false;
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
  std::array<float, 3> scale{1, 1, 1};
  int mesh = -1;
  int skin = -1;
  int camera = -1;
  int light = -1;  // KHR_lights_punctual
  bool hasExtensions = false;
  std::vector<Property> extras;
};

struct Skin {
  int inverseBindMatrices = -1;
  std::vector<int> joints;
};

enum class Path { kTranslation, kRotation, kScale, kWeights, kOther };
enum class Interpolation { kLinear, kStep, kCubicSpline };

// A sampler's input and output, and a channel's sampler and node, are given in every document
// ParseDocument accepts: it refuses animations that lack them.
struct AnimationSampler {
  int input = -1;
  int output = -1;
  Interpolation interpolation = Interpolation::kLinear;
};

struct Channel {
  int sampler = -1;
  int node = -1;
  Path path = Path::kOther;
};

struct Animation {
  std::string name;
  std::vector<AnimationSampler> samplers;
  std::vector<Channel> channels;
};

struct Camera {
  bool orthographic = false;
  float aspectRatio = 0;
  float yfov = 3.1415f / 2;
};

struct Light {
  enum Type { kDirectional, kPoint, kSpot } type = kPoint;
  std::array<float, 3> color{1, 1, 1};
  float intensity = 1;
  bool hasRange = false;
  float range = 0;
};

struct Scene {
  std::string name;
  std::vector<int> nodes;
};

struct Document {
  std::string path;  // for messages
  std::string folder;  // external files resolve against it
  std::string version;
  std::vector<std::string> extensionsUsed;
  std::vector<std::string> extensionsRequired;
  int scene = -1;  // the "scene" property; -1 when absent
  std::vector<Scene> scenes;
  std::vector<Node> nodes;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Image> images;
  int samplerCount = 0;
  std::vector<Accessor> accessors;
  std::vector<BufferView> bufferViews;
  std::vector<Buffer> buffers;
  std::vector<Skin> skins;
  std::vector<Animation> animations;
  std::vector<Camera> cameras;
  std::vector<Light> lights;

  bool Uses(const std::string& extension) const;

  // What the records point into: the mapped file (GLB chunk, data URIs) and buffers read apart.
  // The URIs of buffers and the data URIs of images wait, as views into the mapped file, for
  // LoadBuffers.
  std::unique_ptr<MappedFile> file;
  std::vector<std::unique_ptr<MappedFile>> externalFiles;
  std::vector<std::string> externalPaths;  // the buffer files read, for build systems
  std::deque<std::vector<std::uint8_t>> decoded;
  std::vector<std::string_view> bufferUris;
  std::vector<std::string_view> imageData;
  std::deque<std::string> uriCopies;  // URIs that held escapes, unescaped
};

// Reads the file's JSON and records, without touching the buffers. False with error set to one
// line naming the place in the file (a JSON pointer or byte offset) and the reason. A file of
// another glTF version reads, with version set, and nothing else.
bool ParseDocument(const std::string& path, Document& doc, std::string* error);

// Resolves every buffer and the data of embedded images. False with error set.
bool LoadBuffers(Document& doc, std::string* error);

// The values of an accessor as floats, components values per element (the accessor's own
// components, at most components of them, the rest 0): normalised integers are mapped to [0, 1]
// or [-1, 1] and other integers converted as they are. False with error set when the accessor
// reaches outside its buffer view or buffer.
bool ReadFloats(const Document& doc, int accessor, int components, std::vector<float>& out, std::string* error);

// Checks that an accessor's elements and substitutions lie in their buffer views, as a read does
// before it takes any memory for them: false with error set when they do not.
bool CheckAccessor(const Document& doc, int accessor, std::string* error);

// Where an accessor's elements lie in its buffer: false when reading it would fail, and when it
// has sparse substitutions (whose indices only a read checks). An accessor without a buffer view
// lies nowhere (begin null, length 0), nor does one in base64 text (begin null, with its length).
bool DenseBytes(const Document& doc, int accessor, const std::uint8_t** begin, std::size_t* length);

// Lets the pages of a mapped input go that hold these bytes; they are read in again from the file
// when they are read again. Bytes outside the mapped files stay. The pages of base64 text go as a
// read decodes it.
void ReleasePages(const Document& doc, const std::uint8_t* begin, std::size_t length);
void ReleaseAllPages(const Document& doc);

// The values of an integer accessor (indices, joints), components values per element.
bool ReadIntegers(const Document& doc, int accessor, int components, std::vector<std::uint32_t>& out,
                  std::string* error);

// The largest value of a plain list of indices (one unsigned integer an element, no sparse
// substitutions, in a buffer view), read where it lies; false for any other accessor, and for one
// that ReadIntegers would refuse.
bool LargestIndex(const Document& doc, int accessor, std::uint32_t* largest);

}  // namespace scene::gltf
