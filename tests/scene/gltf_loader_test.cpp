// The direct glTF reader on files made here: the same quad stored every way glTF allows (data
// URI, external buffer, GLB; packed, interleaved, sparse, normalised integers) exports the same
// model file, and the same one the Assimp path writes where Assimp reads the storage right.
// Broken files are refused with the place in the file, and files the reader leaves to Assimp
// carry a note.
#include <IL/il.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/worker_pool.h"
#include "scene/mesh_supply.h"
#include "scene/scene.h"
#include "scene/scene_loader.h"
#include "tests/support/export_harness.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Files made here ------------------------------------------------------------------------

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  // Three bytes make a 24-bit group that is cut into four 6-bit indices. A single leftover byte
  // 0x4D gives the group 0x4D0000, whose top two indices are 19 and 16, so the text is "TQ==".
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    // The last two characters carry data only if the second and third bytes of the group exist.
    // One leftover byte therefore ends in two padding signs and two leftover bytes end in one;
    // empty input gives an empty string.
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

// Appends the value's bytes as they lie in memory. glTF buffers are little-endian, so the result
// fits the format on a little-endian host. The deduced type sets how many bytes are written, which
// is why callers spell out types such as std::uint16_t{0}.
template <typename T>
void Put(std::vector<std::uint8_t>& bin, T value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  bin.insert(bin.end(), p, p + sizeof value);
}

// Pads with zeros up to the next multiple of four, so 9 bytes become 12 and 12 stay 12. glTF wants
// each accessor to start at a multiple of its component size, and four covers the floats used
// here.
void Align(std::vector<std::uint8_t>& bin) {
  while (bin.size() % 4) bin.push_back(0);
}

// A glTF document and its one binary buffer, before they are stored.
struct Gltf {
  // Entries refer to each other by their position in the arrays, so the order in which views and
  // accessors are added matters. The "buffers" entry stays out until the file is stored, because
  // its length depends on the finished bin.
  json doc;
  std::vector<std::uint8_t> bin;

  // Returns the index of the new view. A stride of 0 leaves the key out, which glTF takes as
  // tightly packed elements. The first push turns the absent "bufferViews" value into an array.
  int View(std::size_t offset, std::size_t length, std::size_t stride = 0) {
    json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
    if (stride) view["byteStride"] = stride;
    doc["bufferViews"].push_back(view);
    return static_cast<int>(doc["bufferViews"].size()) - 1;
  }
  int Accessor(json accessor) {
    doc["accessors"].push_back(accessor);
    return static_cast<int>(doc["accessors"].size()) - 1;
  }
  // An accessor over values of one component type, in a view of their own.
  template <typename T>
  int Values(const std::vector<T>& values, const char* type, std::size_t count, int componentType) {
    // The offset is taken before anything is appended, so bin must already end on a boundary that
    // suits T. The padding added at the end of each call keeps this true for the next one.
    const std::size_t at = bin.size();
    for (T v : values) Put(bin, v);
    const int view = View(at, bin.size() - at);
    // Comes after the view is made, so that the view's length covers the values alone and not the
    // padding. The count passed on is in elements, not components: 18 floats of type VEC3 have a
    // count of 6.
    Align(bin);
    return Accessor({{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
  }
};

// Corners of a unit quad, in the file's axes, and their texture coordinates (0 or 1, which every
// integer type stores exactly).
const float kPositions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const float kUvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
// Two triangles that share the diagonal from corner 0 to corner 2.
const std::uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

// Ways to lay out the same four corners. Each value changes either the positions, the texture
// coordinates or the bytes around them, while the indices are stored alike, so the exported model
// should not depend on the choice.
enum class Storage {
  kPacked,
  kInterleaved,
  kSparse,
  kUnsignedShortUv,
  kUnsignedByteUv,
  kQuantizedPositions,
  // Packed behind 4 or 8 bytes nothing reads: base64 text holds 3 bytes in every 4 characters, and
  // the attributes begin at each place within such a group.
  kBehindFourBytes,
  kBehindEightBytes,
};

// The quad on a node whose translation has more digits than a double holds.
Gltf Quad(Storage storage) {
  // The order of building fixes the accessor numbers: indices first as accessor 0, then the
  // positions as 1 and the texture coordinates as 2. The refusal tests reach for accessor 1 by
  // number.
  Gltf g;
  // nlohmann::json reads a braced list of pairs that begin with a string as an object and other
  // lists as arrays. The extra pair of braces around the scene and the node is what makes each an
  // array of one object.
  g.doc = {{"asset", {{"version", "2.0"}}},
           {"scene", 0},
           {"scenes", {{{"nodes", {0}}}}},
           {"nodes",
            {{{"name", "quad"},
              {"mesh", 0},
              {"translation", {-0.07904822439840125109869401756656, 0.5, 0.25}}}}}};
  json attributes;
  const std::size_t start = g.bin.size();
  for (std::uint16_t i : kIndices) Put(g.bin, i);
  Align(g.bin);
  const int indices = g.Accessor({{"bufferView", g.View(start, 12)}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}});
  // glTF requires bounds on POSITION accessors. The same numbers serve the float and the unsigned
  // short storage, because the corners are 0 or 1 in both.
  const json positionBounds = {{"min", {0, 0, 0}}, {"max", {1, 1, 0}}};
  if (storage == Storage::kInterleaved) {
    // Each vertex takes 12 bytes of position, 8 of texture coordinates and 8 of padding, which
    // gives the stride of 28 and a view of 112 bytes.
    const std::size_t at = g.bin.size();
    for (int v = 0; v < 4; ++v) {
      for (float f : kPositions[v]) Put(g.bin, f);
      for (float f : kUvs[v]) Put(g.bin, f);
      Put(g.bin, 0.0f), Put(g.bin, 0.0f);  // padding the stride carries over
    }
    const int view = g.View(at, g.bin.size() - at, 28);
    json position = {{"bufferView", view}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}};
    position.update(positionBounds);
    attributes["POSITION"] = g.Accessor(position);
    // Uses the same view as the positions. The offset of 12 steps over the first position, and the
    // stride then carries the reader from one vertex's coordinates to the next.
    attributes["TEXCOORD_0"] = g.Accessor({{"bufferView", view}, {"byteOffset", 12}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}});
  } else {
    if (storage == Storage::kSparse) {
      // No view: four zeros, every one replaced by a substitution.
      std::size_t at = g.bin.size();
      // The loop variable's type makes each index one byte, matching component type 5121 below.
      // Four of them also leave bin on a multiple of four for the floats that follow. glTF asks
      // for sparse indices in increasing order.
      for (std::uint8_t i : {0, 1, 2, 3}) Put(g.bin, i);
      const int indexView = g.View(at, 4);
      at = g.bin.size();
      for (const auto& p : kPositions)
        for (float f : p) Put(g.bin, f);
      const int valueView = g.View(at, g.bin.size() - at);
      json position = {{"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
                       {"sparse", {{"count", 4}, {"indices", {{"bufferView", indexView}, {"componentType", 5121}}},
                                   {"values", {{"bufferView", valueView}}}}}};
      position.update(positionBounds);
      attributes["POSITION"] = g.Accessor(position);
    } else if (storage == Storage::kQuantizedPositions) {
      // Integer positions, as KHR_mesh_quantization allows.
      g.doc["extensionsUsed"] = g.doc["extensionsRequired"] = {"KHR_mesh_quantization"};
      const std::size_t at = g.bin.size();
      for (const auto& p : kPositions) {
        // Three shorts are 6 bytes, and the extra one brings each element to 8, hence the stride
        // of 8 and the view of 32 bytes. The accessor is not marked normalized, so a stored 1
        // means 1.0 and not 1/65535.
        for (float f : p) Put(g.bin, static_cast<std::uint16_t>(f));
        Put(g.bin, std::uint16_t{0});  // each element on 4 bytes
      }
      json position = {{"bufferView", g.View(at, 32, 8)}, {"componentType", 5123}, {"count", 4}, {"type", "VEC3"}};
      position.update(positionBounds);
      attributes["POSITION"] = g.Accessor(position);
    } else {
      // The 12 index bytes fill whole base64 groups of three. Four bytes of filler put the
      // positions at offset 16, the second byte of a group (16 % 3 = 1), and eight put them at 20,
      // the third (20 % 3 = 2).
      if (storage == Storage::kBehindFourBytes || storage == Storage::kBehindEightBytes)
        Put(g.bin, std::uint32_t{0xdeadbeef});
      if (storage == Storage::kBehindEightBytes) Put(g.bin, std::uint32_t{0xdeadbeef});
      const std::size_t at = g.bin.size();
      for (const auto& p : kPositions)
        for (float f : p) Put(g.bin, f);
      json position = {{"bufferView", g.View(at, 48)}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}};
      position.update(positionBounds);
      attributes["POSITION"] = g.Accessor(position);
    }
    const std::size_t at = g.bin.size();
    // Starts as float; the loop below switches it together with the bytes it writes, so that the
    // accessor's component type and the data agree.
    int type = 5126;
    for (const auto& uv : kUvs)
      for (float f : uv) {
        // A coordinate of 1 becomes 65535 or 255, the largest value of its type, and comes back as
        // exactly 1 when a normalized accessor is divided by that maximum.
        if (storage == Storage::kUnsignedShortUv) Put(g.bin, static_cast<std::uint16_t>(f * 65535)), type = 5123;
        else if (storage == Storage::kUnsignedByteUv) Put(g.bin, static_cast<std::uint8_t>(f * 255)), type = 5121;
        else Put(g.bin, f);
      }
    // Measured before the padding: 32 bytes for floats, 16 for shorts and 8 for bytes.
    const std::size_t length = g.bin.size() - at;
    Align(g.bin);
    json uv = {{"bufferView", g.View(at, length)}, {"componentType", type}, {"count", 4}, {"type", "VEC2"}};
    // Without this flag the integers would mean themselves, and a corner would have the texture
    // coordinate 65535 or 255 instead of 1.
    if (type != 5126) uv["normalized"] = true;
    attributes["TEXCOORD_0"] = g.Accessor(uv);
  }
  g.doc["meshes"] = {{{"name", "quad"}, {"primitives", {{{"attributes", attributes}, {"indices", indices}}}}}};
  return g;
}

// Selects how the buffer travels with the document: inside the JSON text, in a file beside it, or
// as a chunk of one binary file. It also decides the name of the scene file, quad.glb or
// quad.gltf.
enum class Container { kDataUri, kExternal, kGlb };

// Stores the document in folder and returns the scene file's path.
std::string Store(Gltf g, Container container, const std::string& folder) {
  // The document arrives by value, so this entry and the padding further down do not reach the
  // caller's copy. The length is the one before GLB padding; the format lets the binary chunk be
  // up to three bytes longer than the buffer.
  g.doc["buffers"] = {{{"byteLength", g.bin.size()}}};
  if (container == Container::kDataUri) {
    g.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(g.bin);
  } else if (container == Container::kExternal) {
    // A name with a space, escaped in the URI as the format asks.
    g.doc["buffers"][0]["uri"] = "quad%20data.bin";
    std::ofstream(folder + "/quad data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(g.bin.data()), static_cast<std::streamsize>(g.bin.size()));
  }
  if (container != Container::kGlb) {
    const std::string path = folder + "/quad.gltf";
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before its path is returned and a loader opens it.
    std::ofstream(path) << g.doc.dump(2);
    return path;
  }
  // GLB chunks must be whole multiples of four bytes. The JSON is filled up with spaces, which a
  // parser ignores, and the binary chunk with zeros; both happen before any length is written.
  std::string text = g.doc.dump();
  while (text.size() % 4) text += ' ';
  Align(g.bin);
  std::vector<std::uint8_t> glb;
  for (char c : std::string("glTF")) glb.push_back(static_cast<std::uint8_t>(c));
  Put(glb, std::uint32_t{2});
  // The total covers the 12-byte header, two chunk headers of 8 bytes and both padded chunks. It
  // lies at byte 8, the JSON chunk's length at byte 12 and its type at byte 16, the places the
  // broken GLB cases overwrite or expect in the error.
  Put(glb, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + g.bin.size()));
  Put(glb, static_cast<std::uint32_t>(text.size()));
  // In little-endian order these four bytes spell "JSON", and the type of the second chunk below
  // spells "BIN" followed by a zero byte.
  Put(glb, std::uint32_t{0x4E4F534A});
  glb.insert(glb.end(), text.begin(), text.end());
  Put(glb, static_cast<std::uint32_t>(g.bin.size()));
  Put(glb, std::uint32_t{0x004E4942});
  glb.insert(glb.end(), g.bin.begin(), g.bin.end());
  const std::string path = folder + "/quad.glb";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
  return path;
}

// ---- Exports --------------------------------------------------------------------------------

std::unique_ptr<scene::Scene> Load(const std::string& path, scene::GltfReader reader, std::string* error) {
  // Everything but the reader stays at its default, so two loads of one path differ only in who
  // reads it. The result is null when loading fails, and the callers then print error.
  scene::LoadOptions options;
  options.gltfReader = reader;
  return scene::LoadScene(path, options, error);
}

// The model file's bytes of an export of the scene file, or "" when it does not load.
std::string ExportedModel(const std::string& path, scene::GltfReader reader) {
  std::string error;
  auto scene = Load(path, reader, &error);
  // The function returns a value, so the fatal ASSERT macros cannot be used here. The failure is
  // recorded and the early return keeps the null scene from being dereferenced.
  EXPECT_TRUE(scene) << error;
  if (!scene) return {};
  kvdtest::TempDir dir;
  kvdtest::ExportRun run = kvdtest::RunExport(*scene, kvdtest::DefaultOptions(), dir.file("model.kvd"));
  EXPECT_TRUE(run.modelWritten) << run.modelError;
  // Opened as binary so that no byte is translated; the callers compare the whole file. The
  // content is copied into the string before the temporary directory goes out of scope.
  std::ifstream in(dir.file("model.kvd"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One export through Assimp of the plainest storage is the yardstick, and each case is read by the
// direct reader and compared with it byte for byte. This checks the storages against each other
// and against the second reader at once.
TEST(GltfStorage, EveryStorageOfTheQuadExportsTheSameModel) {
  kvdtest::TempDir reference;
  const std::string assimp = ExportedModel(Store(Quad(Storage::kPacked), Container::kDataUri, reference.path()),
                                           scene::GltfReader::kAssimp);
  // A failed load yields an empty string, which would equal an empty reference, so the test stops
  // here rather than compare nothing with nothing.
  ASSERT_FALSE(assimp.empty());
  struct Case {
    Storage storage;
    Container container;
    const char* what;
  };
  const Case cases[] = {
      {Storage::kPacked, Container::kDataUri, "packed, base64 data URI"},
      {Storage::kPacked, Container::kExternal, "packed, external buffer with an escaped name"},
      {Storage::kPacked, Container::kGlb, "packed, GLB"},
      {Storage::kInterleaved, Container::kDataUri, "interleaved with a stride"},
      {Storage::kInterleaved, Container::kGlb, "interleaved, GLB"},
      {Storage::kSparse, Container::kDataUri, "sparse positions without a view"},
      {Storage::kUnsignedShortUv, Container::kDataUri, "normalised unsigned short texture coordinates"},
      {Storage::kUnsignedByteUv, Container::kGlb, "normalised unsigned byte texture coordinates, GLB"},
      {Storage::kQuantizedPositions, Container::kDataUri, "unsigned short positions with a stride"},
      {Storage::kBehindFourBytes, Container::kDataUri, "attributes from the second byte of a base64 group"},
      {Storage::kBehindEightBytes, Container::kDataUri, "attributes from the third byte of a base64 group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Store uses fixed file names, so each case gets a directory of its own and cannot pick up
    // another case's files.
    kvdtest::TempDir dir;
    const std::string path = Store(Quad(c.storage), c.container, dir.path());
    // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, which would print both binary files
    // on a mismatch.
    EXPECT_TRUE(ExportedModel(path, scene::GltfReader::kDirect) == assimp);
  }
}

// Where Assimp reads a storage wrongly, the two readers cannot agree: Assimp copies the bytes of
// normalised integer texture coordinates as if they were floats.
// Only identical vertices are shared, through either reader: two triangles of a quad that each
// carry their own corners share the two corners on their edge, but not where a texture coordinate
// lies one step of a float apart, as Blender's glTF exporter writes them beside a mirror's seam.
TEST(GltfStorage, CornersARoundingApartStayApartThroughBothReaders) {
  // The next float above 1, about 1.00000012. A reader that merges corners within a tolerance
  // would take it for 1.
  const float apart = std::nextafter(1.0f, 2.0f);
  Gltf g;
  g.doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", {0}}}}},
           {"nodes", {{{"name", "quad"}, {"mesh", 0}}}}};
  // Six corners for two triangles without an index list. Corners 0 and 3 coincide, as do 2 and 4,
  // so four distinct positions remain.
  const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
  // Corners 0 and 3 agree on (0, 1), but corner 2 has (1, 0) where corner 4 has (apart, 0). That
  // leaves five distinct texture coordinates: one shared pair and four single ones.
  const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 1, apart, 0, 0, 0};
  const int positionAccessor = g.Values(positions, "VEC3", 6, 5126);
  g.doc["accessors"][positionAccessor]["min"] = {0, 0, 0};
  g.doc["accessors"][positionAccessor]["max"] = {1, 1, 0};
  const int uvAccessor = g.Values(uvs, "VEC2", 6, 5126);
  const json attributes = {{"POSITION", positionAccessor}, {"TEXCOORD_0", uvAccessor}};
  g.doc["meshes"] = {{{"name", "quad"}, {"primitives", {{{"attributes", attributes}}}}}};
  kvdtest::TempDir dir;
  const std::string path = Store(g, Container::kDataUri, dir.path());
  for (scene::GltfReader reader : {scene::GltfReader::kDirect, scene::GltfReader::kAssimp}) {
    SCOPED_TRACE(reader == scene::GltfReader::kDirect ? "direct" : "assimp");
    std::string error;
    auto loaded = Load(path, reader, &error);
    ASSERT_TRUE(loaded) << error;
    scene::SceneNode* node = loaded->FindNode("quad");
    ASSERT_TRUE(node);
    auto* mesh = dynamic_cast<scene::MeshBase*>(node->object);
    ASSERT_TRUE(mesh);
    // Positions and texture coordinates are counted separately: the edge's two positions are
    // shared, giving 4, while its nearly equal coordinates stay apart, giving 5. A tolerant merge
    // would give 4 for both, and no sharing would give 6.
    EXPECT_EQ(mesh->GetMesh().numVerts, 4);
    EXPECT_EQ(mesh->GetMesh().numTVerts, 5);
  }
}

TEST(GltfStorage, AssimpMisreadsNormalisedTextureCoordinates) {
  kvdtest::TempDir dir;
  const std::string floats = Store(Quad(Storage::kPacked), Container::kDataUri, dir.path());
  const std::string direct = ExportedModel(floats, scene::GltfReader::kDirect);
  kvdtest::TempDir other;
  const std::string shorts = Store(Quad(Storage::kUnsignedShortUv), Container::kDataUri, other.path());
  EXPECT_TRUE(ExportedModel(shorts, scene::GltfReader::kDirect) == direct);
  // Pins down a difference between the readers. It fails once Assimp reads normalised coordinates
  // correctly, and then the short storage can also be compared through both readers.
  EXPECT_FALSE(ExportedModel(shorts, scene::GltfReader::kAssimp) == direct);
}

// Image names in URIs are escaped ("%20" for a space); Assimp looks for the escaped name and so
// does not find the image.
TEST(GltfStorage, EscapedImageNamesNameTheFile) {
  kvdtest::TempDir dir;
  std::vector<ILubyte> pixels(8 * 8 * 4, 200);
  // DevIL has to be initialised before its other calls, and it works on whichever image is bound,
  // so the image is generated and bound before it is given pixels and saved.
  ilInit();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  ilTexImage(8, 8, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data());
  ilEnable(IL_FILE_OVERWRITE);
  // The image is saved under its plain name, in the directory the scene file will go to, because a
  // relative URI in glTF is resolved against the scene file's location.
  ASSERT_TRUE(ilSaveImage(dir.file("grey tile.png").c_str()));
  ilDeleteImages(1, &image);
  Gltf g = Quad(Storage::kPacked);
  // The primitive names material 0, whose base colour names texture 0, whose source is image 0,
  // whose URI holds the escaped name. Breaking any link would leave the material without this
  // texture.
  g.doc["images"] = {{{"uri", "grey%20tile.png"}}};
  g.doc["textures"] = {{{"source", 0}}};
  g.doc["materials"] = {{{"name", "tile"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  g.doc["meshes"][0]["primitives"][0]["material"] = 0;
  const std::string path = Store(g, Container::kDataUri, dir.path());
  for (scene::GltfReader reader : {scene::GltfReader::kDirect, scene::GltfReader::kAssimp}) {
    const bool direct = reader == scene::GltfReader::kDirect;
    SCOPED_TRACE(direct ? "direct" : "assimp");
    std::string error;
    auto s = Load(path, reader, &error);
    ASSERT_TRUE(s) << error;
    kvdtest::TempDir out;
    // Assimp's name finds no file: an error, and the model written all the same to show the name.
    kvdtest::ExportRun run =
        kvdtest::RunExport(*s, kvdtest::DefaultOptions(), out.file("model.kvd"), "", /*keepGoing=*/true);
    ASSERT_TRUE(run.modelWritten) << run.modelError;
    ASSERT_EQ(run.model.materialCount, 1);
    EXPECT_EQ(std::string(run.model.materials[0].textureFile), direct ? "grey tile.png" : "grey%20tile.png");
    // The direct reader's name leads to the saved file and gives no error; the still escaped name
    // must give at least one.
    EXPECT_EQ(run.hostErrors.empty(), direct);
  }
}

// ---- Skins and animation ----------------------------------------------------------------------

// A strip of quads along x on a chain of joints (one of them unnamed) under a turned armature,
// with a skin whose vertices follow two joints each, and two animations: joint rotations with
// linear keys, the armature's translation as a cubic spline and a joint's scale in steps.
// jointsOf gives each strip column's two joints; a third joint, when given, takes a tenth of every
// vertex.
Gltf SkinnedStrip(std::function<std::array<std::uint16_t, 2>(int column)> jointsOf, int thirdJoint = -1) {
  // Nodes are numbered by position: 0 is the mesh, 1 the armature and 2 to 5 the four joints.
  // Skin, channels and children below rely on these numbers, so a node added in front would shift
  // them all.
  constexpr int kJoints = 4, kColumns = 9;
  Gltf g;
  g.doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", {0, 1}}}}}};
  g.doc["nodes"] = {{{"name", "skinned"}, {"mesh", 0}, {"skin", 0}},
                    {{"name", "armature"}, {"children", {2}}, {"rotation", {0, 0.7071068, 0, 0.7071068}}}};
  for (int j = 0; j < kJoints; ++j) {
    // The first joint sits at the armature's origin and each later one lies one unit along x from
    // its parent. Joint j is node 2 + j, so its child, the next joint, is node 3 + j; the last
    // joint has no child.
    json joint = {{"translation", {j ? 1.0 : 0.0, 0, 0}}};
    if (j != 2) joint["name"] = "joint" + std::to_string(j);
    if (j + 1 < kJoints) joint["children"] = {3 + j};
    g.doc["nodes"].push_back(joint);
  }
  std::vector<float> positions, weights, inverseBinds;
  std::vector<std::uint16_t> joints, indices;
  for (int c = 0; c < kColumns; ++c)
    for (int k = 0; k < 2; ++k) {
      positions.insert(positions.end(), {c * 0.4f, k * 0.5f, 0});
      const auto pair = jointsOf(c);
      // The second joint's share runs through 0, 0.125, 0.25 and 0.375 and starts over every four
      // columns. In column 3 with a third joint, the weights are 0.525, 0.375, 0.1 and 0, which
      // add up to 1.
      const float share = 0.125f * (c % 4), third = thirdJoint >= 0 ? 0.1f : 0.0f;
      // Without a third joint the argument is -1, which would turn into 65535 as an unsigned short
      // and name no joint. It is raised to 0 instead, and its weight is 0.
      joints.insert(joints.end(), {pair[0], pair[1], static_cast<std::uint16_t>(std::max(thirdJoint, 0)), 0});
      weights.insert(weights.end(), {1 - share - third, share, third, 0});
    }
  for (int c = 0; c + 1 < kColumns; ++c) {
    // Column c owns vertex 2c at the bottom and 2c + 1 at the top. For c = 1 the triangles are 2,
    // 4, 3 and 3, 4, 5. The loop stops one column early because each quad needs the column to its
    // right.
    const auto a = static_cast<std::uint16_t>(2 * c);
    indices.insert(indices.end(), {a, static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1),
                                   static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2),
                                   static_cast<std::uint16_t>(a + 3)});
  }
  // glTF matrices are stored column by column, so the translation is in elements 12 to 14. Joint j
  // sits j units along the chain at rest, and its inverse moves it back by -j.
  for (int j = 0; j < kJoints; ++j) inverseBinds.insert(inverseBinds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.0f * j, 0, 0, 1});
  json position = {{"min", {0, 0, 0}}, {"max", {0.4 * (kColumns - 1), 0.5, 0}}};
  const int positionAccessor = g.Values(positions, "VEC3", positions.size() / 3, 5126);
  g.doc["accessors"][positionAccessor].update(position);
  json attributes = {{"POSITION", positionAccessor},
                     {"JOINTS_0", g.Values(joints, "VEC4", joints.size() / 4, 5123)},
                     {"WEIGHTS_0", g.Values(weights, "VEC4", weights.size() / 4, 5126)}};
  const int indexAccessor = g.Values(indices, "SCALAR", indices.size(), 5123);
  g.doc["meshes"] = {{{"name", "strip"}, {"primitives", {{{"attributes", attributes}, {"indices", indexAccessor}}}}}};
  // Vertices name joints by position in this list, not by node number: joint 1 in JOINTS_0 is node
  // 3. The matrices are in the same order.
  g.doc["skins"] = {{{"inverseBindMatrices", g.Values(inverseBinds, "MAT4", kJoints, 5126)}, {"joints", {2, 3, 4, 5}}}};

  std::vector<float> times, rotations, spline, scales;
  for (int k = 0; k <= 12; ++k) {
    times.push_back(k / 12.0f);
    // A quaternion holds the sine and cosine of half the angle. At k = 3 the wave peaks, half is
    // 0.15 and the joint is turned by 0.3 radians about z.
    const float half = 0.15f * std::sin(k / 12.0f * 6.2831853f);
    rotations.insert(rotations.end(), {0, 0, std::sin(half), std::cos(half)});
    // A cubic spline output has three elements for each key, so 13 keys give 39, which is why the
    // count below is taken from the array's size and not from the times.
    spline.insert(spline.end(), {0, 0, 0, 0, 0.02f * k, 0, 0, 0, 0});  // in-tangent, value, out-tangent
    scales.insert(scales.end(), {1 + 0.02f * k, 1, 1});
  }
  json input = {{"min", {0}}, {"max", {1}}};
  const int timeAccessor = g.Values(times, "SCALAR", times.size(), 5126);
  g.doc["accessors"][timeAccessor].update(input);
  const int rotation = g.Values(rotations, "VEC4", times.size(), 5126);
  // Channels name samplers by position: 0 for rotations, 1 for the armature's spline and 2 for the
  // stepped scale. The first states no interpolation and so gets glTF's default, linear.
  json samplers = {{{"input", timeAccessor}, {"output", rotation}},
                   {{"input", timeAccessor}, {"output", g.Values(spline, "VEC3", spline.size() / 3, 5126)}, {"interpolation", "CUBICSPLINE"}},
                   {{"input", timeAccessor}, {"output", g.Values(scales, "VEC3", times.size(), 5126)}, {"interpolation", "STEP"}}};
  json channels = {{{"sampler", 1}, {"target", {{"node", 1}, {"path", "translation"}}}},
                   {{"sampler", 2}, {"target", {{"node", 3}, {"path", "scale"}}}}};
  // One sampler drives all four joints, so the bends add up along the chain. Node 3 has this
  // channel besides its scale channel.
  for (int j = 0; j < kJoints; ++j) channels.push_back({{"sampler", 0}, {"target", {{"node", 2 + j}, {"path", "rotation"}}}});
  // The second animation reuses the accessors of the first but turns only node 4, the joint
  // without a name, so its keys reach the right bone only if the reader copes with a nameless
  // joint.
  g.doc["animations"] = {{{"name", "wave"}, {"samplers", samplers}, {"channels", channels}},
                         {{"name", "nod"}, {"samplers", {{{"input", timeAccessor}, {"output", rotation}}}},
                          {"channels", {{{"sampler", 0}, {"target", {{"node", 4}, {"path", "rotation"}}}}}}}};
  return g;
}

// Holds the raw bytes of both output files for exact comparison, beside the run's parsed results
// for checks on single values. It stays empty when the scene does not load.
struct SkinExport {
  std::string model, bones;
  kvdtest::ExportRun run;
};

SkinExport ExportSkinned(const std::string& path, scene::GltfReader reader, const std::string& take = "") {
  scene::LoadOptions options;
  options.gltfReader = reader;
  options.take = take;
  std::string error;
  auto s = scene::LoadScene(path, options, &error);
  EXPECT_TRUE(s) << error;
  if (!s) return {};
  const int tpf = s->TicksPerFrame();
  // The scene gives its range in ticks, while the export options take frames, so both ends are
  // divided by the ticks of one frame.
  ExportOptions exportOptions = kvdtest::DefaultOptions(s->GetAnimRange().Start() / tpf, s->GetAnimRange().End() / tpf);
  exportOptions.exportBones = 1;
  exportOptions.exportSkin = 1;
  exportOptions.sampleAnimation = 1;
  kvdtest::TempDir dir;
  SkinExport result;
  result.run = kvdtest::RunExport(*s, exportOptions, dir.file("model.kvd"));
  EXPECT_TRUE(result.run.modelWritten) << result.run.modelError;
  // A file that cannot be opened gives an empty string and no error, so equal strings alone do not
  // prove that anything was written.
  auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  result.model = bytes(dir.file("model.kvd"));
  result.bones = bytes(dir.file("model.kvdbone"));
  return result;
}

TEST(GltfSkins, AnimatedSkinExportsTheSameThroughBothReaders) {
  kvdtest::TempDir dir;
  const std::string path = Store(SkinnedStrip([](int c) {
                                   // Columns 0 to 2 follow joint 0, 3 and 4 joint 1, 5 and 6 joint
                                   // 2, and 7 and 8 joint 3. The second joint is the next one, or
                                   // joint 0 after the last, so a vertex never names one joint
                                   // twice here.
                                   const auto j = static_cast<std::uint16_t>(c * 4 / 9);
                                   return std::array<std::uint16_t, 2>{j, static_cast<std::uint16_t>(j < 3 ? j + 1 : 0)};
                                 }),
                                 Container::kGlb, dir.path());
  for (const char* take : {"", "nod"}) {
    SCOPED_TRACE(take);
    const SkinExport direct = ExportSkinned(path, scene::GltfReader::kDirect, take);
    const SkinExport assimp = ExportSkinned(path, scene::GltfReader::kAssimp, take);
    EXPECT_GT(direct.run.model.frameCount, 1);
    // Two missing bone files would compare equal, so the direct export must have written one
    // before the bytes are compared.
    ASSERT_TRUE(direct.run.boneWritten) << direct.run.boneError;
    EXPECT_EQ(direct.run.bones.boneCount, 4);
    EXPECT_TRUE(direct.model == assimp.model);
    EXPECT_TRUE(direct.bones == assimp.bones);
  }
}

// A joint a vertex names twice moves it by both weights; Assimp keeps only the first.
TEST(GltfSkins, AJointNamedTwiceForAVertexCountsBothWeights) {
  kvdtest::TempDir dir;
  const std::string path =
      Store(SkinnedStrip([](int) { return std::array<std::uint16_t, 2>{1, 1}; }, 2), Container::kDataUri, dir.path());
  const SkinExport direct = ExportSkinned(path, scene::GltfReader::kDirect);
  ASSERT_FALSE(direct.run.model.meshes.empty());
  for (const auto& vertex : direct.run.model.meshes[0].weights) {
    float first = 0, second = 0;
    // Adds up however many entries the export keeps for a bone. In column 3, joint 1 gets 0.525 +
    // 0.375 = 0.9; whatever belongs to other bones lands in second and must come to 0.1.
    for (const auto& item : vertex.items) (item.boneIndex == 1 ? first : second) += item.weight;
    EXPECT_NEAR(first, 0.9f, 1e-6f);
    EXPECT_NEAR(second, 0.1f, 1e-6f);
  }
  EXPECT_FALSE(ExportSkinned(path, scene::GltfReader::kAssimp).model == direct.model);
}

// Two morph targets on the quad, one of them sparse, with names, weights of their own and
// weight keys on the node.
TEST(GltfMorphs, TargetsAndTheirKeysExportTheSameThroughBothReaders) {
  Gltf g = Quad(Storage::kPacked);
  const std::vector<float> lift = {0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0.25f, 0, 0, 0.25f};
  // Without a view the base offsets are zeros, and the one substitution moves corner 2 by (0.1,
  // 0.2, 0.3), leaving the other three corners in place.
  json sparse = {{"componentType", 5126}, {"count", 4}, {"type", "VEC3"}};
  {
    std::vector<std::uint8_t> indices = {2};
    const int indexAccessor = g.Values(indices, "SCALAR", 1, 5121);
    const int valueAccessor = g.Values(std::vector<float>{0.1f, 0.2f, 0.3f}, "VEC3", 1, 5126);
    // These references point into the accessor array, which may move its elements when it grows.
    // Both accessors are therefore added first, and the references end with this block, before the
    // next accessor is added.
    const json& indexView = g.doc["accessors"][indexAccessor]["bufferView"];
    const json& valueView = g.doc["accessors"][valueAccessor]["bufferView"];
    sparse["sparse"] = {{"count", 1}, {"indices", {{"bufferView", indexView}, {"componentType", 5121}}},
                        {"values", {{"bufferView", valueView}}}};
  }
  const int liftAccessor = g.Values(lift, "VEC3", 4, 5126);
  g.doc["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", liftAccessor}}, {{"POSITION", g.Accessor(sparse)}}};
  g.doc["meshes"][0]["weights"] = {0.25, 0.5};
  g.doc["meshes"][0]["extras"] = {{"targetNames", {"lift", "dent"}}};
  // Each key holds one weight per target, in target order: (0, 0) at 0, (1, 0.5) at 0.5 and (0.25,
  // 1) at 1. Hence the output's count is 6 for 3 keys.
  const std::vector<float> times = {0, 0.5f, 1}, weights = {0, 0, 1, 0.5f, 0.25f, 1};
  json input = {{"min", {0}}, {"max", {1}}};
  const int timeAccessor = g.Values(times, "SCALAR", 3, 5126);
  g.doc["accessors"][timeAccessor].update(input);
  g.doc["animations"] = {{{"samplers", {{{"input", timeAccessor}, {"output", g.Values(weights, "SCALAR", 6, 5126)}}}},
                          {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}}}}};
  kvdtest::TempDir dir;
  const std::string path = Store(g, Container::kGlb, dir.path());
  std::string error;
  auto s = Load(path, scene::GltfReader::kDirect, &error);
  ASSERT_TRUE(s) << error;
  // A file handed on to Assimp carries a warning. Without this check the comparison below could
  // pit Assimp against itself and still pass.
  EXPECT_TRUE(s->warnings.empty());
  const SkinExport direct = ExportSkinned(path, scene::GltfReader::kDirect);
  const SkinExport assimp = ExportSkinned(path, scene::GltfReader::kAssimp);
  EXPECT_GT(direct.run.model.frameCount, 1);
  EXPECT_TRUE(direct.model == assimp.model);
}

// ---- Refusals and notes ---------------------------------------------------------------------

struct BrokenCase {
  const char* what;
  // Edits the document after its buffer entry is in place, so a case can also spoil the URI.
  std::function<void(Gltf&)> breakIt;
  const char* place;  // in the one-line error
};

TEST(GltfRefusals, BrokenFilesNameThePlace) {
  const BrokenCase cases[] = {
      {"accessor beyond its view", [](Gltf& g) { g.doc["accessors"][1]["count"] = 400; }, "at /accessors/1: 400 elements"},
      {"node that is its own ancestor",
       [](Gltf& g) {
         // Node 0 gets child 1 and node 1 has child 0, a cycle. The scene starts at node 0, so
         // that is the node the error names.
         g.doc["nodes"].push_back({{"name", "loop"}, {"children", {0}}});
         g.doc["nodes"][0]["children"] = {1};
       },
       "at /nodes/0: the node is its own ancestor"},
      {"index of the wrong type", [](Gltf& g) { g.doc["nodes"][0]["mesh"] = "zero"; }, "at /nodes/0/mesh: is not an index"},
      {"index beyond its array", [](Gltf& g) { g.doc["nodes"][0]["mesh"] = 7; }, "at /nodes/0/mesh: names mesh 7, and there are 1"},
      {"missing external buffer", [](Gltf& g) { g.doc["buffers"][0]["uri"] = "missing.bin"; }, "at /buffers/0: cannot read \"missing.bin\""},
      {"malformed base64", [](Gltf& g) { g.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64,@@@@"; },
       "at /buffers/0/uri: the base64 data is malformed"},
      {"scene beyond the scenes", [](Gltf& g) { g.doc["scene"] = 3; }, "at /scene: names scene 3, and there are 1"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvdtest::TempDir dir;
    Gltf g = Quad(Storage::kPacked);
    // The file is put together here and not by Store, which writes the buffer entry itself and
    // would overwrite the cases that break it.
    g.doc["buffers"] = {{{"byteLength", g.bin.size()}, {"uri", "data:application/octet-stream;base64," + Base64(g.bin)}}};
    c.breakIt(g);
    const std::string path = dir.file("broken.gltf");
    std::ofstream(path) << g.doc.dump();
    std::string error;
    EXPECT_FALSE(Load(path, scene::GltfReader::kDirect, &error));
    // The message has to begin with the file's path, so position 0 is demanded and not merely that
    // the path occurs.
    EXPECT_EQ(error.find(path + ": "), 0u) << error;
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
  }
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GltfRefusals, BrokenGlbFilesNameTheByte) {
  struct GlbCase {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> breakIt;
    const char* place;
  };
  // The first case cuts the file but leaves the length in its header; the second spoils the first
  // letter of the chunk type; the third raises the JSON chunk's length to at least 65535, far
  // beyond this small file.
  const GlbCase cases[] = {
      {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 40); }, "byte 8: the header declares"},
      {"first chunk not JSON", [](std::vector<std::uint8_t>& b) { b[16] = 'X'; }, "byte 16: the first chunk is not JSON"},
      {"chunk longer than the file", [](std::vector<std::uint8_t>& b) { b[12] = 0xff, b[13] = 0xff; },
       "byte 12: a chunk of"},
  };
  for (const GlbCase& c : cases) {
    SCOPED_TRACE(c.what);
    kvdtest::TempDir dir;
    const std::string path = Store(Quad(Storage::kPacked), Container::kGlb, dir.path());
    std::vector<std::uint8_t> bytes = FileBytes(path);
    c.breakIt(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string error;
    EXPECT_FALSE(Load(path, scene::GltfReader::kDirect, &error));
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
  }
}

// Plain meshes are built when they are first asked for: a walk over many nodes never finds more
// than a few of them in place, and a mesh let go and asked for again is the one it was, with one
// worker or several. A mesh with sparse positions is built at load.
TEST(GltfMeshesOnDemand, AWalkHoldsFewMeshesAndAMeshAskedForAgainIsTheSame) {
  // Its destructor puts the thread count back even when an ASSERT leaves the test early, so later
  // tests do not inherit the count set here.
  struct ThreadsBack {
    ~ThreadsBack() { workers::SetThreadCount(workers::DefaultThreadCount()); }
  } restore;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    workers::SetThreadCount(threads);
    kvdtest::TempDir dir;
    Gltf g = Quad(Storage::kPacked);
    constexpr int kNodes = 12;
    // Starts at 1 because Quad already made node 0 and listed it in the scene. All twelve nodes
    // name the one mesh of the document, yet each is expected to have a mesh object to ask.
    for (int n = 1; n < kNodes; ++n) {
      g.doc["nodes"].push_back({{"name", "quad " + std::to_string(n)}, {"mesh", 0}});
      g.doc["scenes"][0]["nodes"].push_back(n);
    }
    std::string error;
    auto loaded = Load(Store(g, Container::kGlb, dir.path()), scene::GltfReader::kDirect, &error);
    ASSERT_TRUE(loaded) << error;
    ASSERT_TRUE(loaded->meshSupply);
    std::vector<scene::MeshBase*> meshes;
    for (scene::SceneNode* node : loaded->AllNodes())
      if (auto* mesh = dynamic_cast<scene::MeshBase*>(node->object)) meshes.push_back(mesh);
    ASSERT_EQ(meshes.size(), std::size_t{kNodes});
    auto inPlace = [&] {
      std::size_t count = 0;
      // Looks at the member directly, because GetMesh would build the mesh and change what is
      // being counted.
      for (scene::MeshBase* mesh : meshes) count += mesh->mesh.numVerts > 0;
      return count;
    };
    EXPECT_EQ(inPlace(), 0u);
    // A copy and not a reference: the walk below makes the supply let go of this mesh, and its
    // contents are needed afterwards for comparison.
    const Mesh first = meshes[0]->GetMesh();
    ASSERT_EQ(first.numVerts, 4);
    ASSERT_EQ(first.numFaces, 2);
    for (scene::MeshBase* mesh : meshes) {
      EXPECT_EQ(mesh->GetMesh().numFaces, 2);
      EXPECT_LE(inPlace(), scene::MeshSupply::kHeld);
    }
    const Mesh& again = meshes[0]->GetMesh();
    EXPECT_EQ(again.verts, first.verts);
    EXPECT_EQ(again.tVerts, first.tVerts);
    ASSERT_EQ(again.faces.size(), first.faces.size());
    for (std::size_t f = 0; f < first.faces.size(); ++f)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(again.faces[f].v[k], first.faces[f].v[k]);
    // Asking for a mesh far ahead passes over those between, whatever was built ahead for them.
    meshes[3]->GetMesh();
    meshes[10]->GetMesh();
    EXPECT_LE(inPlace(), scene::MeshSupply::kHeld);
    // The rule the host's interface states: a mesh keeps its contents until the meshes of
    // kMeshesHeld other nodes have been asked for since.
    static_assert(kMeshesHeld == 1);
    const Mesh& kept = meshes[4]->GetMesh();
    EXPECT_EQ(kept.numVerts, 4);
    meshes[5]->GetMesh();
    // The reference still points to the same object, but its contents are gone once another node's
    // mesh has been asked for. Code that needs two meshes at once has to copy one, as is done with
    // first above.
    EXPECT_EQ(kept.numVerts, 0);
    EXPECT_EQ(meshes[4]->GetMesh().verts, first.verts);
  }
  kvdtest::TempDir dir;
  std::string error;
  auto sparse = Load(Store(Quad(Storage::kSparse), Container::kDataUri, dir.path()),
                     scene::GltfReader::kDirect, &error);
  ASSERT_TRUE(sparse) << error;
  // Without a supply there is nothing to build on demand, which is how this scene shows that its
  // mesh was made during loading.
  EXPECT_FALSE(sparse->meshSupply);
}

TEST(GltfRouting, ARequiredExtensionTheReaderDoesNotKnowGoesToAssimpWithANote) {
  kvdtest::TempDir dir;
  Gltf g = Quad(Storage::kPacked);
  g.doc["extensionsUsed"] = {"EXT_made_up"};
  g.doc["extensionsRequired"] = {"EXT_made_up"};
  const std::string path = Store(g, Container::kDataUri, dir.path());
  std::string error;
  auto direct = Load(path, scene::GltfReader::kDirect, &error);
  ASSERT_TRUE(direct) << error;
  ASSERT_FALSE(direct->warnings.empty());
  EXPECT_EQ(direct->warnings[0], "read through Assimp: it requires the extension EXT_made_up");
  auto assimp = Load(path, scene::GltfReader::kAssimp, &error);
  ASSERT_TRUE(assimp) << error;
  // The note tells of a change of reader, so choosing Assimp outright leaves none, even for the
  // same file.
  EXPECT_TRUE(assimp->warnings.empty());
}

}  // namespace
