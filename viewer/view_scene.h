// The view scene: what the viewer draws of a model file (and its bone file), as plain records
// ready for the GPU. It is built from the reader's records and the material images; the renderer
// takes it from here. Geometry stays in the files' axes (Y up) and row-vector convention.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"
#include "viewer/view_maths.h"

namespace viewer {

// 8-bit RGBA pixels, the top row first.
struct ViewImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ViewTexture {
  std::string file;  // the file name the material record gives, empty for the stand-ins
  ViewImage image;
  bool checker = false;  // stands in for an image that is missing or unreadable
};

// The first textures of every view scene, the stand-ins: the checker for a texture a material
// names that is missing or unreadable, and for a mesh whose material names none (or that has no
// material) a plain colour, or white under vertex colours, so that the vertex colours show.
constexpr int kCheckerTexture = 0;
constexpr int kPlainTexture = 1;
constexpr int kWhiteTexture = 2;

// What a vertex keeps over all frames.
struct ViewVertex {
  float uv[2] = {0, 0};
  std::uint8_t color[4] = {255, 255, 255, 255};  // r, g, b, a
};

struct ViewStrip {
  std::uint32_t first = 0;  // into the mesh's indices
  std::uint32_t count = 0;
};

struct ViewInfluence {
  std::uint32_t bone = 0;
  float weight = 0;
};

// How a mesh moves over the frames.
enum class MeshMotion {
  kMatrices,  // its vertices once, carried by one matrix a frame
  kVertices,  // all its vertices stored for every frame
  kSkin,      // its vertices once, deformed by the bone file's matrices and its weights
};

struct ViewMesh {
  std::string name;
  std::size_t vertexCount = 0;
  std::vector<ViewVertex> vertices;
  // vertexCount entries with matrices, frameCount x vertexCount (frame by frame) without.
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Mat4> matrices;          // one a frame, or none
  std::vector<std::uint16_t> indices;  // every strip's, one after the other
  std::vector<ViewStrip> strips;
  std::size_t triangleCount = 0;
  int texture = 0;  // into ViewScene::textures
  // The influences of vertex v are influences[influenceStart[v] .. influenceStart[v + 1]); both
  // are empty for a mesh without skin. Influences of nodes that are no bones are left out.
  std::vector<std::uint32_t> influenceStart;
  std::vector<ViewInfluence> influences;
  MeshMotion motion = MeshMotion::kMatrices;
};

struct ViewTag {
  std::string name;
  std::vector<Vec3> positions;  // one a frame
};

struct ViewBone {
  std::string name;
  int parent = -1;
  std::vector<Mat4> matrices;  // one a frame of the bone file
  Vec3 joint;                  // where the bone's joint stands in the pose the matrices start from
  // A bone without a child in the file (the leaf of a chain) is drawn from its joint to the centre
  // of the vertices it moves, in the same pose, when it moves any.
  bool hasTip = false;
  Vec3 tip;
};

struct Bounds {
  Vec3 min{1, 1, 1};
  Vec3 max{-1, -1, -1};
  bool Empty() const { return min.x > max.x; }
  void Add(Vec3 p);
  Vec3 Center() const { return (min + max) * 0.5f; }
};

struct ViewScene {
  std::string name;  // the model's
  int frameCount = 1;
  bool sampleMatrix = false;
  std::vector<ViewTexture> textures;  // the stand-ins first (kCheckerTexture...)
  std::vector<ViewMesh> meshes;
  std::vector<ViewTag> tags;
  std::vector<ViewBone> bones;  // from the bone file, when there is one
  int boneFrameCount = 0;
  Bounds bounds;                      // of every mesh, tag and joint over all frames
  std::vector<std::string> warnings;  // what is shown otherwise than the files ask
  std::size_t TriangleCount() const;
};

// The checker that stands in for a missing texture.
ViewImage CheckerImage();

// Builds the view scene. images[k] is material k's picture, or empty (width 0) when it could
// not be had or the material names none; bones may be null. A bone file that does not fit the model's weights leaves its
// skinned meshes unskinned, with a warning that calls it boneFileName.
ViewScene BuildViewScene(const Kvd2Model& model, const Kvd2BoneFile* bones, std::vector<ViewImage> images,
                         const std::string& boneFileName = "the bone file");

// The positions and normals of a mesh at a frame, before FrameMatrix is applied: the stored
// vertices (matrices), the frame's vertices (vertices), or the vertices the bones put there (skin).
void PoseVertices(const ViewScene& scene, const ViewMesh& mesh, int frame, std::vector<Vec3>* positions,
                  std::vector<Vec3>* normals);
// The matrix that carries a mesh's posed vertices at a frame: its own matrix of the frame for
// MeshMotion::kMatrices, the identity otherwise.
Mat4 FrameMatrix(const ViewMesh& mesh, int frame);
// A bone's joint at a model frame.
Vec3 JointAt(const ViewScene& scene, const ViewBone& bone, int frame);
// A leaf bone's tip at a model frame (see ViewBone::tip).
Vec3 TipAt(const ViewScene& scene, const ViewBone& bone, int frame);
// The bone file's frame shown with a model frame: the same number, held at the bone file's last.
int BoneFrame(const ViewScene& scene, int frame);

}  // namespace viewer
