// Building the view scene from the reader's records, and posing its meshes, tags and bones at a
// frame the way the engine does.
//
// Skinning, as the exporter's files describe it. Bone k's matrix of frame f in the bone file,
// B_k(f), carries a point from where it stood in the world at the scene's time 0 to where the
// bone takes it at frame f: the bone's world transform of time 0 inverted, then its world
// transform at f (Y and Z exchanged, scale removed). It is not relative to the parent bone. A
// matrix-sampled model stores a skinned mesh's vertices once, in its own space and already in the
// pose of its first frame, and its first matrix M(0) puts them into the world in that pose. So a
// vertex v with influences (w_k, bone k) is drawn at
//     sum_k w_k * (v * M(0)) * B_k(f) / sum_k w_k
// and a vertex without influences moves with its mesh, at v * M(f). The model's and the bone
// file's frames are matched by number from their first frames, which are time 0 when an export
// starts both ranges there. A vertex-sampled model already holds the skinned vertices of every
// frame, so its bones are only drawn.
#include "viewer/view_scene.h"

#include <algorithm>
#include <cstring>

namespace viewer {

namespace {

Vec3 point(const float (&p)[3]) { return {p[0], p[1], p[2]}; }

Mat4 matrixOf(const Kvd2Matrix& k) {
  Mat4 m;
  std::memcpy(m.m, k.m, sizeof m.m);
  return m;
}

std::string fixedText(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }

ViewVertex viewVertex(const Kvd2Vertex& v) {
  ViewVertex out;
  out.uv[0] = v.uv[0];
  out.uv[1] = v.uv[1];
  out.color[0] = static_cast<std::uint8_t>(v.color >> 16);
  out.color[1] = static_cast<std::uint8_t>(v.color >> 8);
  out.color[2] = static_cast<std::uint8_t>(v.color);
  return out;
}

// Triangles a strip draws, leaving out the degenerate ones that join strips.
std::size_t stripTriangles(std::span<const std::uint16_t> s) {
  std::size_t n = 0;
  for (std::size_t i = 2; i < s.size(); ++i)
    if (s[i] != s[i - 1] && s[i] != s[i - 2] && s[i - 1] != s[i - 2]) ++n;
  return n;
}

// Why the bone file cannot skin the model's meshes, or empty when it can.
std::string boneMismatch(const Kvd2Model& model, const Kvd2BoneFile& bones, const std::string& name) {
  if (bones.frameCount < 1) return name + " has no frame";
  if (bones.boneCount != model.boneCount)
    return name + " has " + std::to_string(bones.boneCount) + " bones, the model counts " +
           std::to_string(model.boneCount);
  for (const Kvd2Mesh& mesh : model.meshes)
    for (const Kvd2VertexWeights& vertex : mesh.weights)
      for (const Kvd2Weight& w : vertex.items)
        if (w.boneIndex >= bones.boneCount)
          return "mesh \"" + fixedText(mesh.name) + "\" is weighted to bone " + std::to_string(w.boneIndex) +
                 ", " + name + " has " + std::to_string(bones.boneCount);
  return "";
}

ViewMesh viewMesh(const Kvd2Model& model, const Kvd2Mesh& mesh, bool skinning) {
  ViewMesh out;
  out.name = fixedText(mesh.name);
  const std::size_t v = static_cast<std::size_t>(std::max<int>(mesh.vertexCount, 0));
  const std::size_t frames = model.sampleMatrix ? 1 : model.frameCount;
  // A vertex-sampled file of no frame holds no vertex for the strips to name.
  if (v == 0 || frames == 0 || mesh.vertices.size() < v * frames) return out;
  out.vertexCount = v;
  out.vertices.reserve(v);
  for (std::size_t i = 0; i < v; ++i) out.vertices.push_back(viewVertex(mesh.vertices[i]));
  out.positions.reserve(v * frames);
  out.normals.reserve(v * frames);
  for (std::size_t i = 0; i < v * frames; ++i) {
    out.positions.push_back(point(mesh.vertices[i].position));
    out.normals.push_back(point(mesh.vertices[i].normal));
  }
  for (const Kvd2Matrix& m : mesh.matrices) out.matrices.push_back(matrixOf(m));
  out.motion = model.sampleMatrix ? MeshMotion::kMatrices : MeshMotion::kVertices;

  std::size_t indexCount = 0;
  for (const Kvd2Strip& s : mesh.strips) indexCount += s.indices.size();
  out.indices.reserve(indexCount);
  for (const Kvd2Strip& s : mesh.strips) {
    out.strips.push_back(
        {static_cast<std::uint32_t>(out.indices.size()), static_cast<std::uint32_t>(s.indices.size())});
    out.indices.insert(out.indices.end(), s.indices.begin(), s.indices.end());
    out.triangleCount += stripTriangles(s.indices);
  }

  if (skinning && mesh.hasSkin && mesh.weights.size() == v) {
    out.motion = MeshMotion::kSkin;
    out.influenceStart.reserve(v + 1);
    out.influenceStart.push_back(0);
    for (const Kvd2VertexWeights& vertex : mesh.weights) {
      for (const Kvd2Weight& w : vertex.items)
        if (w.boneIndex >= 0) out.influences.push_back({static_cast<std::uint32_t>(w.boneIndex), w.weight});
      out.influenceStart.push_back(static_cast<std::uint32_t>(out.influences.size()));
    }
  }
  return out;
}

// Solves x * a = b for a 3 x 3 matrix a; false when a is singular.
bool solve3(const float a[3][3], Vec3 b, Vec3* x) {
  const double det = double(a[0][0]) * (double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1]) -
                     double(a[0][1]) * (double(a[1][0]) * a[2][2] - double(a[1][2]) * a[2][0]) +
                     double(a[0][2]) * (double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0]);
  if (std::abs(det) < 1e-20) return false;
  // x * a = b is a^T * x^T = b^T; Cramer's rule on the columns of a^T, which are the rows of a.
  const float bv[3] = {b.x, b.y, b.z};
  double r[3];
  for (int c = 0; c < 3; ++c) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = i == c ? bv[j] : a[i][j];
    r[c] = (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
            t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
            t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
           det;
  }
  *x = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  return true;
}

// The bone file keeps no rest pose, so a joint is found from the motion: the point that stays
// with both the bone and its parent (the world, for a root) over all frames, in least squares.
// The centre of the vertices the bone moves breaks the ties of a joint that never turns.
Vec3 estimateJoint(const ViewBone& bone, const ViewBone* parent, Vec3 centre) {
  float a[3][3] = {};
  Vec3 b;
  double scale = 0;
  for (std::size_t f = 0; f < bone.matrices.size(); ++f) {
    const Mat4 own = bone.matrices[f];
    const Mat4 other = parent && f < parent->matrices.size() ? parent->matrices[f] : Mat4{};
    float d[4][3];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) d[r][c] = own.m[r][c] - other.m[r][c];
    // j * D + t = 0: accumulate D D^T and -t D^T.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        float s = 0;
        for (int k = 0; k < 3; ++k) s += d[i][k] * d[j][k];
        a[i][j] += s;
      }
      scale += a[i][i];
    }
    b.x -= d[3][0] * d[0][0] + d[3][1] * d[0][1] + d[3][2] * d[0][2];
    b.y -= d[3][0] * d[1][0] + d[3][1] * d[1][1] + d[3][2] * d[1][2];
    b.z -= d[3][0] * d[2][0] + d[3][1] * d[2][1] + d[3][2] * d[2][2];
  }
  const float lambda = static_cast<float>(1e-3 * scale / 3 + 1e-6);
  for (int i = 0; i < 3; ++i) a[i][i] += lambda;
  b = b + centre * lambda;
  Vec3 joint = centre;
  solve3(a, b, &joint);
  return joint;
}

void placeJoints(const Kvd2Model& model, ViewScene& scene) {
  // Centres of what each bone moves, at time 0 in the world.
  std::vector<Vec3> sum(scene.bones.size());
  std::vector<float> weight(scene.bones.size(), 0.0f);
  for (std::size_t k = 0; k < model.meshes.size(); ++k) {
    const Kvd2Mesh& mesh = model.meshes[k];
    const ViewMesh& view = scene.meshes[k];
    if (!mesh.hasSkin || mesh.weights.size() != view.vertexCount) continue;
    const Mat4 place = FrameMatrix(view, 0);
    for (std::size_t v = 0; v < view.vertexCount; ++v) {
      const Vec3 p = TransformPoint(view.positions[v], place);
      for (const Kvd2Weight& w : mesh.weights[v].items) {
        if (w.boneIndex < 0 || static_cast<std::size_t>(w.boneIndex) >= sum.size() || !(w.weight > 0))
          continue;
        sum[w.boneIndex] = sum[w.boneIndex] + p * w.weight;
        weight[w.boneIndex] += w.weight;
      }
    }
  }
  std::vector<bool> hasChild(scene.bones.size(), false);
  for (const ViewBone& bone : scene.bones)
    if (bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < hasChild.size()) hasChild[bone.parent] = true;
  for (std::size_t k = 0; k < scene.bones.size(); ++k) {
    ViewBone& bone = scene.bones[k];
    const ViewBone* parent = bone.parent >= 0 ? &scene.bones[bone.parent] : nullptr;
    const Vec3 centre = weight[k] > 0 ? sum[k] * (1.0f / weight[k]) : parent ? parent->joint : Vec3{};
    bone.joint = estimateJoint(bone, parent, centre);
    bone.hasTip = !hasChild[k] && weight[k] > 0 && Length(centre - bone.joint) > 1e-6f;
    if (bone.hasTip) bone.tip = centre;
  }
}

// A plain surface: white under vertex colours, else a light grey that the light shades.
bool hasVertexColours(const ViewMesh& mesh) {
  for (const ViewVertex& v : mesh.vertices)
    if (v.color[0] != 255 || v.color[1] != 255 || v.color[2] != 255) return true;
  return false;
}

ViewImage oneColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {1, 1, {r, g, b, 255}}; }

}  // namespace

void Bounds::Add(Vec3 p) {
  if (Empty()) {
    min = max = p;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

std::size_t ViewScene::TriangleCount() const {
  std::size_t n = 0;
  for (const ViewMesh& mesh : meshes) n += mesh.triangleCount;
  return n;
}

ViewImage CheckerImage() {
  constexpr int kSide = 64, kCell = 8;
  ViewImage image{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4)};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool light = ((x / kCell) + (y / kCell)) % 2 == 0;
      std::uint8_t* p = &image.rgba[(y * kSide + x) * 4];
      p[0] = light ? 255 : 48;
      p[1] = light ? 0 : 48;
      p[2] = light ? 255 : 48;
      p[3] = 255;
    }
  return image;
}

ViewScene BuildViewScene(const Kvd2Model& model, const Kvd2BoneFile* bones, std::vector<ViewImage> images,
                         const std::string& boneFileName) {
  ViewScene scene;
  scene.name = fixedText(model.name);
  scene.frameCount = std::max<int>(model.frameCount, 1);
  scene.sampleMatrix = model.sampleMatrix != 0;
  if (model.frameCount == 0) scene.warnings.push_back("the model has a frame count of 0");

  scene.textures.push_back({"", CheckerImage(), true});
  scene.textures.push_back({"", oneColour(190, 190, 198), false});
  scene.textures.push_back({"", oneColour(255, 255, 255), false});
  // A material that names no image is drawn plain; one whose image could not be had shows the
  // checker.
  std::vector<int> textureOfMaterial(model.materials.size(), kPlainTexture);
  for (std::size_t k = 0; k < model.materials.size(); ++k) {
    if (k >= images.size() || images[k].width <= 0) {
      if (model.materials[k].textureFile[0] != 0) textureOfMaterial[k] = kCheckerTexture;
      continue;
    }
    textureOfMaterial[k] = static_cast<int>(scene.textures.size());
    scene.textures.push_back({fixedText(model.materials[k].textureFile), std::move(images[k]), false});
  }

  bool anySkin = false;
  for (const Kvd2Mesh& mesh : model.meshes) anySkin = anySkin || mesh.hasSkin;
  bool skinning = false;
  if (bones) {
    scene.boneFrameCount = bones->frameCount;
    for (const Kvd2BoneRecord& record : bones->bones) {
      ViewBone bone{fixedText(record.name), record.parentIndex, {}, {}, false, {}};
      for (const Kvd2Matrix& m : record.matrices) bone.matrices.push_back(matrixOf(m));
      scene.bones.push_back(std::move(bone));
    }
    if (anySkin && model.sampleMatrix) {
      const std::string mismatch = boneMismatch(model, *bones, boneFileName);
      skinning = mismatch.empty();
      if (!skinning) scene.warnings.push_back(mismatch + ": skinned meshes are shown without skinning");
    }
  } else if (anySkin && model.sampleMatrix) {
    scene.warnings.push_back("no bone file: skinned meshes are shown without skinning");
  }

  for (const Kvd2Mesh& mesh : model.meshes) {
    ViewMesh view = viewMesh(model, mesh, skinning);
    view.texture = kPlainTexture;
    for (std::size_t k = 0; k < model.materials.size(); ++k)
      if (mesh.materialKey != 0 && model.materials[k].materialKey == mesh.materialKey) {
        view.texture = textureOfMaterial[k];
        break;
      }
    if (view.texture == kPlainTexture && hasVertexColours(view)) view.texture = kWhiteTexture;
    scene.meshes.push_back(std::move(view));
  }

  for (const Kvd2Tag& tag : model.tags) {
    ViewTag view{fixedText(tag.name), {}};
    for (std::size_t i = 0; i + 2 < tag.positions.size(); i += 3)
      view.positions.push_back({tag.positions[i], tag.positions[i + 1], tag.positions[i + 2]});
    scene.tags.push_back(std::move(view));
  }
  placeJoints(model, scene);

  std::vector<Vec3> positions, normals;
  for (int f = 0; f < scene.frameCount; ++f) {
    for (const ViewMesh& mesh : scene.meshes) {
      if (mesh.motion == MeshMotion::kMatrices && f > 0 && mesh.matrices.size() <= 1) continue;
      PoseVertices(scene, mesh, f, &positions, &normals);
      const Mat4 place = FrameMatrix(mesh, f);
      // Only the vertices the strips use count.
      for (std::uint16_t i : mesh.indices) scene.bounds.Add(TransformPoint(positions[i], place));
    }
    for (const ViewTag& tag : scene.tags)
      if (static_cast<std::size_t>(f) < tag.positions.size()) scene.bounds.Add(tag.positions[f]);
  }
  return scene;
}

Mat4 FrameMatrix(const ViewMesh& mesh, int frame) {
  if (mesh.motion != MeshMotion::kMatrices || mesh.matrices.empty()) return Mat4{};
  return mesh.matrices[std::clamp<std::size_t>(static_cast<std::size_t>(std::max(frame, 0)), 0,
                                               mesh.matrices.size() - 1)];
}

int BoneFrame(const ViewScene& scene, int frame) {
  return std::clamp(frame, 0, std::max(scene.boneFrameCount - 1, 0));
}

Vec3 JointAt(const ViewScene& scene, const ViewBone& bone, int frame) {
  if (bone.matrices.empty()) return bone.joint;
  return TransformPoint(
      bone.joint, bone.matrices[std::min<std::size_t>(BoneFrame(scene, frame), bone.matrices.size() - 1)]);
}

Vec3 TipAt(const ViewScene& scene, const ViewBone& bone, int frame) {
  if (bone.matrices.empty()) return bone.tip;
  return TransformPoint(
      bone.tip, bone.matrices[std::min<std::size_t>(BoneFrame(scene, frame), bone.matrices.size() - 1)]);
}

void PoseVertices(const ViewScene& scene, const ViewMesh& mesh, int frame, std::vector<Vec3>* positions,
                  std::vector<Vec3>* normals) {
  const std::size_t v = mesh.vertexCount;
  frame = std::clamp(frame, 0, scene.frameCount - 1);
  if (mesh.motion == MeshMotion::kVertices) {
    const std::size_t first = static_cast<std::size_t>(frame) * v;
    positions->assign(mesh.positions.begin() + first, mesh.positions.begin() + first + v);
    normals->assign(mesh.normals.begin() + first, mesh.normals.begin() + first + v);
    return;
  }
  positions->assign(mesh.positions.begin(), mesh.positions.begin() + v);
  normals->assign(mesh.normals.begin(), mesh.normals.begin() + v);
  if (mesh.motion != MeshMotion::kSkin) return;

  const Mat4 bind = mesh.matrices.empty() ? Mat4{} : mesh.matrices.front();
  const Mat4 own =
      mesh.matrices.empty() ? Mat4{} : mesh.matrices[std::min<std::size_t>(frame, mesh.matrices.size() - 1)];
  const int boneFrame = BoneFrame(scene, frame);
  // Each bone's matrix from the mesh's own space: the first frame's placement, then the bone.
  std::vector<Mat4> skinning(scene.bones.size());
  for (std::size_t k = 0; k < scene.bones.size(); ++k) {
    const std::vector<Mat4>& m = scene.bones[k].matrices;
    skinning[k] = m.empty() ? bind : bind * m[std::min<std::size_t>(boneFrame, m.size() - 1)];
  }
  for (std::size_t i = 0; i < v; ++i) {
    Mat4 blended = ZeroMatrix();
    float total = 0;
    for (std::uint32_t k = mesh.influenceStart[i]; k < mesh.influenceStart[i + 1]; ++k) {
      const ViewInfluence& in = mesh.influences[k];
      if (in.bone >= skinning.size()) continue;
      const Mat4& s = skinning[in.bone];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) blended.m[r][c] += s.m[r][c] * in.weight;
      total += in.weight;
    }
    if (!(std::abs(total) > 1e-8f)) {
      blended = own;  // no weight: the vertex moves with its mesh
    } else {
      for (auto& row : blended.m)
        for (float& c : row) c /= total;
    }
    (*positions)[i] = TransformPoint((*positions)[i], blended);
    (*normals)[i] = TransformVector((*normals)[i], blended);
  }
}

}  // namespace viewer
