// The direct glTF 2.0 reader's second half: the records of scene/gltf_document.h made the
// interchange record that the one scene builder turns into the host's scene. It fills the record
// as Assimp's glTF importer fills its scene, so that a file exports the same bytes through either
// reader: the same node tree and names (a "ROOT" over several root nodes, a node reached twice
// appearing twice), one mesh per primitive, node matrices composed with Assimp's arithmetic
// (scene/interchange/file_transform.h), key times in milliseconds as single-precision products.
// Meshes are read by the builder, on the workers; plain ones again whenever the scene asks for them.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "host/worker_pool.h"
#include "scene/gltf_document.h"
#include "scene/interchange/file_transform.h"
#include "scene/interchange/interchange_scene.h"
#include "scene/interchange/scene_builder.h"
#include "scene/json_fault.h"
#include "scene/scene_loader.h"

namespace scene {
namespace {

using gltf::Document;
using gltf::Primitive;
using interchange::FileKey;
using interchange::InterchangeScene;
using interchange::Matrix4;
using interchange::MeshArrays;
using interchange::Quaternion;
using interchange::Vector3;

// ---- What the direct reader takes on ------------------------------------------------------------

// Extensions a file may require: those whose data this reader reads, and those that change nothing
// the exporter takes (it keeps a mesh's geometry and its diffuse texture). A texture transform
// would move the mapping, which neither reader applies: such files go to Assimp with the note.
const char* const kKnownExtensions[] = {"KHR_lights_punctual",        "KHR_materials_pbrSpecularGlossiness",
                                        "KHR_materials_unlit",        "KHR_materials_emissive_strength",
                                        "KHR_materials_clearcoat",    "KHR_materials_sheen",
                                        "KHR_materials_transmission", "KHR_materials_volume",
                                        "KHR_materials_ior",          "KHR_materials_specular",
                                        "KHR_mesh_quantization"};

// Why the direct reader leaves a file to Assimp, or "" when it reads the file itself.
std::string whyUnhandled(const Document& doc) {
  if (doc.version.empty() || doc.version[0] != '2')
    return "glTF version " + (doc.version.empty() ? std::string("unknown") : doc.version);
  for (const std::string& required : doc.extensionsRequired)
    if (std::find_if(std::begin(kKnownExtensions), std::end(kKnownExtensions),
                     [&](const char* known) { return required == known; }) == std::end(kKnownExtensions))
      return "it requires the extension " + required;
  for (const gltf::Mesh& mesh : doc.meshes)
    for (const Primitive& primitive : mesh.primitives) {
      if (primitive.draco) return "its meshes are Draco-compressed";
    }
  return {};
}

// ---- Names and transforms ------------------------------------------------------------------------

std::string nodeName(const Document& doc, int node) {
  const std::string& name = doc.nodes[node].name;
  return name.empty() ? "nodes[" + std::to_string(node) + "]" : name;
}

std::string nestingTooDeep(const Document& doc, int node) {
  return "nodes nest deeper than " + std::to_string(kMaxNodeDepth) + " levels (node \"" +
         nodeName(doc, node) + "\")";
}

std::string meshName(const Document& doc, int mesh, std::size_t primitive) {
  std::string name =
      doc.meshes[mesh].name.empty() ? "meshes[" + std::to_string(mesh) + "]" : doc.meshes[mesh].name;
  if (doc.meshes[mesh].primitives.size() > 1) name += "-" + std::to_string(primitive);
  return name;
}

Vector3 toVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
Quaternion toQuaternion(const std::array<float, 4>& xyzw) { return {xyzw[3], xyzw[0], xyzw[1], xyzw[2]}; }

// The node's matrix, or its translation, rotation and scale composed in that order.
Matrix4 nodeMatrix(const gltf::Node& node) {
  if (node.hasMatrix) return interchange::ColumnMajor(node.matrix.data());
  Matrix4 matrix;
  if (node.hasTranslation) matrix = matrix * interchange::TranslationMatrix(toVector(node.translation));
  if (node.hasRotation) matrix = matrix * interchange::RotationMatrix(toQuaternion(node.rotation));
  if (node.hasScale) matrix = matrix * interchange::ScalingMatrix(toVector(node.scale));
  return matrix;
}

// ---- The file's node tree ----------------------------------------------------------------------------

// The scene's nodes as a tree of their own: a scene with one root node has it as the root, else
// a "ROOT" holds them. A node the tree reaches twice appears twice.
struct TreeNode {
  int node = -1;  // -1: the "ROOT" that holds several root nodes
  std::string name;
  Matrix4 transform;
  std::vector<TreeNode> children;
};

// The order in which the file's objects are first reached from its scene, then from its skins and
// animations: a node's children before its own mesh, camera and light. Materials are numbered in
// that order (unnamed ones take their number), and a node that is its own ancestor is refused.
struct ReachOrder {
  std::vector<int> materials, meshes, cameras, lights;
  std::vector<int> materialSlot;  // by file material: its number in that order
  std::string error;
};

class Reacher {
 public:
  Reacher(const Document& doc, ReachOrder& order) : doc(doc), order(order) {
    state.assign(doc.nodes.size(), 0);
    meshSeen.assign(doc.meshes.size(), false);
    cameraSeen.assign(doc.cameras.size(), false);
    lightSeen.assign(doc.lights.size(), false);
    order.materialSlot.assign(doc.materials.size(), -1);
  }
  bool Reach(int node, int depth = 1) {
    if (state[node] == 2) return true;
    if (depth > kMaxNodeDepth) {
      order.error =
          FaultAt(JsonPointer()["nodes"][static_cast<std::size_t>(node)], nestingTooDeep(doc, node));
      return false;
    }
    if (state[node] == 1) {
      order.error =
          FaultAt(JsonPointer()["nodes"][static_cast<std::size_t>(node)], "the node is its own ancestor");
      return false;
    }
    state[node] = 1;
    const gltf::Node& n = doc.nodes[node];
    for (int child : n.children)
      if (!Reach(child, depth + 1)) return false;
    if (n.mesh >= 0 && !meshSeen[n.mesh]) {
      meshSeen[n.mesh] = true;
      order.meshes.push_back(n.mesh);
      for (const Primitive& p : doc.meshes[n.mesh].primitives)
        if (p.material >= 0 && order.materialSlot[p.material] < 0) {
          order.materialSlot[p.material] = static_cast<int>(order.materials.size());
          order.materials.push_back(p.material);
        }
    }
    if (n.camera >= 0 && !cameraSeen[n.camera])
      cameraSeen[n.camera] = true, order.cameras.push_back(n.camera);
    if (n.light >= 0 && doc.Uses("KHR_lights_punctual") && !lightSeen[n.light])
      lightSeen[n.light] = true, order.lights.push_back(n.light);
    state[node] = 2;
    return true;
  }

 private:
  const Document& doc;
  ReachOrder& order;
  std::vector<int> state;  // 0 not reached, 1 being read, 2 read
  std::vector<bool> meshSeen, cameraSeen, lightSeen;
};

// ---- Faces ---------------------------------------------------------------------------------------

bool isTriangles(int mode) {
  return mode == gltf::kTriangles || mode == gltf::kTriangleStrip || mode == gltf::kTriangleFan;
}

// A primitive's faces: three vertex numbers a triangle, or, for points and lines, only how many
// faces there are. Faces that name a vertex beyond the vertex count are dropped. At load the faces
// are only counted: the mesh reads them again when it is built.
struct PrimitiveFaces {
  std::size_t vertexCount = 0;
  std::vector<std::uint32_t> corners;
  std::size_t faceCount = 0;
  bool countOnly = false;
};

bool readFaces(const Document& doc, const Primitive& p, PrimitiveFaces& out, std::string* error) {
  // The vertex count is the positions' own, which must lie in their buffer view before it counts.
  if (p.position >= 0 && !gltf::CheckAccessor(doc, p.position, error)) return false;
  out.vertexCount = p.position >= 0 ? doc.accessors[p.position].count : 0;
  // Counting a plain triangle list whose corners all name a vertex needs only its largest index.
  std::uint32_t largest = 0;
  if (out.countOnly && p.mode == gltf::kTriangles && p.indices >= 0 &&
      gltf::LargestIndex(doc, p.indices, &largest) && largest < out.vertexCount) {
    out.faceCount = doc.accessors[p.indices].count / 3;
    return true;
  }
  std::vector<std::uint32_t> indices;
  if (p.indices >= 0 && !gltf::ReadIntegers(doc, p.indices, 1, indices, error)) return false;
  // A triangle list whose corners all name a vertex is its own corners, every whole triangle kept.
  const std::size_t vertexCount = out.vertexCount;
  if (p.mode == gltf::kTriangles && p.indices >= 0 && !out.countOnly &&
      std::all_of(indices.begin(), indices.end(), [vertexCount](std::uint32_t v) { return v < vertexCount; })) {
    indices.resize(indices.size() / 3 * 3);
    out.faceCount = indices.size() / 3;
    out.corners = std::move(indices);
    return true;
  }
  // Without indices the vertices are taken in their order.
  const bool listed = p.indices >= 0;
  const std::size_t n = listed ? indices.size() : out.vertexCount, vertices = out.vertexCount;
  auto at = [&](std::size_t i) { return listed ? indices[i] : static_cast<std::uint32_t>(i); };
  auto index = [&](std::size_t i) { return i < n ? at(i) : 0u; };  // lines may name a corner beyond the list
  auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a >= vertices || b >= vertices || c >= vertices) return;
    if (!out.countOnly) out.corners.insert(out.corners.end(), {a, b, c});
    ++out.faceCount;
  };
  auto other = [&](std::initializer_list<std::uint32_t> face) {
    for (std::uint32_t v : face)
      if (v >= vertices) return;
    ++out.faceCount;
  };
  switch (p.mode) {
    case gltf::kPoints:
      for (std::size_t i = 0; i < n; ++i) other({index(i)});
      break;
    case gltf::kLines:
      for (std::size_t i = 0; i + 1 < n; i += 2) other({index(i), index(i + 1)});
      break;
    case gltf::kLineLoop:
    case gltf::kLineStrip:
      if (n > 0) other({index(0), index(1)});
      for (std::size_t i = 2; i < n; ++i) other({index(i - 1), index(i)});
      if (p.mode == gltf::kLineLoop && n > 0) other({index(n - 1), index(0)});
      break;
    case gltf::kTriangles:
      if (!out.countOnly) out.corners.reserve(n / 3 * 3);
      for (std::size_t i = 0; i + 2 < n; i += 3) triangle(at(i), at(i + 1), at(i + 2));
      break;
    case gltf::kTriangleStrip:
      // Every second triangle starts at its second corner, so that all keep one winding.
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if ((i + 1) % 2 == 0)
          triangle(at(i + 1), at(i), at(i + 2));
        else
          triangle(at(i), at(i + 1), at(i + 2));
      }
      break;
    case gltf::kTriangleFan:
      for (std::size_t i = 0; i + 2 < n; ++i) triangle(at(0), at(i + 1), at(i + 2));
      break;
  }
  return true;
}

// ---- Mesh arrays -------------------------------------------------------------------------------

// Skin weights per file vertex as the file's joints and weights give them: weights above zero,
// by joint, one for each joint of a vertex; a joint that moves no vertex holds vertex 0 with weight
// 0, as Assimp's bones always hold at least one weight.
bool readWeights(const Document& doc, const Primitive& p, std::size_t boneCount, std::size_t vertexCount,
                 VertexWeights& out, std::string* error) {
  std::vector<std::vector<FileWeight>> byBone(boneCount);  // (vertex, weight) with the vertex as bone
  if (!p.weights.empty() && !p.joints.empty() &&
      doc.accessors[p.weights[0]].count == doc.accessors[p.joints[0]].count) {
    std::vector<float> weights;
    std::vector<std::uint32_t> joints;
    if (!gltf::ReadFloats(doc, p.weights[0], 4, weights, error)) return false;
    if (!gltf::ReadIntegers(doc, p.joints[0], 4, joints, error)) return false;
    const std::size_t count = doc.accessors[p.weights[0]].count;
    for (std::size_t v = 0; v < count; ++v)
      for (int j = 0; j < 4; ++j) {
        const std::uint32_t bone = joints[v * 4 + j];
        const float weight = weights[v * 4 + j];
        if (!(weight > 0 && bone < boneCount)) continue;
        // A joint named twice for one vertex moves it by the sum of its weights.
        std::vector<FileWeight>& list = byBone[bone];
        if (!list.empty() && list.back().bone == static_cast<int>(v))
          list.back().weight += weight;
        else
          list.push_back({static_cast<int>(v), weight});
      }
  }
  for (auto& weights : byBone)
    if (weights.empty()) weights.push_back({0, 0.0f});
  out.start.assign(vertexCount + 1, 0);
  for (const auto& weights : byBone)
    for (const FileWeight& w : weights)
      if (static_cast<std::size_t>(w.bone) < vertexCount) ++out.start[w.bone + 1];
  for (std::size_t v = 0; v < vertexCount; ++v) out.start[v + 1] += out.start[v];
  out.weights.resize(out.start.back());
  std::vector<std::uint32_t> filled(out.start.begin(), out.start.end() - 1);
  for (std::size_t b = 0; b < boneCount; ++b)
    for (const FileWeight& w : byBone[b])
      if (static_cast<std::size_t>(w.bone) < vertexCount)
        out.weights[filled[w.bone]++] = {static_cast<int>(b), w.weight};
  return true;
}

// Reads an attribute of points; ok false when the accessor does not hold one value per vertex.
bool readPoints(const Document& doc, int accessor, std::size_t vertexCount, int components,
                std::vector<float>& values, std::string* error, bool* ok) {
  *ok = false;
  if (accessor < 0 || doc.accessors[accessor].count != vertexCount) return true;
  if (!gltf::ReadFloats(doc, accessor, components, values, error)) return false;
  *ok = true;
  return true;
}

std::vector<Vector3> triples(const std::vector<float>& values, std::size_t count) {
  std::vector<Vector3> out(count);
  for (std::size_t v = 0; v < count; ++v) out[v] = {values[3 * v], values[3 * v + 1], values[3 * v + 2]};
  return out;
}

// The morph targets that give places: a target's place is the vertex's plus the target's offset
// (the vertex's own place when the offsets do not cover every vertex), its normal likewise.
bool readShapes(const Document& doc, const Primitive& p, const MeshArrays& base, MeshArrays& out,
                std::string* error) {
  const std::size_t vertexCount = base.positions.size();
  std::vector<float> offsets;
  for (const Primitive::Target& target : p.targets) {
    if (target.position < 0) continue;
    MeshArrays::Shape& shape = out.shapes.emplace_back();
    bool ok = false;
    if (!readPoints(doc, target.position, vertexCount, 3, offsets, error, &ok)) return false;
    shape.positions = base.positions;
    if (ok)
      for (std::size_t v = 0; v < vertexCount; ++v)
        shape.positions[v] = {shape.positions[v].x + offsets[3 * v],
                              shape.positions[v].y + offsets[3 * v + 1],
                              shape.positions[v].z + offsets[3 * v + 2]};
    if (base.normals.empty() || target.normal < 0) continue;
    if (!readPoints(doc, target.normal, vertexCount, 3, offsets, error, &ok)) return false;
    shape.normals = base.normals;
    if (ok)
      for (std::size_t v = 0; v < vertexCount; ++v)
        shape.normals[v] = {shape.normals[v].x + offsets[3 * v], shape.normals[v].y + offsets[3 * v + 1],
                            shape.normals[v].z + offsets[3 * v + 2]};
  }
  return true;
}

// The accessors a plain mesh is read from: indices, then the attributes, -1 where there is none.
std::array<int, 5> meshAccessors(const Primitive& p) {
  return {p.indices, p.position, p.normal, p.colors.empty() ? -1 : p.colors[0],
          p.texcoords.empty() ? -1 : p.texcoords[0]};
}

// Lets go of the file's pages under the primitive's arrays once they are read. Arrays that lie
// end to end in the file go in one call: every call stops all the process's threads to clear
// their address caches.
void releaseRead(const Document& doc, const Primitive& p) {
  std::array<std::pair<const std::uint8_t*, const std::uint8_t*>, 5> ranges{};
  std::size_t count = 0;
  for (int accessor : meshAccessors(p)) {
    const std::uint8_t* begin = nullptr;
    std::size_t length = 0;
    if (accessor >= 0 && gltf::DenseBytes(doc, accessor, &begin, &length) && length > 0)
      ranges[count++] = {begin, begin + length};
  }
  // In file order, by insertion: there are five at most.
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && ranges[j] < ranges[j - 1]; --j) std::swap(ranges[j], ranges[j - 1]);
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t* begin = ranges[i].first;
    const std::uint8_t* end = ranges[i].second;
    for (++i; i < count && ranges[i].first <= end; ++i) end = std::max(end, ranges[i].second);
    gltf::ReleasePages(doc, begin, static_cast<std::size_t>(end - begin));
  }
}

// One primitive's arrays: the first texture coordinate and colour sets, image rows counted up from
// the bottom as the host counts them. This touches nothing but its arguments, so primitives are
// read side by side; the pages of the file it read are let go again.
bool readArrays(const Document& doc, const Primitive& p, std::size_t boneCount, MeshArrays& out,
                std::string* error) {
  PrimitiveFaces faces;
  if (!readFaces(doc, p, faces, error)) return false;
  const std::size_t vertexCount = faces.vertexCount;
  std::vector<float> values;
  bool ok = false;
  if (!readPoints(doc, p.position, vertexCount, 3, values, error, &ok)) return false;
  if (!ok) values.assign(vertexCount * 3, 0.0f);
  out.positions = triples(values, vertexCount);
  if (!readPoints(doc, p.normal, vertexCount, 3, values, error, &ok)) return false;
  if (ok) out.normals = triples(values, vertexCount);
  const int colorType = p.colors.empty() ? 0 : doc.accessors[p.colors[0]].componentType;
  if (colorType == gltf::kFloat || colorType == gltf::kUnsignedByte || colorType == gltf::kUnsignedShort) {
    if (!readPoints(doc, p.colors[0], vertexCount, 3, values, error, &ok)) return false;
    if (ok) out.colors = triples(values, vertexCount);
  }
  if (!readPoints(doc, p.texcoords.empty() ? -1 : p.texcoords[0], vertexCount, 3, values, error, &ok))
    return false;
  if (ok) {
    out.uvs.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v)
      out.uvs[v] = {values[3 * v], 1 - values[3 * v + 1], values[3 * v + 2]};
  }
  if (boneCount > 0 && !readWeights(doc, p, boneCount, vertexCount, out.weights, error)) return false;
  if (!readShapes(doc, p, out, out, error)) return false;
  out.corners = std::move(faces.corners);
  releaseRead(doc, p);
  return true;
}

// A primitive the reader can read again after the load without fail: triangles whose attributes
// lie plainly in their buffer views (no sparse substitutions, which only a read checks). Its faces
// were read at load.
bool readsLater(const Document& doc, const Primitive& p) {
  if (!isTriangles(p.mode) || !p.targets.empty()) return false;
  const std::uint8_t* begin = nullptr;
  std::size_t length = 0;
  const std::array<int, 5> accessors = meshAccessors(p);
  for (auto accessor = accessors.begin() + 1; accessor != accessors.end(); ++accessor)
    if (*accessor >= 0 && !gltf::DenseBytes(doc, *accessor, &begin, &length)) return false;
  return true;
}

// ---- The record --------------------------------------------------------------------------------

class GltfInterchange {
 public:
  explicit GltfInterchange(std::shared_ptr<Document> document)
      : document(std::move(document)), doc(*this->document) {}

  bool Fill(InterchangeScene& out, std::string* error) {
    record = &out;
    out.path = doc.path;
    out.folder = doc.folder;
    if (!BuildTree(error)) return false;
    CollectSkins();
    if (!CheckFaces(error)) return false;
    for (const gltf::Animation& animation : doc.animations)
      if (!ReadTake(animation, error)) return false;
    FillMaterials();
    FillMeshes();
    FillNodes(tree, -1);
    FillSkins();
    FillLightsAndCameras();
    return true;
  }

 private:
  bool BuildTree(std::string* error) {
    const int sceneIndex = doc.scene >= 0 ? doc.scene : 0;
    if (sceneIndex >= static_cast<int>(doc.scenes.size())) return *error = "the file has no scene", false;
    const gltf::Scene& scene = doc.scenes[sceneIndex];
    Reacher reacher(doc, reach);
    for (int node : scene.nodes)
      if (!reacher.Reach(node)) return *error = reach.error, false;
    for (const gltf::Skin& skin : doc.skins)
      for (int joint : skin.joints)
        if (!reacher.Reach(joint)) return *error = reach.error, false;
    for (const gltf::Animation& animation : doc.animations)
      for (const gltf::Channel& channel : animation.channels)
        if (!reacher.Reach(channel.node)) return *error = reach.error, false;
    std::string tooDeep;
    if (scene.nodes.size() == 1) {
      tree = MakeTreeNode(scene.nodes[0], 1, &tooDeep);
    } else {
      tree.name = "ROOT";
      for (int node : scene.nodes) tree.children.push_back(MakeTreeNode(node, 2, &tooDeep));
    }
    if (!tooDeep.empty()) return *error = tooDeep, false;
    return true;
  }

  // A node reached twice appears twice, and may lie deeper the second time than Reach saw it.
  TreeNode MakeTreeNode(int node, int depth, std::string* tooDeep) {
    TreeNode t;
    if (depth > kMaxNodeDepth) {
      if (tooDeep->empty())
        *tooDeep = FaultAt(JsonPointer()["nodes"][static_cast<std::size_t>(node)], nestingTooDeep(doc, node));
      return t;
    }
    t.node = node;
    t.name = nodeName(doc, node);
    t.transform = nodeMatrix(doc.nodes[node]);
    for (int child : doc.nodes[node].children) t.children.push_back(MakeTreeNode(child, depth + 1, tooDeep));
    return t;
  }

  // The skin each mesh is read with: that of the last node, children before parents, that uses
  // the mesh with a skin.
  void CollectSkins() {
    meshSkin.assign(doc.meshes.size(), -1);
    std::function<void(const TreeNode&)> visit = [&](const TreeNode& t) {
      for (const TreeNode& child : t.children) visit(child);
      if (t.node < 0) return;
      const gltf::Node& node = doc.nodes[t.node];
      if (node.mesh >= 0 && node.skin >= 0) meshSkin[node.mesh] = node.skin;
    };
    visit(tree);
  }

  // Every reached primitive's faces are counted; a primitive without a face makes the file
  // unreadable, as it does for Assimp. The primitives are read side by side; the first refusal in
  // the meshes' order is the one told.
  bool CheckFaces(std::string* error) {
    std::vector<std::pair<int, std::size_t>> primitives;
    for (int m : reach.meshes)
      for (std::size_t p = 0; p < doc.meshes[m].primitives.size(); ++p) primitives.emplace_back(m, p);
    std::vector<std::string> reasons(primitives.size());
    workers::ForEach(primitives.size(), [&](std::size_t i) {
      const auto [m, p] = primitives[i];
      PrimitiveFaces faces;
      faces.countOnly = true;
      const JsonPointer at = JsonPointer()["meshes"][static_cast<std::size_t>(m)]["primitives"][p];
      if (!readFaces(doc, doc.meshes[m].primitives[p], faces, &reasons[i])) {
        if (reasons[i].empty()) reasons[i] = FaultAt(at, "unreadable");
      } else if (faces.faceCount == 0) {
        reasons[i] = FaultAt(at, "mesh \"" + meshName(doc, m, p) + "\" has no faces");
      }
    });
    for (const std::string& reason : reasons)
      if (!reason.empty()) return *error = reason, false;
    return true;
  }

  // ---- Takes ----

  // Key times in milliseconds, as single-precision products, the way Assimp has them.
  bool ReadTimes(int accessor, std::vector<double>& times, std::string* error) {
    std::vector<float> seconds;
    if (!gltf::ReadFloats(doc, accessor, 1, seconds, error)) return false;
    times.resize(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) times[i] = seconds[i] * 1000.f;
    return true;
  }

  struct NodeKeys {
    std::vector<FileKey<Vector3>> position, scale;
    std::vector<FileKey<Quaternion>> rotation;
  };

  // A take lasts to its last key of a transform or of morph weights.
  bool ReadTake(const gltf::Animation& animation, std::string* error) {
    struct Samplers {
      const gltf::AnimationSampler* translation = nullptr;
      const gltf::AnimationSampler* rotation = nullptr;
      const gltf::AnimationSampler* scale = nullptr;
      const gltf::AnimationSampler* weights = nullptr;
    };
    interchange::Take& take = record->takes.emplace_back();
    take.name = animation.name;
    take.ticksPerSecond = 1000;
    take.timedByKeys = true;
    double& duration = take.duration;
    std::map<int, Samplers> byNode;
    for (const gltf::Channel& channel : animation.channels) {
      Samplers& s = byNode[channel.node];
      const gltf::AnimationSampler* sampler = &animation.samplers[channel.sampler];
      if (channel.path == gltf::Path::kTranslation) s.translation = sampler;
      if (channel.path == gltf::Path::kRotation) s.rotation = sampler;
      if (channel.path == gltf::Path::kScale) s.scale = sampler;
      if (channel.path == gltf::Path::kWeights) s.weights = sampler;
    }
    std::map<std::string, NodeKeys> channels;  // by node name
    std::map<std::string, std::vector<FileKey<std::vector<interchange::TargetWeight>>>> morphChannels;
    for (const auto& [nodeIndex, s] : byNode) {
      const gltf::Node& node = doc.nodes[nodeIndex];
      std::vector<double> times;
      if (s.weights) {
        if (!ReadTimes(s.weights->input, times, error)) return false;
        if (!times.empty()) duration = std::max(duration, times.back());
        if (!ReadMorphKeys(*s.weights, times, morphChannels[nodeName(doc, nodeIndex)], error)) return false;
      }
      if (!s.translation && !s.rotation && !s.scale) continue;
      NodeKeys& keys = channels[nodeName(doc, nodeIndex)];
      keys = NodeKeys{};
      std::vector<float> values;
      // A cubic spline gives an in-tangent, the value and an out-tangent per key.
      auto valueAt = [](const gltf::AnimationSampler* sampler, std::size_t i) {
        return sampler->interpolation == gltf::Interpolation::kCubicSpline ? 3 * i + 1 : i;
      };
      // Each part keyed by its sampler (an element of width values a key, read by make), or else
      // holding the node's own value from time 0.
      auto part = [&](const gltf::AnimationSampler* sampler, int width, auto& list, auto make, bool own,
                      auto ownValue) {
        if (!sampler) {
          if (own) list.push_back({0.0, ownValue});
          return true;
        }
        if (!ReadTimes(sampler->input, times, error) ||
            !gltf::ReadFloats(doc, sampler->output, width, values, error))
          return false;
        for (std::size_t i = 0; i < times.size(); ++i) {
          const std::size_t at = valueAt(sampler, i) * width;
          list.push_back(
              {times[i], at + width <= values.size() ? make(values.data() + at) : decltype(make(nullptr)){}});
        }
        return true;
      };
      auto vector = [](const float* v) { return Vector3{v[0], v[1], v[2]}; };
      auto quaternion = [](const float* v) { return Quaternion{v[3], v[0], v[1], v[2]}; };
      if (!part(s.translation, 3, keys.position, vector, node.hasTranslation, toVector(node.translation)) ||
          !part(s.rotation, 4, keys.rotation, quaternion, node.hasRotation, toQuaternion(node.rotation)) ||
          !part(s.scale, 3, keys.scale, vector, node.hasScale, toVector(node.scale)))
        return false;
      for (const auto* list : {&keys.position, &keys.scale})
        if (!list->empty()) duration = std::max(duration, list->back().time);
      if (!keys.rotation.empty()) duration = std::max(duration, keys.rotation.back().time);
    }
    // A channel without keys for a part of its transform holds the node's own at time 0.
    for (auto& [name, keys] : channels) {
      if (!keys.position.empty() && !keys.rotation.empty() && !keys.scale.empty()) continue;
      const TreeNode* node = FindTreeNode(tree, name);
      if (!node) continue;
      const interchange::TransformParts rest = interchange::Decompose(node->transform);
      if (keys.rotation.empty()) keys.rotation.push_back({0.0, rest.rotation});
      if (keys.scale.empty()) keys.scale.push_back({0.0, rest.scale});
      if (keys.position.empty()) keys.position.push_back({0.0, rest.position});
    }
    for (auto& [name, keys] : channels)
      take.channels.push_back(
          {name, std::move(keys.position), std::move(keys.rotation), std::move(keys.scale)});
    for (auto& [name, keys] : morphChannels) take.morphChannels.push_back({name, std::move(keys)});
    return true;
  }

  // Weights for every target at every key time; a cubic spline gives an in-tangent, the values
  // and an out-tangent per key.
  bool ReadMorphKeys(const gltf::AnimationSampler& sampler, const std::vector<double>& times,
                     std::vector<FileKey<std::vector<interchange::TargetWeight>>>& keys, std::string* error) {
    keys.clear();
    if (times.empty()) return true;
    std::vector<float> values;
    if (!gltf::ReadFloats(doc, sampler.output, 1, values, error)) return false;
    const bool cubic = sampler.interpolation == gltf::Interpolation::kCubicSpline;
    const std::size_t stride = values.size() / times.size();
    const std::size_t targets = cubic ? stride / 3 : stride;
    for (std::size_t i = 0; i < times.size(); ++i) {
      auto& key = keys.emplace_back();
      key.time = times[i];
      const std::size_t at = stride * i + (cubic ? targets : 0);
      for (std::size_t j = 0; j < targets; ++j)
        key.value.push_back({static_cast<int>(j), std::max(0.0f, values[at + j])});
    }
    return true;
  }

  static const TreeNode* FindTreeNode(const TreeNode& node, const std::string& name) {
    if (node.name == name) return &node;
    for (const TreeNode& child : node.children)
      if (const TreeNode* found = FindTreeNode(child, name)) return found;
    return nullptr;
  }

  // ---- Materials ----

  bool HasData(const gltf::Image& image) const { return image.embedded && !image.bytes.empty(); }

  static std::string ShortName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
  }

  // The image a texture slot shows, or -1: an embedded image, or an external one unless an
  // embedded image carries the same file name.
  int ImageOf(const gltf::TextureSlot& slot) const {
    if (slot.texture < 0 || doc.textures[slot.texture].source < 0) return -1;
    const int index = doc.textures[slot.texture].source;
    const gltf::Image& image = doc.images[index];
    if (HasData(image)) return index;
    if (image.uri.empty()) return -1;
    const std::string shortName = ShortName(image.uri);
    for (std::size_t i = 0; i < doc.images.size(); ++i)
      if (HasData(doc.images[i]) && ShortName(doc.images[i].name) == shortName) return static_cast<int>(i);
    return index;
  }

  // The materials in reach order and a default one last; then every image as the record's, the
  // kind of an embedded one from its media type ("image/jpeg" gives "jpg"), png when it says none.
  void FillMaterials() {
    for (int index : reach.materials) {
      const gltf::Material& source = doc.materials[index];
      interchange::Material& material = record->materials.emplace_back();
      material.name = source.name;
      const bool specularGlossiness =
          source.specularGlossiness && doc.Uses("KHR_materials_pbrSpecularGlossiness");
      material.diffuse = specularGlossiness ? ImageOf(source.diffuse) : -1;
      if (material.diffuse < 0) material.diffuse = ImageOf(source.baseColor);
    }
    record->materials.emplace_back();  // for primitives without a material
    for (gltf::Image& image : doc.images) {
      interchange::Image& to = record->images.emplace_back();
      to.embedded = HasData(image);
      if (!to.embedded) {
        to.file = image.uri;
        continue;
      }
      to.name = image.name;
      const std::size_t slash = image.mimeType.find('/');
      if (slash != std::string::npos) {
        to.extension = image.mimeType.substr(slash + 1);
        if (to.extension == "jpeg") to.extension = "jpg";
        if (to.extension == "ktx2") to.extension = "kx2";
        if (to.extension == "basis") to.extension = "bu";
        if (to.extension.size() > 3) to.extension.clear();
      }
      if (to.extension.empty()) to.extension = "png";
      to.bytes = std::move(image.bytes);
    }
  }

  // ---- Meshes, nodes, skins, lights and cameras ----

  // One record mesh per primitive of every mesh, read by the builder when it builds the mesh.
  void FillMeshes() {
    meshStart.assign(doc.meshes.size() + 1, 0);
    for (std::size_t m = 0; m < doc.meshes.size(); ++m)
      meshStart[m + 1] = meshStart[m] + doc.meshes[m].primitives.size();
    const int defaultMaterial = static_cast<int>(record->materials.size()) - 1;
    for (std::size_t m = 0; m < doc.meshes.size(); ++m) {
      const gltf::Mesh& mesh = doc.meshes[m];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        const Primitive& primitive = mesh.primitives[p];
        interchange::FileMesh& to = record->meshes.emplace_back();
        to.name = meshName(doc, static_cast<int>(m), p);
        to.triangles = isTriangles(primitive.mode);
        to.material = primitive.material < 0 ? defaultMaterial : reach.materialSlot[primitive.material];
        to.skin = meshSkin[m];
        to.linearColors = true;  // glTF's COLOR_0 is linear
        for (std::size_t t = 0; t < primitive.targets.size(); ++t)
          if (primitive.targets[t].position >= 0)
            to.targets.push_back({t < mesh.targetNames.size() ? mesh.targetNames[t] : std::string(),
                                  t < mesh.weights.size() ? mesh.weights[t] : 0.0f, static_cast<int>(t)});
        const std::size_t boneCount = to.skin >= 0 ? doc.skins[to.skin].joints.size() : 0;
        to.read = [document = std::shared_ptr<const Document>(document), m, p, boneCount](
                      MeshArrays& arrays, std::string* error) {
          return readArrays(*document, document->meshes[m].primitives[p], boneCount, arrays, error);
        };
        to.readLater = readsLater(doc, primitive);
      }
    }
  }

  void FillNodes(const TreeNode& t, int parent) {
    const int index = static_cast<int>(record->nodes.size());
    interchange::Node& node = record->nodes.emplace_back();
    node.name = t.name;
    node.parent = parent;
    node.transform = t.transform;
    if (t.node >= 0) {
      const gltf::Node& file = doc.nodes[t.node];
      for (const gltf::Property& p : file.extras) node.properties.push_back({p.key, p.value, p.nested});
      if (file.light >= 0 && doc.Uses("KHR_lights_punctual") && doc.lights[file.light].hasRange) {
        std::ostringstream range;
        range << doc.lights[file.light].range;
        node.properties.push_back({"PBR_LightRange", range.str(), false});
      }
      if (file.mesh >= 0)
        for (std::size_t p = meshStart[file.mesh]; p < meshStart[file.mesh + 1]; ++p)
          node.meshes.push_back(static_cast<int>(p));
    }
    for (const TreeNode& child : t.children) FillNodes(child, index);
  }

  // Inverse bind matrices that cannot be read, or that are missing, leave a bone at the identity.
  void FillSkins() {
    for (std::size_t s = 0; s < doc.skins.size(); ++s) {
      const gltf::Skin& skin = doc.skins[s];
      interchange::Skin& to = record->skins.emplace_back();
      std::vector<float> inverseBinds;
      std::string ignored;
      if (skin.inverseBindMatrices >= 0)
        gltf::ReadFloats(doc, skin.inverseBindMatrices, 16, inverseBinds, &ignored);
      for (std::size_t b = 0; b < skin.joints.size(); ++b) {
        to.bones.push_back(nodeName(doc, skin.joints[b]));
        to.offsets.push_back((b + 1) * 16 <= inverseBinds.size()
                                 ? interchange::ColumnMajor(inverseBinds.data() + b * 16)
                                 : Matrix4{});
      }
    }
  }

  // The node a light or camera sits on: the last to name it, children before parents.
  std::string HolderName(bool light, int index) const {
    std::string name;
    std::function<void(const TreeNode&)> visit = [&](const TreeNode& t) {
      for (const TreeNode& child : t.children) visit(child);
      if (t.node < 0) return;
      const gltf::Node& node = doc.nodes[t.node];
      if ((light ? node.light : node.camera) == index) name = t.name;
    };
    visit(tree);
    return name;
  }

  void FillLightsAndCameras() {
    for (int index : reach.lights) {
      const gltf::Light& source = doc.lights[index];
      interchange::Light& light = record->lights.emplace_back();
      light.node = HolderName(true, index);
      if (source.type == gltf::Light::kDirectional) light.type = interchange::Light::kDirectional;
      if (source.type == gltf::Light::kSpot) light.type = interchange::Light::kSpot;
      if (light.type != interchange::Light::kPoint) light.direction = {0, 0, -1};
      light.color = {source.color[0] * source.intensity, source.color[1] * source.intensity,
                     source.color[2] * source.intensity};
    }
    for (int index : reach.cameras) {
      const gltf::Camera& source = doc.cameras[index];
      record->cameras.push_back({HolderName(false, index),
                                 source.orthographic
                                     ? 0.0f
                                     : source.yfov * (source.aspectRatio == 0.f ? 1.f : source.aspectRatio)});
    }
  }

  std::shared_ptr<Document> document;
  Document& doc;
  InterchangeScene* record = nullptr;
  ReachOrder reach;
  TreeNode tree;
  std::vector<int> meshSkin;
  std::vector<std::size_t> meshStart;  // the record's first mesh of each file mesh
};

}  // namespace

std::unique_ptr<Scene> LoadGltfScene(const std::string& path, const LoadOptions& options, std::string* error,
                                     std::string* unhandled) {
  if (unhandled) unhandled->clear();
  auto document = std::make_shared<gltf::Document>();
  std::string reason;
  auto fail = [&] {
    if (error) *error = reason;
    return nullptr;
  };
  if (!gltf::ParseDocument(path, *document, &reason)) return fail();
  if (std::string why = whyUnhandled(*document); !why.empty()) {
    if (unhandled) *unhandled = why;
    return nullptr;
  }
  if (!gltf::LoadBuffers(*document, &reason)) return fail();
  InterchangeScene record;
  if (!GltfInterchange(document).Fill(record, &reason)) return fail();
  std::unique_ptr<Scene> scene = interchange::BuildScene(record, options, &reason);
  if (!scene) return fail();
  scene->inputFiles = document->externalPaths;
  // The meshes still to build read the file again as they are built; until then it holds no page.
  if (scene->meshSupply) gltf::ReleaseAllPages(*document);
  return scene;
}

}  // namespace scene
