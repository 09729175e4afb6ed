// Interchange files (FBX, glTF, Collada, ...) through Assimp: the thin adapter that fills the
// interchange record from Assimp's scene, which the one scene builder then turns into the host's.
// Assimp's names, matrices and keys go into the record as Assimp gives them; meshes are read from
// Assimp's scene while the builder runs, which it outlives no longer than the load.
#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "host/heap_prefault.h"
#include "scene/assimp_triangles.h"
#include "scene/embedded_textures.h"
#include "scene/host_time.h"
#include "scene/interchange/interchange_scene.h"
#include "scene/interchange/scene_builder.h"
#include "scene/scene_loader.h"
#include "scene/texture_files.h"

namespace scene {
namespace {

namespace fs = std::filesystem;
using interchange::InterchangeScene;
using interchange::MeshArrays;

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// A metadata entry of the scene, which a format stores as Wanted or as Other; fallback without it.
template <typename Wanted, typename Other>
Wanted metaEntry(const aiMetadata* meta, const char* key, Wanted fallback) {
  Wanted wanted{};
  if (meta && meta->Get(key, wanted)) return wanted;
  Other other{};
  if (meta && meta->Get(key, other)) return static_cast<Wanted>(other);
  return fallback;
}

int metaInt(const aiMetadata* meta, const char* key, int fallback) {
  return metaEntry<int32_t, uint64_t>(meta, key, fallback);
}
double metaNumber(const aiMetadata* meta, const char* key, double fallback) {
  return metaEntry<double, float>(meta, key, fallback);
}

// An FBX file's unit and its author's, in centimetres: UnitScaleFactor is the unit the file's
// numbers count in, OriginalUnitScaleFactor the one its application was set to. Blender's
// exporter writes its own unit as the original whatever its scene's, and by default writes
// centimetres, scaling the scene by 100: a Blender unit, the metre, is its author's unit.
double fbxUnitScale(const aiMetadata* meta) {
  const double unit = metaNumber(meta, "UnitScaleFactor", 0);
  if (!(unit > 0) || !std::isfinite(unit)) return 1;
  aiString generator;
  const bool blender = meta->Get("SourceAsset_Generator", generator) &&
                       std::strncmp(generator.C_Str(), "Blender", std::strlen("Blender")) == 0;
  const double author = blender ? 100 : metaNumber(meta, "OriginalUnitScaleFactor", unit);
  if (!(author > 0) || !std::isfinite(author)) return 1;
  return unit / author;
}

interchange::Vector3 toVector(const aiVector3D& v) { return {v.x, v.y, v.z}; }
interchange::Quaternion toQuaternion(const aiQuaternion& q) { return {q.w, q.x, q.y, q.z}; }

interchange::Matrix4 toMatrix(const aiMatrix4x4& m) {
  interchange::Matrix4 out;
  out.m = {{{m.a1, m.a2, m.a3, m.a4},
            {m.b1, m.b2, m.b3, m.b4},
            {m.c1, m.c2, m.c3, m.c4},
            {m.d1, m.d2, m.d3, m.d4}}};
  return out;
}

std::string metaValue(const aiMetadataEntry& entry) {
  switch (entry.mType) {
    case AI_BOOL:
      return *static_cast<bool*>(entry.mData) ? "true" : "false";
    case AI_INT32:
      return std::to_string(*static_cast<int32_t*>(entry.mData));
    case AI_UINT64:
      return std::to_string(*static_cast<uint64_t*>(entry.mData));
    case AI_FLOAT: {
      std::ostringstream s;
      s << *static_cast<float*>(entry.mData);
      return s.str();
    }
    case AI_DOUBLE: {
      std::ostringstream s;
      s << *static_cast<double*>(entry.mData);
      return s.str();
    }
    case AI_AISTRING:
      return static_cast<aiString*>(entry.mData)->C_Str();
    case AI_AIVECTOR3D: {
      const auto* v = static_cast<aiVector3D*>(entry.mData);
      std::ostringstream s;
      s << v->x << " " << v->y << " " << v->z;
      return s.str();
    }
    default:
      return {};
  }
}

// A mesh's arrays from Assimp's mesh: weights by bone in the order of its bones, the first
// texture coordinate and colour sets, the triangles among its faces with its quads split as
// Assimp's Triangulate step splits them (points and lines are left out), and the places of the
// targets the record keeps.
bool readMesh(const aiMesh* source, const std::vector<unsigned>& shapes, MeshArrays& out) {
  const unsigned count = source->mNumVertices;
  if (source->mNumBones > 0) {
    VertexWeights& weights = out.weights;
    weights.start.assign(count + 1, 0);
    for (unsigned b = 0; b < source->mNumBones; ++b)
      for (unsigned w = 0; w < source->mBones[b]->mNumWeights; ++w)
        if (source->mBones[b]->mWeights[w].mVertexId < count)
          ++weights.start[source->mBones[b]->mWeights[w].mVertexId + 1];
    for (unsigned v = 0; v < count; ++v) weights.start[v + 1] += weights.start[v];
    weights.weights.resize(weights.start.back());
    std::vector<std::uint32_t> filled(weights.start.begin(), weights.start.end() - 1);
    for (unsigned b = 0; b < source->mNumBones; ++b)
      for (unsigned w = 0; w < source->mBones[b]->mNumWeights; ++w) {
        const aiVertexWeight& vw = source->mBones[b]->mWeights[w];
        if (vw.mVertexId < count) weights.weights[filled[vw.mVertexId]++] = {static_cast<int>(b), vw.mWeight};
      }
  }
  out.positions.resize(count);
  for (unsigned v = 0; v < count; ++v) out.positions[v] = toVector(source->mVertices[v]);
  if (source->HasNormals()) {
    out.normals.resize(count);
    for (unsigned v = 0; v < count; ++v) out.normals[v] = toVector(source->mNormals[v]);
  }
  if (source->HasVertexColors(0)) {
    out.colors.resize(count);
    for (unsigned v = 0; v < count; ++v) {
      const aiColor4D& c = source->mColors[0][v];
      out.colors[v] = {c.r, c.g, c.b};
    }
  }
  if (source->HasTextureCoords(0)) {
    out.uvs.resize(count);
    for (unsigned v = 0; v < count; ++v) out.uvs[v] = toVector(source->mTextureCoords[0][v]);
  }
  out.corners.reserve(std::size_t(source->mNumFaces) * 3);
  QuadsToTriangles(source, [&](unsigned a, unsigned b, unsigned c) { out.corners.insert(out.corners.end(), {a, b, c}); });
  for (unsigned a : shapes) {
    const aiAnimMesh* shape = source->mAnimMeshes[a];
    MeshArrays::Shape& to = out.shapes.emplace_back();
    to.positions.resize(count);
    for (unsigned v = 0; v < count; ++v) to.positions[v] = toVector(shape->mVertices[v]);
    if (!source->HasNormals() || !shape->HasNormals()) continue;
    to.normals.resize(count);
    for (unsigned v = 0; v < count; ++v) to.normals[v] = toVector(shape->mNormals[v]);
  }
  return true;
}

class AssimpInterchange {
 public:
  // The importer owns ai; the meshes read later hold it, so that ai lasts as long as they do.
  AssimpInterchange(std::shared_ptr<const Assimp::Importer> importer, const aiScene* ai, const std::string& path)
      : importer(std::move(importer)), ai(ai), path(path) {}

  bool Fill(InterchangeScene& out, std::string* error) {
    record = &out;
    out.path = path;
    out.folder = fs::path(path).parent_path();
    // Assimp hands most formats over Y up and facing +Z; FBX keeps its own axes and says so in the
    // scene's metadata.
    const aiMetadata* meta = ai->mMetaData;
    out.axes.up = metaInt(meta, "UpAxis", 1), out.axes.upSign = metaInt(meta, "UpAxisSign", 1);
    out.axes.front = metaInt(meta, "FrontAxis", 2), out.axes.frontSign = metaInt(meta, "FrontAxisSign", 1);
    out.axes.coord = metaInt(meta, "CoordAxis", 0), out.axes.coordSign = metaInt(meta, "CoordAxisSign", 1);
    if (lowerExtension(path) == ".fbx") out.unitScale = fbxUnitScale(meta);
    FillTakes();
    out.skeletonOnly = ai->mNumMeshes > 0;
    for (unsigned m = 0; m < ai->mNumMeshes; ++m)
      out.skeletonOnly = out.skeletonOnly && IsSkeletonDrawing(ai->mMeshes[m]);
    FillMaterials();
    FillMeshes();
    if (!FillNodes(error)) return false;
    FillLightsAndCameras();
    return true;
  }

 private:
  // ---- Takes ----

  void FillTakes() {
    for (unsigned i = 0; i < ai->mNumAnimations; ++i) {
      const aiAnimation* animation = ai->mAnimations[i];
      interchange::Take& take = record->takes.emplace_back();
      take.name = animation->mName.C_Str();
      take.ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
      take.duration = animation->mDuration;
      take.framesPerSecond = FileFrameRate(take.ticksPerSecond);
      take.timedByKeys = lowerExtension(path) == ".gltf" || lowerExtension(path) == ".glb";
      // A BVH motion keys frame k at tick k, the ticks a second being 1 / Frame Time as the file
      // prints it (".0083333" for 120): the rate it names counts the keys, exactly on its frames.
      if (take.framesPerSecond > 0 && lowerExtension(path) == ".bvh")
        take.ticksPerSecond = take.framesPerSecond;
      for (unsigned c = 0; c < animation->mNumChannels; ++c) {
        const aiNodeAnim* channel = animation->mChannels[c];
        interchange::NodeChannel& to = take.channels.emplace_back();
        to.node = channel->mNodeName.C_Str();
        for (unsigned k = 0; k < channel->mNumPositionKeys; ++k)
          to.positions.push_back(
              {channel->mPositionKeys[k].mTime, toVector(channel->mPositionKeys[k].mValue)});
        for (unsigned k = 0; k < channel->mNumRotationKeys; ++k)
          to.rotations.push_back(
              {channel->mRotationKeys[k].mTime, toQuaternion(channel->mRotationKeys[k].mValue)});
        for (unsigned k = 0; k < channel->mNumScalingKeys; ++k)
          to.scales.push_back({channel->mScalingKeys[k].mTime, toVector(channel->mScalingKeys[k].mValue)});
      }
      for (unsigned c = 0; c < animation->mNumMorphMeshChannels; ++c) {
        const aiMeshMorphAnim* channel = animation->mMorphMeshChannels[c];
        interchange::MorphChannel& to = take.morphChannels.emplace_back();
        to.name = channel->mName.C_Str();
        for (unsigned k = 0; k < channel->mNumKeys; ++k) {
          const aiMeshMorphKey& key = channel->mKeys[k];
          auto& weights = to.keys.emplace_back();
          weights.time = key.mTime;
          for (unsigned j = 0; j < key.mNumValuesAndWeights; ++j)
            weights.value.push_back({static_cast<int>(key.mValues[j]), static_cast<float>(key.mWeights[j])});
        }
      }
    }
  }

  // The frames a second the file itself names, or 0. Assimp counts the keys of these formats in
  // the file's own frames (an FBX file's time mode, an MD5, BVH, CSM or LightWave scene's rate);
  // the others count in seconds, milliseconds or ticks of their own, which are no frame rate.
  int FileFrameRate(double keysPerSecond) const {
    static const char* const kFramedFormats[] = {".fbx", ".md5mesh", ".md5anim", ".md5camera",
                                                 ".bvh", ".csm",     ".lws"};
    const std::string ext = lowerExtension(path);
    bool framed = false;
    for (const char* known : kFramedFormats) framed = framed || ext == known;
    // An FBX file without a time mode of its own (mode 0, "the application's default") names none.
    if (ext == ".fbx" && metaInt(ai->mMetaData, "FrameRate", 0) == 0) framed = false;
    const double rounded = std::round(keysPerSecond);
    // A BVH file names its rate by the time of a frame, in as many digits as its writer printed,
    // which Assimp reads as a float: its inverse lies a few millionths of itself from the rate.
    const double tolerance = ext == ".bvh" ? 1e-5 * rounded : 1e-6;
    if (!framed || std::abs(keysPerSecond - rounded) > tolerance || rounded < 1 || rounded > TIME_TICKSPERSEC)
      return 0;
    return static_cast<int>(rounded);
  }

  // ---- Materials ----

  void FillMaterials() {
    for (unsigned i = 0; i < ai->mNumMaterials; ++i) {
      const aiMaterial* source = ai->mMaterials[i];
      interchange::Material& material = record->materials.emplace_back();
      aiString name;
      if (source->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length) material.name = name.C_Str();
      material.diffuse = ImageOf(source, aiTextureType_DIFFUSE);
      if (material.diffuse < 0) material.diffuse = ImageOf(source, aiTextureType_BASE_COLOR);
      material.reflection = ImageOf(source, aiTextureType_REFLECTION);
    }
  }

  // The material's first texture of a kind as an image of the record: an embedded one once for
  // all its uses, or a file name. -1 for none.
  int ImageOf(const aiMaterial* material, aiTextureType type) {
    if (material->GetTextureCount(type) == 0) return -1;
    aiString name;
    if (material->GetTexture(type, 0, &name) != AI_SUCCESS || name.length == 0) return -1;
    if (const aiTexture* embedded = ai->GetEmbeddedTexture(name.C_Str())) {
      auto known = embeddedImages.find(embedded);
      if (known != embeddedImages.end()) return known->second;
      interchange::Image& image = record->images.emplace_back();
      image.embedded = true;
      image.name = embedded->mFilename.C_Str();
      EmbeddedTextureFile(embedded, image.bytes, image.extension);
      return embeddedImages[embedded] = static_cast<int>(record->images.size()) - 1;
    }
    // Assimp names a texture of its own when a format gives a material none (an MD2 model without
    // skins, an MD3 shader without a map), so that the texture coordinates are kept: no texture.
    const std::string file = fs::path(name.C_Str()).filename().string();
    const bool placeholder = file == "$texture_dummy.bmp" || file == "dummy_texture.bmp";
    if (placeholder && !fs::exists(ResolveTexturePath(record->folder, name.C_Str()))) return -1;
    record->images.push_back({name.C_Str(), false, {}, {}, {}});
    return static_cast<int>(record->images.size()) - 1;
  }

  // ---- Meshes ----

  // In a scene without geometry (a skeleton, lights) Assimp draws the skeleton itself, a mesh
  // that is not the artist's: only its bones are taken.
  bool IsSkeletonDrawing(const aiMesh* mesh) const {
    if (ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE) return true;
    if (mesh->mMaterialIndex >= ai->mNumMaterials) return false;
    aiString name;
    return ai->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
           std::strcmp(name.C_Str(), "SkeletonMaterial") == 0;
  }

  void FillMeshes() {
    // glTF gives each target's weight as the file stands; FBX, through Assimp, only the weight at
    // which its shape is full. There a target that no key names rests at 0.
    const bool fileWeightsHold = lowerExtension(path) != ".fbx";
    // glTF's colours are linear; Assimp hands them on as the file keeps them.
    const bool linearColors = lowerExtension(path) == ".gltf" || lowerExtension(path) == ".glb";
    for (unsigned m = 0; m < ai->mNumMeshes; ++m) {
      const aiMesh* source = ai->mMeshes[m];
      interchange::FileMesh& mesh = record->meshes.emplace_back();
      mesh.name = source->mName.C_Str();
      // Quads are split into triangles as the mesh is read.
      mesh.triangles = (source->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0;
      mesh.linearColors = linearColors;
      mesh.material =
          source->mMaterialIndex < ai->mNumMaterials ? static_cast<int>(source->mMaterialIndex) : -1;
      if (source->mNumBones > 0) {
        mesh.skin = static_cast<int>(record->skins.size());
        interchange::Skin& skin = record->skins.emplace_back();
        for (unsigned b = 0; b < source->mNumBones; ++b) {
          skin.bones.push_back(source->mBones[b]->mName.C_Str());
          skin.offsets.push_back(toMatrix(source->mBones[b]->mOffsetMatrix));
        }
      }
      // Morph targets that give a place for every vertex; the others cannot be blended.
      std::vector<unsigned> shapes;
      for (unsigned a = 0; a < source->mNumAnimMeshes; ++a) {
        const aiAnimMesh* shape = source->mAnimMeshes[a];
        if (!shape || !shape->mVertices || shape->mNumVertices != source->mNumVertices) continue;
        shapes.push_back(a);
        mesh.targets.push_back(
            {shape->mName.C_Str(), fileWeightsHold ? shape->mWeight : 0.0f, static_cast<int>(a)});
      }
      // The arrays come from the imported scene as it stands after the load, without fail, so a
      // mesh of faces may be read when the host asks for it, on a worker during the walk, rather
      // than all of them up front with the main thread waiting.
      mesh.readLater = source->mNumFaces > 0;
      mesh.read = [keep = importer, source, shapes](MeshArrays& arrays, std::string*) {
        return readMesh(source, shapes, arrays);
      };
    }
  }

  // ---- Nodes ----

  // Depth first, a node before its children, with a stack of our own so that a long chain of
  // nodes cannot exhaust the call stack; a tree deeper than a scene may nest is refused.
  bool FillNodes(std::string* error) {
    struct Pending {
      const aiNode* source;
      int parent;
      int depth;
    };
    std::vector<Pending> pending{{ai->mRootNode, -1, 1}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      if (next.depth > kMaxNodeDepth) {
        *error = "nodes nest deeper than " + std::to_string(kMaxNodeDepth) + " levels (node \"" +
                 next.source->mName.C_Str() + "\")";
        return false;
      }
      const aiNode* source = next.source;
      const int index = static_cast<int>(record->nodes.size());
      interchange::Node& node = record->nodes.emplace_back();
      node.name = source->mName.C_Str();
      node.parent = next.parent;
      node.transform = toMatrix(source->mTransformation);
      for (unsigned i = 0; i < source->mNumMeshes; ++i)
        if (!IsSkeletonDrawing(ai->mMeshes[source->mMeshes[i]]))
          node.meshes.push_back(static_cast<int>(source->mMeshes[i]));
      if (const aiMetadata* meta = source->mMetaData)
        for (unsigned i = 0; i < meta->mNumProperties; ++i)
          node.properties.push_back(
              {meta->mKeys[i].C_Str(), metaValue(meta->mValues[i]), meta->mValues[i].mType == AI_AIMETADATA});
      // Last child first onto the stack, so that the children come in their order.
      for (unsigned i = source->mNumChildren; i-- > 0;)
        pending.push_back({source->mChildren[i], index, next.depth + 1});
    }
    return true;
  }

  void FillLightsAndCameras() {
    for (unsigned i = 0; i < ai->mNumLights; ++i) {
      const aiLight* source = ai->mLights[i];
      interchange::Light& light = record->lights.emplace_back();
      light.node = source->mName.C_Str();
      if (source->mType == aiLightSource_DIRECTIONAL) light.type = interchange::Light::kDirectional;
      if (source->mType == aiLightSource_SPOT) light.type = interchange::Light::kSpot;
      if (source->mType == aiLightSource_AMBIENT) light.type = interchange::Light::kAmbient;
      light.color = {source->mColorDiffuse.r, source->mColorDiffuse.g, source->mColorDiffuse.b};
      light.position = toVector(source->mPosition);
      light.direction = toVector(source->mDirection);
    }
    for (unsigned i = 0; i < ai->mNumCameras; ++i)
      record->cameras.push_back({ai->mCameras[i]->mName.C_Str(), ai->mCameras[i]->mHorizontalFOV});
  }

  std::shared_ptr<const Assimp::Importer> importer;
  const aiScene* ai;
  std::string path;
  InterchangeScene* record = nullptr;
  std::unordered_map<const aiTexture*, int> embeddedImages;
};

// The files an importer reads besides the scene file (a glTF file's buffers, an OBJ file's
// material library, an MD5 mesh's motion), for the build systems that must know them.
class RecordingIOSystem : public Assimp::DefaultIOSystem {
 public:
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
    if (stream && mode && std::strchr(mode, 'r') && !std::strchr(mode, '+')) {
      const std::string name = file;
      if (std::find(opened.begin(), opened.end(), name) == opened.end()) opened.push_back(name);
    }
    return stream;
  }
  std::vector<std::string> opened;
};

// Assimp's OFF importer allocates the vertex count its header declares before reading a single
// vertex; a header that claims billions would exhaust the machine's memory. Refuse counts that
// the file cannot hold (a vertex takes at least six bytes of text: three numbers and spaces).
bool plausibleOffHeader(const std::string& path, std::string* reason) {
  if (lowerExtension(path) != ".off") return true;
  std::ifstream in(path, std::ios::binary);
  std::string word;
  in >> word;
  if (word.size() < 3 || word.substr(word.size() - 3) != "OFF") return true;
  double vertices = 0, faces = 0;
  if (!(in >> vertices >> faces)) return true;
  std::error_code ec;
  const double size = static_cast<double>(fs::file_size(path, ec));
  if (vertices * 6 > size || faces * 6 > size) {
    *reason = "OFF header declares " + std::to_string(static_cast<long long>(vertices)) + " vertices and " +
              std::to_string(static_cast<long long>(faces)) + " faces, more than the file's " +
              std::to_string(static_cast<long long>(size)) + " bytes can hold";
    return false;
  }
  return true;
}

}  // namespace

// The reader behind LoadAssimpScene, in libkvdassimp.so.
std::unique_ptr<Scene> ReadThroughAssimp(const std::string& path, const LoadOptions& options, std::string* error) {
  std::string reason;
  auto fail = [&] {
    if (error) *error = reason;
    return nullptr;
  };
  if (!plausibleOffHeader(path, &reason)) return fail();
  // Held by the scene's meshes that are read later, and with them to the end of the process.
  const auto importer = std::make_shared<Assimp::Importer>();
  auto* files = new RecordingIOSystem;  // the importer owns it
  importer->SetIOHandler(files);
  // Assimp's own joining of vertices is not asked for: it joins vertices that are only nearly alike
  // (normals a rounding apart, texture coordinates where Blender's glTF exporter wrote two a few
  // ulps apart) and drops per-face colours of some formats. The scene builder's weld shares the
  // identical vertices of every reader's meshes. Quads are split per mesh on the workers
  // (assimp_triangles.h) rather than by Assimp's Triangulate step, which goes through every mesh
  // on this one thread and is the longest part of an FBX file's load after the reading; scenes of
  // larger polygons, or with meshes of several kinds of faces, take Assimp's Triangulate and
  // SortByPType steps as before.
  const aiScene* ai = nullptr;
  {
    const HeapPrefault prefault;  // Assimp reads on this thread alone
    ai = importer->ReadFile(path, aiProcess_ValidateDataStructure);
    if (ai && !QuadsToTrianglesSuffice(ai))
      ai = importer->ApplyPostProcessing(aiProcess_Triangulate | aiProcess_SortByPType);
  }
  // A scene without meshes (only cameras, lights or a skeleton) is flagged incomplete by Assimp
  // but reads all the same; it exports an empty model.
  if (!ai || !ai->mRootNode) {
    reason = importer->GetErrorString();
    if (reason.empty()) reason = "the file holds no complete scene";
    return fail();
  }
  InterchangeScene record;
  if (!AssimpInterchange(importer, ai, path).Fill(record, &reason)) return fail();
  std::unique_ptr<Scene> scene = interchange::BuildScene(record, options, &reason);
  if (!scene) return fail();
  for (const std::string& file : files->opened)
    if (!files->ComparePaths(file.c_str(), path.c_str())) scene->inputFiles.push_back(file);
  return scene;
}

}  // namespace scene

extern "C" __attribute__((visibility("default"))) scene::AssimpReader KvdexpAssimpReader() {
  return &scene::ReadThroughAssimp;
}
