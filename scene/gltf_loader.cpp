// glTF 2.0 files straight into the host's scene (the records of scene/gltf_document.h in, host
// nodes, meshes, materials, skins, keys, lights and cameras out). The scene is the one the Assimp
// path makes of the same file, number for number: the same node tree and names, the same weld, the
// same keys, so that a file exports the same bytes through either reader. Node transforms are
// composed with Assimp's own matrix and quaternion types for that reason: the same arithmetic
// gives the same bits.
#include <assimp/types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/worker_pool.h"
#include "scene/gltf_document.h"
#include "scene/host_axes.h"
#include "scene/host_time.h"
#include "scene/interchange_objects.h"
#include "scene/mesh_supply.h"
#include "scene/scene_loader.h"
#include "scene/texture_files.h"
#include "scene/vertex_weld.h"

namespace scene {
namespace {

namespace fs = std::filesystem;
using gltf::Document;
using gltf::Primitive;

// ---- What the direct reader takes on ------------------------------------------------------------

// Extensions a file may require: those whose data this reader reads, and those that change nothing
// the exporter takes (it keeps a mesh's geometry and its diffuse texture). A texture transform
// would move the mapping, which neither reader applies: such files go to Assimp with the note.
const char* const kKnownExtensions[] = {
    "KHR_lights_punctual",        "KHR_materials_pbrSpecularGlossiness", "KHR_materials_unlit",
    "KHR_materials_emissive_strength", "KHR_materials_clearcoat",      "KHR_materials_sheen",
    "KHR_materials_transmission", "KHR_materials_volume",               "KHR_materials_ior",
    "KHR_materials_specular",     "KHR_mesh_quantization"};

// Why the direct reader leaves a file to Assimp, or "" when it reads the file itself.
std::string Unhandled(const Document& doc) {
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

// ---- Maths as Assimp does it ---------------------------------------------------------------------

Matrix3 ToMatrix3(const aiMatrix4x4& m) {
  // Column vectors (p' = M p) to the host's row vectors: rows become columns.
  return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                 Point3(m.a4, m.b4, m.c4));
}

// A column-major glTF matrix.
aiMatrix4x4 ColumnMajor(const float* v) {
  return aiMatrix4x4(v[0], v[4], v[8], v[12], v[1], v[5], v[9], v[13], v[2], v[6], v[10], v[14], v[3], v[7],
                     v[11], v[15]);
}

aiMatrix4x4 NodeMatrix(const gltf::Node& node) {
  if (node.hasMatrix) return ColumnMajor(node.matrix.data());
  aiMatrix4x4 matrix;
  if (node.hasTranslation) {
    aiMatrix4x4 t;
    aiMatrix4x4::Translation(aiVector3D(node.translation[0], node.translation[1], node.translation[2]), t);
    matrix = matrix * t;
  }
  if (node.hasRotation) {
    aiQuaternion rotation(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
    matrix = matrix * aiMatrix4x4(rotation.GetMatrix());
  }
  if (node.hasScale) {
    aiMatrix4x4 s;
    aiMatrix4x4::Scaling(aiVector3D(node.scale[0], node.scale[1], node.scale[2]), s);
    matrix = matrix * s;
  }
  return matrix;
}

Point3 ToPoint3(const aiVector3D& v) { return Point3(v.x, v.y, v.z); }
Quat ToQuat(const aiQuaternion& q) { return Quat(q.x, q.y, q.z, q.w); }

// ---- The file's node tree ----------------------------------------------------------------------------

// The scene's nodes as a tree of their own: a scene with one root node has it as the root, else
// a "ROOT" holds them. A node the tree reaches twice appears twice.
struct TreeNode {
  int node = -1;  // -1: the "ROOT" that holds several root nodes
  std::string name;
  aiMatrix4x4 transform;
  std::vector<TreeNode> children;
};

std::string NodeName(const Document& doc, int node) {
  const std::string& name = doc.nodes[node].name;
  return name.empty() ? "nodes[" + std::to_string(node) + "]" : name;
}

std::string TooDeep(const Document& doc, int node) {
  return "nodes nest deeper than " + std::to_string(kMaxNodeDepth) + " levels (node \"" + NodeName(doc, node) + "\")";
}

std::string MeshName(const Document& doc, int mesh, std::size_t primitive) {
  std::string name = doc.meshes[mesh].name.empty() ? "meshes[" + std::to_string(mesh) + "]" : doc.meshes[mesh].name;
  if (doc.meshes[mesh].primitives.size() > 1) name += "-" + std::to_string(primitive);
  return name;
}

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
      order.error = "/nodes/" + std::to_string(node) + ": " + TooDeep(doc, node);
      return false;
    }
    if (state[node] == 1) {
      order.error = "/nodes/" + std::to_string(node) + ": the node is its own ancestor";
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
    if (n.camera >= 0 && !cameraSeen[n.camera]) cameraSeen[n.camera] = true, order.cameras.push_back(n.camera);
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

bool IsTriangles(int mode) {
  return mode == gltf::kTriangles || mode == gltf::kTriangleStrip || mode == gltf::kTriangleFan;
}

// A primitive's faces: three vertex numbers a triangle, or, for points and lines, only how many
// faces there are. Faces that name a vertex beyond the vertex count are dropped. A primitive whose
// mesh is built later is only counted at load.
struct PrimitiveFaces {
  std::size_t vertexCount = 0;
  std::vector<std::uint32_t> corners;
  std::size_t faceCount = 0;
  bool countOnly = false;
};

bool ReadFaces(const Document& doc, const Primitive& p, PrimitiveFaces& out, std::string* error) {
  out.vertexCount = p.position >= 0 ? doc.accessors[p.position].count : 0;
  std::vector<std::uint32_t> indices;
  if (p.indices >= 0) {
    if (!gltf::ReadIntegers(doc, p.indices, 1, indices, error)) return false;
  } else {
    indices.resize(out.vertexCount);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
  }
  const std::size_t n = indices.size(), vertices = out.vertexCount;
  auto index = [&](std::size_t i) { return i < n ? indices[i] : 0u; };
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
      for (std::size_t i = 0; i + 2 < n; i += 3) triangle(indices[i], indices[i + 1], indices[i + 2]);
      break;
    case gltf::kTriangleStrip:
      // Every second triangle starts at its second corner, so that all keep one winding.
      for (std::size_t i = 0; i + 2 < n; ++i) {
        if ((i + 1) % 2 == 0) triangle(indices[i + 1], indices[i], indices[i + 2]);
        else triangle(indices[i], indices[i + 1], indices[i + 2]);
      }
      break;
    case gltf::kTriangleFan:
      for (std::size_t i = 0; i + 2 < n; ++i) triangle(indices[0], indices[i + 1], indices[i + 2]);
      break;
  }
  return true;
}

// ---- Host meshes ---------------------------------------------------------------------------------

// Skin weights per file vertex as the file's joints and weights give them: weights above zero,
// by joint, one for each joint of a vertex; a joint that moves no vertex holds vertex 0 with weight
// 0, as the interchange path's bones always hold at least one weight.
bool ReadWeights(const Document& doc, const Primitive& p, std::size_t boneCount, std::size_t vertexCount,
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
        if (!list.empty() && list.back().bone == static_cast<int>(v)) list.back().weight += weight;
        else list.push_back({static_cast<int>(v), weight});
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

// Reads an attribute of points; false when the accessor does not hold one value per vertex.
bool ReadPoints(const Document& doc, int accessor, std::size_t vertexCount, int components,
                std::vector<float>& values, std::string* error, bool* ok) {
  *ok = false;
  if (accessor < 0 || doc.accessors[accessor].count != vertexCount) return true;
  if (!gltf::ReadFloats(doc, accessor, components, values, error)) return false;
  *ok = true;
  return true;
}

// A primitive as a host mesh, with what its skin and morph modifiers need.
struct BuiltPrimitive {
  bool built = false;  // false: the primitive has no face
  std::size_t uses = 0;  // the nodes that use it and have not yet taken it
  Mesh mesh;
  VertexWeights hostWeights;  // by host vertex, when skinned
  std::vector<std::uint32_t> fileVertices;  // the file vertex of each host vertex
  std::vector<std::size_t> targets;  // the morph targets that give places, by their number
  std::vector<std::vector<Point3>> shapePositions, shapeNormals;
  SourceMesh shapes;  // its shapes name the arrays above
};

// The morph targets that give places: a target's place is the vertex's plus the target's offset
// (the vertex's own place when the offsets do not cover every vertex), its normal likewise.
bool ReadShapes(const Document& doc, const Primitive& p, std::size_t vertexCount, const std::vector<float>& places,
                const std::vector<float>& normals, const Basis& basis, BuiltPrimitive& out, std::string* error) {
  std::vector<float> offsets;
  for (std::size_t t = 0; t < p.targets.size(); ++t) {
    const Primitive::Target& target = p.targets[t];
    if (target.position < 0) continue;
    out.targets.push_back(t);
    std::vector<Point3>& shape = out.shapePositions.emplace_back(vertexCount);
    bool ok = false;
    if (!ReadPoints(doc, target.position, vertexCount, 3, offsets, error, &ok)) return false;
    for (std::size_t v = 0; v < vertexCount; ++v) {
      Point3 place(places[3 * v], places[3 * v + 1], places[3 * v + 2]);
      if (ok) place = Point3(place.x + offsets[3 * v], place.y + offsets[3 * v + 1], place.z + offsets[3 * v + 2]);
      shape[v] = basis.Point(place);
    }
    std::vector<Point3>& shapeNormals = out.shapeNormals.emplace_back();
    if (normals.empty() || target.normal < 0) continue;
    if (!ReadPoints(doc, target.normal, vertexCount, 3, offsets, error, &ok)) return false;
    shapeNormals.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
      Point3 normal(normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]);
      if (ok) normal = Point3(normal.x + offsets[3 * v], normal.y + offsets[3 * v + 1], normal.z + offsets[3 * v + 2]);
      shapeNormals[v] = basis.Direction(normal);
    }
  }
  for (std::size_t k = 0; k < out.shapePositions.size(); ++k)
    out.shapes.shapes.push_back(
        {out.shapePositions[k].data(), out.shapeNormals[k].empty() ? nullptr : out.shapeNormals[k].data()});
  return true;
}

// One primitive as a host mesh: the file's attributes in the host's axes, welded. This touches
// nothing but its arguments, so primitives can be built side by side.
bool BuildPrimitiveMesh(const Document& doc, const Primitive& p, const PrimitiveFaces& faces, const Basis& basis,
                        std::size_t boneCount, BuiltPrimitive& out, std::string* error) {
  const std::size_t vertexCount = faces.vertexCount;
  std::vector<float> values, places, fileNormals;
  std::vector<Point3> positions(vertexCount), normals, colors, uvs;
  bool ok = false;
  if (!ReadPoints(doc, p.position, vertexCount, 3, places, error, &ok)) return false;
  if (!ok) places.assign(vertexCount * 3, 0.0f);
  for (std::size_t v = 0; v < vertexCount; ++v)
    positions[v] = basis.Point(Point3(places[3 * v], places[3 * v + 1], places[3 * v + 2]));
  if (!ReadPoints(doc, p.normal, vertexCount, 3, fileNormals, error, &ok)) return false;
  if (ok) {
    normals.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v)
      normals[v] = basis.Direction(Point3(fileNormals[3 * v], fileNormals[3 * v + 1], fileNormals[3 * v + 2]));
  } else {
    fileNormals.clear();
  }
  const int colorType = p.colors.empty() ? 0 : doc.accessors[p.colors[0]].componentType;
  if (colorType == gltf::kFloat || colorType == gltf::kUnsignedByte || colorType == gltf::kUnsignedShort) {
    if (!ReadPoints(doc, p.colors[0], vertexCount, 3, values, error, &ok)) return false;
    if (ok) {
      colors.resize(vertexCount);
      for (std::size_t v = 0; v < vertexCount; ++v) colors[v] = Point3(values[3 * v], values[3 * v + 1], values[3 * v + 2]);
    }
  }
  if (!ReadPoints(doc, p.texcoords.empty() ? -1 : p.texcoords[0], vertexCount, 3, values, error, &ok)) return false;
  if (ok) {
    // Image rows counted up from the bottom, as the host counts them.
    uvs.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) uvs[v] = Point3(values[3 * v], 1 - values[3 * v + 1], values[3 * v + 2]);
  }
  VertexWeights weights;
  if (boneCount > 0 && !ReadWeights(doc, p, boneCount, vertexCount, weights, error)) return false;
  if (!ReadShapes(doc, p, vertexCount, places, fileNormals, basis, out, error)) return false;

  SourceMesh source;
  source.vertexCount = vertexCount;
  source.positions = positions.data();
  source.normals = normals.empty() ? nullptr : normals.data();
  source.colors = colors.empty() ? nullptr : colors.data();
  source.uvs = uvs.empty() ? nullptr : uvs.data();
  source.weights = boneCount > 0 ? &weights : nullptr;
  source.shapes = out.shapes.shapes;
  source.corners = faces.corners.data();
  source.faceCount = faces.corners.size() / 3;
  source.mirrored = basis.mirrored;
  out.built = WeldHostMesh(source, out.mesh, boneCount > 0 ? &out.hostWeights : nullptr,
                           source.shapes.empty() ? nullptr : &out.fileVertices);
  return true;
}

// A primitive whose host mesh the scene builds when it is asked for: triangles without skin or
// morph targets, whose attributes read without fail (their faces were read at load). The file stays
// mapped for it; each build lets the pages it read go again.
// The accessors a host mesh is built from: indices, then the attributes, -1 where there is none.
std::array<int, 5> MeshAccessors(const Primitive& p) {
  return {p.indices, p.position, p.normal, p.colors.empty() ? -1 : p.colors[0],
          p.texcoords.empty() ? -1 : p.texcoords[0]};
}

bool BuiltOnDemand(const Document& doc, const Primitive& p, bool skinned) {
  if (!IsTriangles(p.mode) || skinned || !p.targets.empty()) return false;
  const std::uint8_t* begin = nullptr;
  std::size_t length = 0;
  const std::array<int, 5> accessors = MeshAccessors(p);
  // The indices were read at load.
  for (auto accessor = accessors.begin() + 1; accessor != accessors.end(); ++accessor)
    if (*accessor >= 0 && !gltf::DenseBytes(doc, *accessor, &begin, &length)) return false;
  return true;
}

void BuildOnDemand(const Document& doc, const Primitive& p, const Basis& basis, Mesh& out) {
  PrimitiveFaces faces;
  BuiltPrimitive built;
  std::string unexpected;  // what the load checked cannot fail here
  if (ReadFaces(doc, p, faces, &unexpected) &&
      BuildPrimitiveMesh(doc, p, faces, basis, 0, built, &unexpected))
    out = std::move(built.mesh);
  for (int accessor : MeshAccessors(p)) {
    const std::uint8_t* begin = nullptr;
    std::size_t length = 0;
    if (accessor >= 0 && gltf::DenseBytes(doc, accessor, &begin, &length))
      gltf::ReleasePages(doc, begin, length);
  }
}

// ---- The loader ----------------------------------------------------------------------------------

// A node's extras as the host's user-defined properties text: "key = value" lines. Files written
// by the host carry the whole text as one property, which is kept as it stands.
std::string UserProperties(const std::vector<gltf::Property>& properties) {
  for (const gltf::Property& p : properties)
    if (p.key == "UDP3DSMAX" && !p.nested) return p.value;
  std::string text;
  for (const gltf::Property& p : properties) {
    if (p.nested) continue;
    if (!text.empty()) text += "\r\n";
    text += p.key + " = " + p.value;
  }
  return text;
}

class GltfSceneBuilder {
 public:
  GltfSceneBuilder(std::shared_ptr<const Document> document, const LoadOptions& options)
      : document(std::move(document)), doc(*this->document), options(options) {}

  std::unique_ptr<Scene> Build(std::string* error) {
    out = std::make_unique<Scene>();
    out->SetFrameRate(options.framesPerSecond);
    if (!BuildTree(error)) return nullptr;
    CollectSkins();
    if (!ReadAllFaces(error) || !ChooseAnimation(error)) return nullptr;
    aiMatrix4x4 rootMatrix = tree.transform;
    Matrix3 root = ToMatrix3(rootMatrix);
    root.NoTrans();
    basis = MakeBasis(root, FileAxes{}, options.scale);
    if (!BuildMaterials(error)) return nullptr;
    if (!BuildPrimitives(error)) return nullptr;
    out->meshSupply = std::make_unique<MeshSupply>();
    if (!BuildNode(tree, out->Root(), true, error)) return nullptr;
    if (out->meshSupply->size() == 0) out->meshSupply.reset();
    BuildSkins();
    BuildLightsAndCameras();
    if (meshCount == 0) out->warnings.push_back("the file holds no triangle mesh to export");
    return std::move(out);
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
      if (tooDeep->empty()) *tooDeep = "/nodes/" + std::to_string(node) + ": " + TooDeep(doc, node);
      return t;
    }
    t.node = node;
    t.name = NodeName(doc, node);
    t.transform = NodeMatrix(doc.nodes[node]);
    for (int child : doc.nodes[node].children) t.children.push_back(MakeTreeNode(child, depth + 1, tooDeep));
    return t;
  }

  // Every reached mesh's faces; a primitive left without a face makes the file unreadable, as
  // it does on the interchange path.
  // The primitives are read side by side; the first refusal in the meshes' order is the one told.
  bool ReadAllFaces(std::string* error) {
    faces.resize(doc.meshes.size());
    std::vector<std::pair<int, std::size_t>> primitives;
    for (int m : reach.meshes) {
      faces[m].resize(doc.meshes[m].primitives.size());
      for (std::size_t p = 0; p < faces[m].size(); ++p) {
        faces[m][p].countOnly = BuiltOnDemand(doc, doc.meshes[m].primitives[p], meshSkin[m] >= 0);
        primitives.emplace_back(m, p);
      }
    }
    std::vector<std::string> reasons(primitives.size());
    workers::ForEach(primitives.size(), [&](std::size_t i) {
      const auto [m, p] = primitives[i];
      if (!ReadFaces(doc, doc.meshes[m].primitives[p], faces[m][p], &reasons[i])) {
        if (reasons[i].empty()) reasons[i] = "/meshes/" + std::to_string(m) + ": unreadable";
      } else if (faces[m][p].faceCount == 0) {
        reasons[i] = "/meshes/" + std::to_string(m) + ": mesh \"" + MeshName(doc, m, p) + "\" has no faces";
      }
    });
    for (const std::string& reason : reasons)
      if (!reason.empty()) return *error = reason, false;
    return true;
  }

  // ---- Animation ----

  struct MorphKey {
    double time;  // milliseconds
    std::vector<float> weights;  // by target, none below 0
  };

  struct NodeKeys {
    std::vector<std::pair<double, aiVector3D>> position, scale;
    std::vector<std::pair<double, aiQuaternion>> rotation;
  };

  bool ChooseAnimation(std::string* error) {
    if (doc.animations.empty()) {
      if (!options.take.empty())
        return *error = "no animation named \"" + options.take + "\" (the file has no animation)", false;
      out->SetAnimRangeFrames(0, 0);
      return true;
    }
    for (const gltf::Animation& take : doc.animations) {
      double duration = 0;
      if (!TakeDuration(take, duration, error)) return false;
      out->takes.push_back(MakeTake(take.name, duration / 1000.0, options.framesPerSecond));
    }
    const gltf::Animation* animation = &doc.animations[0];
    if (options.takeIndex >= 0) {
      if (options.takeIndex >= static_cast<int>(doc.animations.size()))
        return *error = "no animation number " + std::to_string(options.takeIndex + 1) + " (the file has " +
                        std::to_string(doc.animations.size()) + ")",
               false;
      animation = &doc.animations[options.takeIndex];
    } else if (!options.take.empty()) {
      animation = nullptr;
      std::string names;
      for (std::size_t i = 0; i < doc.animations.size(); ++i) {
        names += (i ? ", \"" : "\"") + doc.animations[i].name + "\"";
        if (doc.animations[i].name == options.take) animation = &doc.animations[i];
      }
      if (!animation) return *error = "no animation named \"" + options.take + "\" (the file has " + names + ")", false;
    }
    double duration = 0;
    if (!ReadChannels(*animation, duration, error)) return false;
    // The range and every key become host ticks, which reach kLongestSeconds either side of zero.
    const double seconds = duration / 1000.0;
    const double lastFrame = std::max(0.0, std::ceil(seconds * options.framesPerSecond - 1e-6));
    if (!TicksOfSeconds(lastFrame / options.framesPerSecond))
      return *error = "animation \"" + animation->name + "\" lasts " + SecondsBeyondTicks(seconds), false;
    if (!KeysFitTicks(*animation, error)) return false;
    out->SetAnimRangeFrames(0, static_cast<int>(lastFrame));
    return true;
  }

  // Every key at a time the host's ticks reach; else the error names the first that is not.
  bool KeysFitTicks(const gltf::Animation& animation, std::string* error) const {
    auto check = [&](const std::string& node, const char* kind, const auto& keys) {
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (TicksOfSeconds(keys[k].first / 1000.0)) continue;
        *error = "animation \"" + animation.name + "\", node \"" + node + "\": " + kind + " key " +
                 std::to_string(k) + " at " + SecondsBeyondTicks(keys[k].first / 1000.0);
        return false;
      }
      return true;
    };
    for (const auto& [node, keys] : channels)
      if (!check(node, "position", keys.position) || !check(node, "rotation", keys.rotation) ||
          !check(node, "scaling", keys.scale))
        return false;
    return true;
  }

  // A take lasts to its last key of a transform or of morph weights, in milliseconds.
  bool TakeDuration(const gltf::Animation& animation, double& duration, std::string* error) {
    std::vector<double> times;
    for (const gltf::Channel& channel : animation.channels) {
      if (channel.path == gltf::Path::kOther) continue;
      if (!ReadTimes(animation.samplers[channel.sampler].input, times, error)) return false;
      if (!times.empty()) duration = std::max(duration, times.back());
    }
    return true;
  }

  // Key times in milliseconds, as single-precision products, the way the interchange path has them.
  bool ReadTimes(int accessor, std::vector<double>& times, std::string* error) {
    std::vector<float> seconds;
    if (!gltf::ReadFloats(doc, accessor, 1, seconds, error)) return false;
    times.resize(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) times[i] = seconds[i] * 1000.f;
    return true;
  }

  bool ReadChannels(const gltf::Animation& animation, double& duration, std::string* error) {
    struct Samplers {
      const gltf::AnimationSampler* translation = nullptr;
      const gltf::AnimationSampler* rotation = nullptr;
      const gltf::AnimationSampler* scale = nullptr;
      const gltf::AnimationSampler* weights = nullptr;
    };
    std::map<int, Samplers> byNode;
    for (const gltf::Channel& channel : animation.channels) {
      Samplers& s = byNode[channel.node];
      const gltf::AnimationSampler* sampler = &animation.samplers[channel.sampler];
      if (channel.path == gltf::Path::kTranslation) s.translation = sampler;
      if (channel.path == gltf::Path::kRotation) s.rotation = sampler;
      if (channel.path == gltf::Path::kScale) s.scale = sampler;
      if (channel.path == gltf::Path::kWeights) s.weights = sampler;
    }
    for (const auto& [nodeIndex, s] : byNode) {
      const gltf::Node& node = doc.nodes[nodeIndex];
      std::vector<double> times;
      if (s.weights) {
        if (!ReadTimes(s.weights->input, times, error)) return false;
        if (!times.empty()) duration = std::max(duration, times.back());
        if (!ReadMorphKeys(*s.weights, times, morphChannels[NodeName(doc, nodeIndex)], error)) return false;
      }
      if (!s.translation && !s.rotation && !s.scale) continue;
      NodeKeys& keys = channels[NodeName(doc, nodeIndex)];
      keys = NodeKeys{};
      std::vector<float> values;
      // A cubic spline gives an in-tangent, the value and an out-tangent per key.
      auto valueAt = [](const gltf::AnimationSampler* sampler, std::size_t i) {
        return sampler->interpolation == gltf::Interpolation::kCubicSpline ? 3 * i + 1 : i;
      };
      if (s.translation) {
        if (!ReadTimes(s.translation->input, times, error) ||
            !gltf::ReadFloats(doc, s.translation->output, 3, values, error))
          return false;
        for (std::size_t i = 0; i < times.size(); ++i) {
          const std::size_t at = valueAt(s.translation, i) * 3;
          keys.position.push_back({times[i], at + 2 < values.size() ? aiVector3D(values[at], values[at + 1], values[at + 2]) : aiVector3D()});
        }
      } else if (node.hasTranslation) {
        keys.position.push_back({0.0, aiVector3D(node.translation[0], node.translation[1], node.translation[2])});
      }
      if (s.rotation) {
        if (!ReadTimes(s.rotation->input, times, error) || !gltf::ReadFloats(doc, s.rotation->output, 4, values, error))
          return false;
        for (std::size_t i = 0; i < times.size(); ++i) {
          const std::size_t at = valueAt(s.rotation, i) * 4;
          keys.rotation.push_back({times[i], at + 3 < values.size() ? aiQuaternion(values[at + 3], values[at], values[at + 1], values[at + 2]) : aiQuaternion()});
        }
      } else if (node.hasRotation) {
        keys.rotation.push_back({0.0, aiQuaternion(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2])});
      }
      if (s.scale) {
        if (!ReadTimes(s.scale->input, times, error) || !gltf::ReadFloats(doc, s.scale->output, 3, values, error))
          return false;
        for (std::size_t i = 0; i < times.size(); ++i) {
          const std::size_t at = valueAt(s.scale, i) * 3;
          keys.scale.push_back({times[i], at + 2 < values.size() ? aiVector3D(values[at], values[at + 1], values[at + 2]) : aiVector3D()});
        }
      } else if (node.hasScale) {
        keys.scale.push_back({0.0, aiVector3D(node.scale[0], node.scale[1], node.scale[2])});
      }
      for (const auto* list : {&keys.position, &keys.scale})
        if (!list->empty()) duration = std::max(duration, list->back().first);
      if (!keys.rotation.empty()) duration = std::max(duration, keys.rotation.back().first);
    }
    // A channel without keys for a part of its transform holds the node's own at time 0.
    for (auto& [name, keys] : channels) {
      if (!keys.position.empty() && !keys.rotation.empty() && !keys.scale.empty()) continue;
      const TreeNode* node = FindTreeNode(tree, name);
      if (!node) continue;
      aiVector3D scale, position;
      aiQuaternion rotation;
      node->transform.Decompose(scale, rotation, position);
      if (keys.rotation.empty()) keys.rotation.push_back({0.0, rotation});
      if (keys.scale.empty()) keys.scale.push_back({0.0, scale});
      if (keys.position.empty()) keys.position.push_back({0.0, position});
    }
    return true;
  }

  // Weights for every target at every key time; a cubic spline gives an in-tangent, the values
  // and an out-tangent per key.
  bool ReadMorphKeys(const gltf::AnimationSampler& sampler, const std::vector<double>& times,
                     std::vector<MorphKey>& keys, std::string* error) {
    keys.clear();
    if (times.empty()) return true;
    std::vector<float> values;
    if (!gltf::ReadFloats(doc, sampler.output, 1, values, error)) return false;
    const bool cubic = sampler.interpolation == gltf::Interpolation::kCubicSpline;
    const std::size_t stride = values.size() / times.size();
    const std::size_t targets = cubic ? stride / 3 : stride;
    for (std::size_t i = 0; i < times.size(); ++i) {
      MorphKey& key = keys.emplace_back();
      key.time = times[i];
      const std::size_t at = stride * i + (cubic ? targets : 0);
      for (std::size_t j = 0; j < targets; ++j) key.weights.push_back(std::max(0.0f, values[at + j]));
    }
    return true;
  }

  static const TreeNode* FindTreeNode(const TreeNode& node, const std::string& name) {
    if (node.name == name) return &node;
    for (const TreeNode& child : node.children)
      if (const TreeNode* found = FindTreeNode(child, name)) return found;
    return nullptr;
  }

  // Only for key times KeysFitTicks has let through.
  static TimeValue HostTime(double milliseconds) { return TicksOfSeconds(milliseconds / 1000.0).value_or(0); }

  // ---- Skins, materials ----

  // The skin each mesh is read with: that of the last node, children before parents, that uses
  // the mesh with a skin; its joints by name.
  void CollectSkins() {
    meshSkin.assign(doc.meshes.size(), -1);
    std::function<void(const TreeNode&)> visit = [&](const TreeNode& t) {
      for (const TreeNode& child : t.children) visit(child);
      if (t.node < 0) return;
      const gltf::Node& node = doc.nodes[t.node];
      if (node.mesh >= 0 && node.skin >= 0) meshSkin[node.mesh] = node.skin;
    };
    visit(tree);
    for (int skin : meshSkin) {
      if (skin < 0) continue;
      for (std::size_t j = 0; j < doc.skins[skin].joints.size(); ++j) joints.insert(BoneName(skin, j));
    }
  }

  std::string BoneName(int skin, std::size_t joint) const { return NodeName(doc, doc.skins[skin].joints[joint]); }

  // False with error set when an embedded image cannot be written: the scene would lose it.
  bool BuildMaterials(std::string* error) {
    for (std::size_t i = 0; i <= reach.materials.size(); ++i) {
      auto* material = out->Create<StandardMaterial>();
      const gltf::Material* source = i < reach.materials.size() ? &doc.materials[reach.materials[i]] : nullptr;
      material->name = source && !source->name.empty() ? source->name : "Material #" + std::to_string(i + 1);
      if (source) {
        const bool specularGlossiness =
            source->specularGlossiness && doc.Uses("KHR_materials_pbrSpecularGlossiness");
        if (Texmap* diffuse = specularGlossiness ? TextureOf(source->diffuse, material->name) : nullptr)
          material->maps[ID_DI] = diffuse;
        else if (Texmap* base = TextureOf(source->baseColor, material->name))
          material->maps[ID_DI] = base;
      }
      if (!imageError.empty()) return *error = imageError, false;
      materials.push_back(material);
    }
    return true;
  }

  bool HasData(const gltf::Image& image) const { return image.embedded && !image.bytes.empty(); }

  Texmap* TextureOf(const gltf::TextureSlot& slot, const std::string& materialName) {
    if (slot.texture < 0 || doc.textures[slot.texture].source < 0) return nullptr;
    const int imageIndex = doc.textures[slot.texture].source;
    std::string file = ResolveImage(imageIndex, materialName);
    if (file.empty()) return nullptr;
    auto* map = out->Create<BitmapTexture>();
    map->name = fs::path(file).filename().string();
    map->fileName = file;
    return map;
  }

  // An embedded image becomes a file of the scene's folder of embedded images; an external one
  // names a file beside the scene, unless an embedded image carries the same file name.
  std::string ResolveImage(int imageIndex, const std::string& materialName) {
    const gltf::Image& image = doc.images[imageIndex];
    if (!HasData(image)) {
      if (image.uri.empty()) return {};
      const std::string shortName = ShortName(image.uri);
      for (std::size_t i = 0; i < doc.images.size(); ++i)
        if (HasData(doc.images[i]) && ShortName(doc.images[i].name) == shortName)
          return EmbeddedImage(static_cast<int>(i), materialName);
      return ResolveTexturePath(fs::path(doc.folder), image.uri);
    }
    return EmbeddedImage(imageIndex, materialName);
  }

  static std::string ShortName(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
  }

  // Written once, named after the image, or after the scene and the first material that uses it.
  std::string EmbeddedImage(int imageIndex, const std::string& materialName) {
    auto written = imageFiles.find(imageIndex);
    if (written != imageFiles.end()) return written->second;
    const gltf::Image& image = doc.images[imageIndex];
    // The file's kind from its media type ("image/jpeg" gives "jpg"); png when it says none.
    std::string extension;
    const std::size_t slash = image.mimeType.find('/');
    if (slash != std::string::npos) {
      extension = image.mimeType.substr(slash + 1);
      if (extension == "jpeg") extension = "jpg";
      if (extension == "ktx2") extension = "kx2";
      if (extension == "basis") extension = "bu";
      if (extension.size() > 3) extension.clear();
    }
    if (extension.empty()) extension = "png";
    std::string error;
    const std::string title = EmbeddedImageTitle(image.name, fs::path(doc.path).stem().string(), materialName);
    std::string file = out->embeddedImages.Write(image.bytes.data(), image.bytes.size(), title, extension, &error);
    if (file.empty()) imageError = "material " + materialName + ": " + error;
    return imageFiles[imageIndex] = file;
  }

  // ---- Meshes ----

  // The triangle primitives the tree's nodes use, in the order the nodes are met, with the number
  // of nodes that use each.
  void CountPrimitiveUses(const TreeNode& t, std::vector<std::pair<int, std::size_t>>& keys,
                          std::map<std::pair<int, std::size_t>, std::size_t>& uses) const {
    const int mesh = t.node >= 0 ? doc.nodes[t.node].mesh : -1;
    if (mesh >= 0) {
      for (std::size_t p = 0; p < doc.meshes[mesh].primitives.size(); ++p) {
        if (!IsTriangles(doc.meshes[mesh].primitives[p].mode)) continue;
        if (uses[{mesh, p}]++ == 0) keys.emplace_back(mesh, p);
      }
    }
    for (const TreeNode& child : t.children) CountPrimitiveUses(child, keys, uses);
  }

  // Every primitive the nodes use is built once, side by side on the workers, but for those the
  // scene builds when they are asked for; a primitive that cannot be read refuses the file, the
  // first in the nodes' order naming the reason.
  bool BuildPrimitives(std::string* error) {
    std::vector<std::pair<int, std::size_t>> keys;
    std::map<std::pair<int, std::size_t>, std::size_t> uses;
    CountPrimitiveUses(tree, keys, uses);
    std::vector<std::unique_ptr<BuiltPrimitive>> built(keys.size());
    std::vector<std::string> reasons(keys.size());
    std::vector<char> failed(keys.size(), 0);
    workers::ForEach(keys.size(), [&](std::size_t i) {
      const auto [mesh, p] = keys[i];
      if (faces[mesh][p].countOnly) return;
      const int skin = meshSkin[mesh];
      const std::size_t boneCount = skin >= 0 ? doc.skins[skin].joints.size() : 0;
      built[i] = std::make_unique<BuiltPrimitive>();
      failed[i] = !BuildPrimitiveMesh(doc, doc.meshes[mesh].primitives[p], faces[mesh][p], basis, boneCount,
                                      *built[i], &reasons[i]);
      // The host mesh holds the faces now.
      std::vector<std::uint32_t>().swap(faces[mesh][p].corners);
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (failed[i]) return *error = reasons[i], false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!built[i]) continue;
      built[i]->uses = uses[keys[i]];
      builtMeshes.emplace(keys[i], std::move(built[i]));
    }
    return true;
  }

  // A node's mesh left to the scene's supply, in the order the nodes are met; each node has its
  // own, built from the document the supply keeps.
  void SupplyMesh(MeshBase* base, int meshIndex, std::size_t primitiveIndex) {
    base->supply = out->meshSupply.get();
    base->supplied = base->supply->Add(
        &base->mesh, [document = document, meshIndex, primitiveIndex, basis = basis](Mesh& mesh) {
          BuildOnDemand(*document, document->meshes[meshIndex].primitives[primitiveIndex], basis, mesh);
        });
  }

  // ---- Nodes ----

  bool BuildNode(const TreeNode& source, SceneNode* parent, bool isRoot, std::string* error) {
    SceneNode* node = out->CreateNode(source.name, parent);
    nodesByName.emplace(node->name, node);
    SetTransform(node, source, isRoot);
    if (source.node >= 0) {
      const gltf::Node& file = doc.nodes[source.node];
      std::vector<gltf::Property> properties = file.extras;
      if (file.light >= 0 && doc.Uses("KHR_lights_punctual") && doc.lights[file.light].hasRange) {
        std::ostringstream range;
        range << doc.lights[file.light].range;
        properties.push_back({"PBR_LightRange", range.str(), false});
      }
      node->userProperties = UserProperties(properties);
      if (file.mesh >= 0) {
        const std::size_t count = doc.meshes[file.mesh].primitives.size();
        if (count == 1) {
          if (!AttachMesh(node, file.mesh, 0, error)) return false;
        } else {
          // A model file mesh has one material: one child node per primitive, as the host's importers do.
          for (std::size_t p = 0; p < count; ++p)
            if (!AttachMesh(out->CreateNode(node->name + "_" + MeshName(doc, file.mesh, p), node), file.mesh, p, error))
              return false;
        }
      }
      if (file.mesh < 0 && joints.count(node->name)) node->object = out->Create<BoneBase>();
    }
    for (const TreeNode& child : source.children)
      if (!BuildNode(child, node, false, error)) return false;
    return true;
  }

  void SetTransform(SceneNode* node, const TreeNode& source, bool isRoot) {
    TransformController* controller = out->ControllerOf(node);
    auto channel = channels.find(source.name);
    if (isRoot) {
      SetRootTransform(controller, source, channel == channels.end() ? nullptr : &channel->second);
      return;
    }
    if (channel == channels.end()) {
      // A static node keeps its whole matrix, shear included.
      controller->matrixKeys.push_back({0, basis.Transform(ToMatrix3(source.transform))});
      return;
    }
    aiVector3D scale, position;
    aiQuaternion rotation;
    source.transform.Decompose(scale, rotation, position);
    const NodeKeys& keys = channel->second;
    controller->position = basis.Point(ToPoint3(position));
    controller->rotation = basis.Rotation(ToQuat(rotation));
    controller->scale = basis.Scale(ToPoint3(scale));
    for (const auto& [time, value] : keys.position)
      controller->positionKeys.push_back({HostTime(time), basis.Point(ToPoint3(value))});
    for (const auto& [time, value] : keys.rotation)
      controller->rotationKeys.push_back({HostTime(time), basis.Rotation(ToQuat(value))});
    for (const auto& [time, value] : keys.scale)
      controller->scaleKeys.push_back({HostTime(time), basis.Scale(ToPoint3(value))});
  }

  // The root's rest rotation and scale are in the basis; its node keeps its translation, in the
  // file's axes, and when it is animated its motion away from the rest pose.
  void SetRootTransform(TransformController* controller, const TreeNode& source, const NodeKeys* keys) {
    aiVector3D scale, position;
    aiQuaternion rotation;
    source.transform.Decompose(scale, rotation, position);
    const RootMotion motion{basis, ToQuat(rotation), ToPoint3(scale)};
    controller->position = motion.Position(ToPoint3(position));
    if (!keys) return;
    for (const auto& [time, value] : keys->position)
      controller->positionKeys.push_back({HostTime(time), motion.Position(ToPoint3(value))});
    for (const auto& [time, value] : keys->rotation)
      controller->rotationKeys.push_back({HostTime(time), motion.Rotation(ToQuat(value))});
    for (const auto& [time, value] : keys->scale)
      controller->scaleKeys.push_back({HostTime(time), motion.Scale(ToPoint3(value))});
  }

  bool AttachMesh(SceneNode* node, int meshIndex, std::size_t primitiveIndex, std::string* error) {
    const Primitive& primitive = doc.meshes[meshIndex].primitives[primitiveIndex];
    if (!IsTriangles(primitive.mode)) return true;  // points and lines are left out
    const int skin = meshSkin[meshIndex];
    const std::size_t boneCount = skin >= 0 ? doc.skins[skin].joints.size() : 0;
    auto* base = out->Create<MeshBase>();
    // Built at load unless the scene builds it when it is asked for.
    BuiltPrimitive* built = faces[meshIndex][primitiveIndex].countOnly
                                ? nullptr
                                : builtMeshes.at({meshIndex, primitiveIndex}).get();
    if (built && !built->built) return true;
    VertexWeights hostWeights;
    if (!built) {
      SupplyMesh(base, meshIndex, primitiveIndex);
    } else if (--built->uses == 0) {
      // A mesh that several nodes use is built once; each node's base object holds a copy, and
      // the last node takes the built mesh itself.
      base->mesh = std::move(built->mesh);
      hostWeights = std::move(built->hostWeights);
    } else {
      base->mesh = built->mesh;
      hostWeights = built->hostWeights;
    }
    ++meshCount;
    node->object = base;
    if (built)
      if (MorphModifier* morph = AttachMorph(node, base, *built, meshIndex))
        SetMorphWeights(*morph, *built, node->name, primitiveIndex, MeshName(doc, meshIndex, primitiveIndex));
    node->material =
        primitive.material >= 0 ? materials[reach.materialSlot[primitive.material]] : materials.back();
    if (boneCount > 0) pendingSkins.push_back({node, base, skin, std::move(hostWeights)});
    return true;
  }

  // The primitive's morph targets as a morph modifier, named and weighted as the mesh says.
  MorphModifier* AttachMorph(SceneNode* node, MeshBase* base, const BuiltPrimitive& built, int meshIndex) {
    const gltf::Mesh& mesh = doc.meshes[meshIndex];
    std::vector<std::string> names;
    std::vector<float> weights;
    for (std::size_t t : built.targets) {
      names.push_back(t < mesh.targetNames.size() ? mesh.targetNames[t] : std::string());
      weights.push_back(t < mesh.weights.size() ? mesh.weights[t] : 0.0f);
    }
    return AttachMorphModifier(*out, node, base, built.shapes, built.fileVertices, names, weights);
  }

  // The take's weight keys for a primitive's targets: those of its node ("node*place" first, as
  // the interchange path names them, then the node), else of its mesh's name. A target that no
  // key names keeps its own weight.
  void SetMorphWeights(MorphModifier& morph, const BuiltPrimitive& built, const std::string& nodeName,
                       std::size_t place, const std::string& meshName) {
    auto channel = morphChannels.find(nodeName + "*" + std::to_string(place));
    if (channel == morphChannels.end()) channel = morphChannels.find(nodeName);
    if (channel == morphChannels.end()) channel = morphChannels.find(meshName);
    if (channel == morphChannels.end()) return;
    for (const MorphKey& key : channel->second) {
      const TimeValue t = HostTime(key.time);
      for (std::size_t j = 0; j < key.weights.size(); ++j) {
        auto found = std::find(built.targets.begin(), built.targets.end(), j);
        if (found == built.targets.end()) continue;
        std::vector<Key<float>>& keys = morph.targets[found - built.targets.begin()].weightKeys;
        if (keys.empty() || keys.back().time < t)
          keys.push_back({t, key.weights[j]});
        else if (keys.back().time == t)
          keys.back().value = key.weights[j];  // keys out of order are left out: the track must rise
      }
    }
  }

  struct PendingSkin {
    SceneNode* node;
    MeshBase* base;
    int skin;
    VertexWeights weights;  // by host vertex, with joint numbers
  };

  // Skin modifiers once every node exists (bones may come after the meshes they move).
  void BuildSkins() {
    std::vector<float> inverseBinds;
    for (PendingSkin& pending : pendingSkins) {
      const gltf::Skin& skin = doc.skins[pending.skin];
      inverseBinds.clear();
      std::string ignored;
      if (skin.inverseBindMatrices >= 0) gltf::ReadFloats(doc, skin.inverseBindMatrices, 16, inverseBinds, &ignored);
      std::vector<SceneNode*> boneNodes(skin.joints.size(), nullptr);
      std::vector<Matrix3> boneOffsets(skin.joints.size());
      for (std::size_t b = 0; b < skin.joints.size(); ++b) {
        auto found = nodesByName.find(BoneName(pending.skin, b));
        if (found == nodesByName.end()) continue;
        boneNodes[b] = found->second;
        aiMatrix4x4 offset;
        if ((b + 1) * 16 <= inverseBinds.size()) offset = ColumnMajor(inverseBinds.data() + b * 16);
        boneOffsets[b] = basis.Transform(ToMatrix3(offset));
      }
      AttachSkinModifier(*out, pending.node, pending.base, boneNodes, boneOffsets, pending.weights);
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

  void BuildLightsAndCameras() {
    for (int index : reach.lights) {
      auto found = nodesByName.find(HolderName(true, index));
      if (found == nodesByName.end()) continue;
      const gltf::Light& light = doc.lights[index];
      int type = OMNI_LGT;
      aiVector3D direction;
      if (light.type == gltf::Light::kDirectional) type = DIRECT_LGT;
      if (light.type == gltf::Light::kSpot) type = SPOT_LGT;
      if (type != OMNI_LGT) direction = aiVector3D(0, 0, -1);
      Color color(light.color[0] * light.intensity, light.color[1] * light.intensity, light.color[2] * light.intensity);
      AttachLight(*out, found->second, type, color, basis.Point(Point3(0, 0, 0)), basis.Direction(ToPoint3(direction)));
    }
    for (int index : reach.cameras) {
      auto found = nodesByName.find(HolderName(false, index));
      if (found == nodesByName.end() || found->second->object) continue;
      const gltf::Camera& source = doc.cameras[index];
      auto* camera = out->Create<CameraBase>();
      camera->fov = source.orthographic ? 0.0f : source.yfov * (source.aspectRatio == 0.f ? 1.f : source.aspectRatio);
      found->second->object = camera;
    }
  }

  std::shared_ptr<const Document> document;
  const Document& doc;
  LoadOptions options;
  Basis basis;
  std::unique_ptr<Scene> out;
  ReachOrder reach;
  TreeNode tree;
  std::vector<std::vector<PrimitiveFaces>> faces;  // by mesh and primitive, for reached meshes
  std::map<std::string, NodeKeys> channels;  // by node name
  std::vector<int> meshSkin;
  std::unordered_set<std::string> joints;
  std::vector<StandardMaterial*> materials;  // in reach order, the default material last
  std::unordered_map<int, std::string> imageFiles;
  std::string imageError;  // the first embedded image that could not be written
  std::unordered_map<std::string, SceneNode*> nodesByName;  // first node of each name
  std::vector<PendingSkin> pendingSkins;
  std::map<std::pair<int, std::size_t>, std::unique_ptr<BuiltPrimitive>> builtMeshes;  // by mesh, primitive
  std::map<std::string, std::vector<MorphKey>> morphChannels;  // by node name
  int meshCount = 0;
};

}  // namespace

std::unique_ptr<Scene> LoadGltfScene(const std::string& path, const LoadOptions& options, std::string* error,
                                     std::string* unhandled) {
  if (unhandled) unhandled->clear();
  auto fail = [&](const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return nullptr;
  };
  if (options.framesPerSecond <= 0 || TIME_TICKSPERSEC % options.framesPerSecond != 0)
    return fail("frame rate " + std::to_string(options.framesPerSecond) + " does not divide 4800 ticks a second");
  if (!(options.scale > 0) || !std::isfinite(options.scale)) return fail("scale must be a positive number");
  auto document = std::make_shared<Document>();
  Document& doc = *document;
  std::string reason;
  if (!gltf::ParseDocument(path, doc, &reason)) return fail(reason);
  if (std::string why = Unhandled(doc); !why.empty()) {
    if (unhandled) *unhandled = why;
    return nullptr;
  }
  if (!gltf::LoadBuffers(doc, &reason)) return fail(reason);
  GltfSceneBuilder builder(document, options);
  std::unique_ptr<Scene> result = builder.Build(&reason);
  if (!result) return fail(reason);
  result->inputFiles = doc.externalPaths;
  // The meshes still to build read the file again as they are built; until then it holds no page.
  if (result->meshSupply) gltf::ReleaseAllPages(doc);
  return result;
}

}  // namespace scene
