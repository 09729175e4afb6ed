// A scene as an interchange file gives it, before the host sees it: the neutral record between the
// readers and the one scene builder. The glTF reader (scene/gltf_interchange.cpp) and the Assimp
// adapter (scene/assimp_interchange.cpp) fill it in the file's own axes, units and names; the
// builder (scene_builder.h) makes the host's scene of it, the same way whichever reader filled it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scene/interchange/host_axes.h"
#include "scene/vertex_weld.h"

namespace scene::interchange {

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

struct Quaternion {
  float w = 1, x = 0, y = 0, z = 0;
};

// A transform as glTF and Assimp keep it: column vectors (p' = M p), m[row][column].
struct Matrix4 {
  std::array<std::array<float, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// A node's metadata as a key and a value's text; nested values (objects, arrays) have no text.
struct Property {
  std::string key;
  std::string value;
  bool nested = false;
};

// Nodes in pre-order, the root first: a node comes after its parent and before its next sibling.
struct Node {
  std::string name;         // as the file gives it; may be empty
  int parent = -1;          // its place in the nodes; -1 for the root alone
  Matrix4 transform;        // relative to the parent
  std::vector<int> meshes;  // places in the meshes, in the file's order
  std::vector<Property> properties;
};

// A morph target of a mesh that gives a place for every vertex.
struct MorphTarget {
  std::string name;  // may be empty
  float weight = 0;  // where no key of the take names it
  int number = 0;    // how the take's weight keys name it
};

// A mesh's vertices as the weld takes them, by the file's vertex number, in the file's axes.
struct MeshArrays {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;        // empty, or one a vertex
  std::vector<Vector3> colors;         // empty, or one a vertex: red, green, blue
  std::vector<Vector3> uvs;            // empty, or one a vertex: u, v counted up from the bottom, w
  std::vector<std::uint32_t> corners;  // three vertex numbers a triangle, each below the count
  VertexWeights weights;               // by the skin's bone numbers; empty without a skin
  // Per morph target of the mesh, in its order: each vertex's place, and its normal when the mesh
  // has normals and the target gives its own (empty otherwise).
  struct Shape {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
  };
  std::vector<Shape> shapes;
};

struct FileMesh {
  std::string name;           // as the file gives it; may be empty
  bool triangles = true;      // false for points and lines, which host meshes leave out
  int material = -1;          // its place in the materials; -1 for none
  int skin = -1;              // its place in the skins; -1 for none
  bool linearColors = false;  // its colours are linear (glTF's), not the sRGB an artist paints in
  std::vector<MorphTarget> targets;
  // Fills the arrays; false with error set (one line naming the place in the file) when the file
  // cannot give them. Runs on a worker thread, so it touches nothing but what it owns and what no
  // thread changes.
  std::function<bool(MeshArrays&, std::string*)> read;
  // The reader can give the arrays again after the load, the same each time and without fail: the
  // host may build such a mesh when it is asked for, rather than at load.
  bool readLater = false;
};

// The bones a skinned mesh's weights number, by node name, with each bone's offset matrix: mesh
// space into the bone's space at the bind pose.
struct Skin {
  std::vector<std::string> bones;
  std::vector<Matrix4> offsets;
};

// An image a material names: a file (name as the scene file gives it, relative to its folder), or
// the bytes of an image file embedded in the scene file.
struct Image {
  std::string file;
  bool embedded = false;
  std::string name;       // an embedded image's own name; may be empty
  std::string extension;  // an embedded image's kind, the extension of its file
  std::vector<std::uint8_t> bytes;
};

struct Material {
  std::string name;  // may be empty
  int diffuse = -1;  // places in the images; -1 for none
  int reflection = -1;
};

struct Light {
  enum Type { kPoint, kDirectional, kSpot, kAmbient };
  std::string node;  // the node that holds it, by name
  Type type = kPoint;
  Vector3 color{1, 1, 1};  // a colour brighter than 1 carries the intensity
  Vector3 position;        // in the node's space
  Vector3 direction;
};

struct Camera {
  std::string node;
  float fov = 0;  // horizontal, in radians
};

template <typename T>
struct FileKey {
  double time;  // in the take's ticks
  T value;
};

// A node's keys in one take, parent-relative as the node's transform.
struct NodeChannel {
  std::string node;
  std::vector<FileKey<Vector3>> positions;
  std::vector<FileKey<Quaternion>> rotations;
  std::vector<FileKey<Vector3>> scales;
};

struct TargetWeight {
  int target;  // the target's number (MorphTarget::number)
  float weight;
};

// Morph weights keyed for the meshes of a node ("node", or "node*place" for its place-th mesh) or
// for a mesh by its own name.
struct MorphChannel {
  std::string name;
  std::vector<FileKey<std::vector<TargetWeight>>> keys;
};

struct Take {
  std::string name;
  double duration = 0;  // in ticks
  double ticksPerSecond = 1;
  int framesPerSecond = 0;  // the rate the file itself names for it; 0 when it names none
  // glTF names no rate and keys in seconds from wherever the action starts: the take is sampled at
  // the usual rate its keys fall on, from its first key.
  bool timedByKeys = false;
  std::vector<NodeChannel> channels;
  std::vector<MorphChannel> morphChannels;
};

struct InterchangeScene {
  std::string path;              // the scene file: embedded images are named after it
  std::filesystem::path folder;  // where image files are looked for
  FileAxes axes;
  // How many of the units its author worked in one unit of the file is: the scene comes out in
  // the author's unit (a file written in centimetres by an author who worked in metres says 0.01).
  double unitScale = 1;
  std::vector<Node> nodes;
  std::vector<FileMesh> meshes;
  std::vector<Skin> skins;
  std::vector<Material> materials;
  std::vector<Image> images;
  std::vector<Light> lights;
  std::vector<Camera> cameras;
  std::vector<Take> takes;
  // A motion file (BVH, CSM) is a skeleton and its motion: every node the take animates is a
  // joint, the root that carries the whole body's motion included.
  bool skeletonOnly = false;
};

}  // namespace scene::interchange
