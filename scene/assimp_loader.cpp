// Interchange files (FBX, glTF, Collada, ...) through Assimp, presented as the host would present
// the same scene after importing it: Z up and facing -Y, host-style meshes with texture vertices
// of their own, bone nodes with a Skin modifier, standard materials, lights and cameras.
#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "scene/embedded_textures.h"
#include "scene/host_axes.h"
#include "scene/host_time.h"
#include "scene/interchange_objects.h"
#include "scene/scene_loader.h"
#include "scene/texture_files.h"
#include "scene/vertex_weld.h"

namespace scene {
namespace {

namespace fs = std::filesystem;

// ---- Axes ---------------------------------------------------------------------------------

// Assimp hands most formats over Y up and facing +Z; FBX keeps its own axes and says so in the
// scene's metadata.
int MetaInt(const aiMetadata* meta, const char* key, int fallback) {
  if (!meta) return fallback;
  int32_t i = 0;
  if (meta->Get(key, i)) return i;
  uint64_t u = 0;
  if (meta->Get(key, u)) return static_cast<int>(u);
  return fallback;
}

Matrix3 ToMatrix3(const aiMatrix4x4& m) {
  // Assimp maps column vectors (p' = M p); the host maps row vectors, so rows become columns.
  return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
                 Point3(m.a4, m.b4, m.c4));
}

Point3 ToPoint3(const aiVector3D& v) { return Point3(v.x, v.y, v.z); }
Quat ToQuat(const aiQuaternion& q) { return Quat(q.x, q.y, q.z, q.w); }

Basis MakeBasis(const aiScene* ai, float userScale) {
  const aiMetadata* meta = ai->mMetaData;
  FileAxes axes;
  axes.up = MetaInt(meta, "UpAxis", 1), axes.upSign = MetaInt(meta, "UpAxisSign", 1);
  axes.front = MetaInt(meta, "FrontAxis", 2), axes.frontSign = MetaInt(meta, "FrontAxisSign", 1);
  axes.coord = MetaInt(meta, "CoordAxis", 0), axes.coordSign = MetaInt(meta, "CoordAxisSign", 1);
  Matrix3 root = ToMatrix3(ai->mRootNode->mTransformation);
  root.NoTrans();
  return scene::MakeBasis(root, axes, userScale);
}

// ---- The loader ---------------------------------------------------------------------------

class AssimpSceneBuilder {
 public:
  AssimpSceneBuilder(const aiScene* ai, const std::string& path, const LoadOptions& options)
      : ai(ai),
        path(path),
        folder(fs::path(path).parent_path()),
        sceneTitle(fs::path(path).stem().string()),
        options(options),
        basis(MakeBasis(ai, options.scale)) {
    // glTF gives each target's weight as the file stands; FBX, through Assimp, only the weight at
    // which its shape is full. There a target that no key names rests at 0.
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    fileWeightsHold = extension != ".fbx";
  }

  std::unique_ptr<Scene> Build(std::string* error) {
    out = std::make_unique<Scene>();
    if (!ChooseAnimation(error)) return nullptr;
    CollectJoints();
    if (!BuildMaterials(error)) return nullptr;
    if (!BuildTree(error)) return nullptr;
    BuildSkins();
    BuildLightsAndCameras();
    if (meshCount == 0) out->warnings.push_back("the file holds no triangle mesh to export");
    return std::move(out);
  }

 private:
  bool ChooseAnimation(std::string* error) {
    if (ai->mNumAnimations == 0) {
      if (!options.take.empty()) {
        if (error) *error = "no animation named \"" + options.take + "\" (the file has no animation)";
        return false;
      }
      out->SetFrameRate(options.framesPerSecond);
      out->SetAnimRangeFrames(0, 0);
      return true;
    }
    animation = ai->mAnimations[0];
    if (options.takeIndex >= 0) {
      if (options.takeIndex >= static_cast<int>(ai->mNumAnimations)) {
        if (error) *error = "no animation number " + std::to_string(options.takeIndex + 1) + " (the file has " +
                            std::to_string(ai->mNumAnimations) + ")";
        return false;
      }
      animation = ai->mAnimations[options.takeIndex];
    } else if (!options.take.empty()) {
      animation = nullptr;
      std::string names;
      for (unsigned i = 0; i < ai->mNumAnimations; ++i) {
        std::string name = ai->mAnimations[i]->mName.C_Str();
        names += (i ? ", \"" : "\"") + name + "\"";
        if (name == options.take) animation = ai->mAnimations[i];
      }
      if (!animation) {
        if (error) *error = "no animation named \"" + options.take + "\" (the file has " + names + ")";
        return false;
      }
    }
    out->take = animation->mName.C_Str();
    ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
    out->fileFrameRate = FileFrameRate(ticksPerSecond);
    const bool ownRate = !options.framesPerSecondGiven && out->fileFrameRate > 0 &&
                         TIME_TICKSPERSEC % out->fileFrameRate == 0;
    const int framesPerSecond = ownRate ? out->fileFrameRate : options.framesPerSecond;
    out->SetFrameRate(framesPerSecond);
    for (unsigned i = 0; i < ai->mNumAnimations; ++i) {
      const aiAnimation* take = ai->mAnimations[i];
      const double perSecond = take->mTicksPerSecond > 0 ? take->mTicksPerSecond : 25.0;
      out->takes.push_back(MakeTake(take->mName.C_Str(), take->mDuration / perSecond, framesPerSecond));
    }
    // The range and every key become host ticks, which reach kLongestSeconds either side of zero.
    const double seconds = std::max(0.0, animation->mDuration) / ticksPerSecond;
    const double lastFrame = std::max(0.0, std::ceil(seconds * framesPerSecond - 1e-6));
    const std::string name = animation->mName.C_Str();
    if (!TicksOfSeconds(lastFrame / framesPerSecond)) {
      if (error) *error = "animation \"" + name + "\" lasts " + SecondsBeyondTicks(seconds);
      return false;
    }
    out->SetAnimRangeFrames(0, static_cast<int>(lastFrame));
    for (unsigned i = 0; i < animation->mNumChannels; ++i) {
      const aiNodeAnim* channel = animation->mChannels[i];
      if (!KeysFitTicks(channel, name, error)) return false;
      channels[channel->mNodeName.C_Str()] = channel;
    }
    for (unsigned i = 0; i < animation->mNumMorphMeshChannels; ++i)
      morphChannels[animation->mMorphMeshChannels[i]->mName.C_Str()] = animation->mMorphMeshChannels[i];
    return true;
  }

  // Every key of a channel at a time the host's ticks reach; else the error names the key.
  bool KeysFitTicks(const aiNodeAnim* channel, const std::string& animationName, std::string* error) const {
    auto check = [&](const char* kind, unsigned count, auto keys) {
      for (unsigned k = 0; k < count; ++k) {
        if (TicksOfSeconds(keys[k].mTime / ticksPerSecond)) continue;
        if (error)
          *error = "animation \"" + animationName + "\", node \"" + channel->mNodeName.C_Str() +
                   "\": " + kind + " key " + std::to_string(k) + " at " +
                   SecondsBeyondTicks(keys[k].mTime / ticksPerSecond);
        return false;
      }
      return true;
    };
    return check("position", channel->mNumPositionKeys, channel->mPositionKeys) &&
           check("rotation", channel->mNumRotationKeys, channel->mRotationKeys) &&
           check("scaling", channel->mNumScalingKeys, channel->mScalingKeys);
  }

  // The frames a second the file itself names, or 0. Assimp counts the keys of these formats in
  // the file's own frames (an FBX file's time mode, an MD5, BVH, CSM or LightWave scene's rate);
  // the others count in seconds, milliseconds or ticks of their own, which are no frame rate.
  int FileFrameRate(double keysPerSecond) const {
    static const char* const kFramedFormats[] = {".fbx", ".md5mesh", ".md5anim", ".md5camera", ".bvh", ".csm", ".lws"};
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool framed = false;
    for (const char* known : kFramedFormats) framed = framed || ext == known;
    // An FBX file without a time mode of its own (mode 0, "the application's default") names none.
    if (ext == ".fbx" && MetaInt(ai->mMetaData, "FrameRate", 0) == 0) framed = false;
    const double rounded = std::round(keysPerSecond);
    if (!framed || std::abs(keysPerSecond - rounded) > 1e-6 || rounded < 1 || rounded > TIME_TICKSPERSEC) return 0;
    return static_cast<int>(rounded);
  }

  // Only for key times KeysFitTicks has let through.
  TimeValue HostTime(double keyTime) const { return TicksOfSeconds(keyTime / ticksPerSecond).value_or(0); }

  void CollectJoints() {
    bool skeletonOnly = ai->mNumMeshes > 0;
    for (unsigned m = 0; m < ai->mNumMeshes; ++m) {
      skeletonOnly = skeletonOnly && IsSkeletonDrawing(ai->mMeshes[m]);
      for (unsigned b = 0; b < ai->mMeshes[m]->mNumBones; ++b)
        joints.insert(ai->mMeshes[m]->mBones[b]->mName.C_Str());
    }
    // A motion file (BVH, CSM) is a skeleton and its motion: every animated node is a joint, the
    // root that carries the whole body's motion included.
    if (skeletonOnly)
      for (const auto& [name, channel] : channels) joints.insert(name);
  }

  // False with error set when an embedded texture cannot be written: the scene would lose it.
  bool BuildMaterials(std::string* error) {
    for (unsigned i = 0; i < ai->mNumMaterials; ++i) {
      const aiMaterial* source = ai->mMaterials[i];
      auto* material = out->Create<StandardMaterial>();
      aiString name;
      material->name = source->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length
                           ? std::string(name.C_Str())
                           : "Material #" + std::to_string(i + 1);
      if (Texmap* diffuse = TextureOf(source, material->name, aiTextureType_DIFFUSE))
        material->maps[ID_DI] = diffuse;
      else if (Texmap* base = TextureOf(source, material->name, aiTextureType_BASE_COLOR))
        material->maps[ID_DI] = base;
      if (Texmap* reflection = TextureOf(source, material->name, aiTextureType_REFLECTION))
        material->maps[ID_RL] = reflection;
      if (!textureError.empty()) {
        if (error) *error = textureError;
        return false;
      }
      materials.push_back(material);
    }
    return true;
  }

  Texmap* TextureOf(const aiMaterial* material, const std::string& materialName, aiTextureType type) {
    if (material->GetTextureCount(type) == 0) return nullptr;
    aiString path;
    if (material->GetTexture(type, 0, &path) != AI_SUCCESS || path.length == 0) return nullptr;
    std::string file = ResolveTexture(path.C_Str(), materialName);
    if (file.empty()) return nullptr;
    auto* map = out->Create<BitmapTexture>();
    map->name = fs::path(file).filename().string();
    map->fileName = file;
    return map;
  }

  // The file behind a material's texture name: an embedded image written into the scene's
  // folder of embedded images, or a file found from the scene's folder. "" for no texture.
  std::string ResolveTexture(const std::string& name, const std::string& materialName) {
    if (const aiTexture* embedded = ai->GetEmbeddedTexture(name.c_str())) {
      auto written = embeddedFiles.find(embedded);
      if (written != embeddedFiles.end()) return written->second;
      const std::string title = EmbeddedImageTitle(embedded->mFilename.C_Str(), sceneTitle, materialName);
      std::string error;
      std::string file = WriteEmbeddedTexture(embedded, title, out->embeddedImages, &error);
      if (file.empty()) textureError = "material " + materialName + ": " + error;
      return embeddedFiles[embedded] = file;
    }
    std::string file = ResolveTexturePath(folder, name);
    if (IsPlaceholder(name) && !fs::exists(file)) return {};
    return file;
  }

  // Assimp names a texture of its own when a format gives a material none (an MD2 model without
  // skins, an MD3 shader without a map), so that the texture coordinates are kept: no texture.
  static bool IsPlaceholder(const std::string& name) {
    const std::string file = fs::path(name).filename().string();
    return file == "$texture_dummy.bmp" || file == "dummy_texture.bmp";
  }

  // Depth first, a node before its children, with a stack of our own so that a long chain of
  // nodes cannot exhaust the call stack; a tree deeper than a scene may nest is refused.
  bool BuildTree(std::string* error) {
    struct Pending {
      const aiNode* source;
      SceneNode* parent;
      int depth;
    };
    std::vector<Pending> pending{{ai->mRootNode, out->Root(), 1}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      if (next.depth > kMaxNodeDepth) {
        if (error)
          *error = "nodes nest deeper than " + std::to_string(kMaxNodeDepth) + " levels (node \"" +
                   next.source->mName.C_Str() + "\")";
        return false;
      }
      SceneNode* node = BuildNode(next.source, next.parent);
      // Last child first onto the stack, so that the children are built in their order.
      for (unsigned i = next.source->mNumChildren; i-- > 0;)
        pending.push_back({next.source->mChildren[i], node, next.depth + 1});
    }
    return true;
  }

  SceneNode* BuildNode(const aiNode* source, SceneNode* parent) {
    SceneNode* node = out->CreateNode(source->mName.length ? source->mName.C_Str() : "Node", parent);
    nodesByName.emplace(node->name, node);
    SetTransform(node, source);
    node->userProperties = UserProperties(source->mMetaData);
    std::vector<unsigned> meshes;
    for (unsigned i = 0; i < source->mNumMeshes; ++i)
      if (!IsSkeletonDrawing(ai->mMeshes[source->mMeshes[i]])) meshes.push_back(source->mMeshes[i]);
    // Morph channels name the file's node, or (FBX) the node and the mesh's place among its meshes.
    auto channelNames = [&](unsigned meshIndex) {
      unsigned place = static_cast<unsigned>(
          std::find(source->mMeshes, source->mMeshes + source->mNumMeshes, meshIndex) - source->mMeshes);
      return std::vector<std::string>{node->name + "*" + std::to_string(place), node->name};
    };
    if (meshes.size() == 1) {
      AttachMesh(node, meshes[0], channelNames(meshes[0]));
    } else {
      // A model file mesh has one material: one child node per mesh, as the host's importers do.
      for (std::size_t i = 0; i < meshes.size(); ++i) {
        const aiMesh* mesh = ai->mMeshes[meshes[i]];
        std::string name = node->name + "_" + (mesh->mName.length ? mesh->mName.C_Str() : std::to_string(i));
        AttachMesh(out->CreateNode(name, node), meshes[i], channelNames(meshes[i]));
      }
    }
    if (meshes.empty() && joints.count(node->name)) node->object = out->Create<BoneBase>();
    return node;
  }

  void SetTransform(SceneNode* node, const aiNode* source) {
    TransformController* controller = out->ControllerOf(node);
    if (source == ai->mRootNode) {
      SetRootTransform(controller, source);
      return;
    }
    aiVector3D scale, position;
    aiQuaternion rotation;
    source->mTransformation.Decompose(scale, rotation, position);
    auto channel = channels.find(source->mName.C_Str());
    if (channel == channels.end()) {
      // A static node keeps its whole matrix, shear included.
      controller->matrixKeys.push_back({0, basis.Transform(ToMatrix3(source->mTransformation))});
      return;
    }
    const aiNodeAnim* anim = channel->second;
    controller->position = basis.Point(ToPoint3(position));
    controller->rotation = basis.Rotation(ToQuat(rotation));
    controller->scale = basis.Scale(ToPoint3(scale));
    for (unsigned k = 0; k < anim->mNumPositionKeys; ++k)
      controller->positionKeys.push_back(
          {HostTime(anim->mPositionKeys[k].mTime), basis.Point(ToPoint3(anim->mPositionKeys[k].mValue))});
    for (unsigned k = 0; k < anim->mNumRotationKeys; ++k)
      controller->rotationKeys.push_back(
          {HostTime(anim->mRotationKeys[k].mTime), basis.Rotation(ToQuat(anim->mRotationKeys[k].mValue))});
    for (unsigned k = 0; k < anim->mNumScalingKeys; ++k)
      controller->scaleKeys.push_back(
          {HostTime(anim->mScalingKeys[k].mTime), basis.Scale(ToPoint3(anim->mScalingKeys[k].mValue))});
  }

  // The root's rest rotation and scale are in the basis; its node keeps its translation, in the
  // file's axes, and when it is animated its motion away from the rest pose.
  void SetRootTransform(TransformController* controller, const aiNode* source) {
    aiVector3D restScale, restPosition;
    aiQuaternion restRotation;
    source->mTransformation.Decompose(restScale, restRotation, restPosition);
    const RootMotion motion{basis, ToQuat(restRotation), ToPoint3(restScale)};
    controller->position = motion.Position(ToPoint3(restPosition));
    auto channel = channels.find(source->mName.C_Str());
    if (channel == channels.end()) return;
    const aiNodeAnim* anim = channel->second;
    for (unsigned k = 0; k < anim->mNumPositionKeys; ++k)
      controller->positionKeys.push_back(
          {HostTime(anim->mPositionKeys[k].mTime), motion.Position(ToPoint3(anim->mPositionKeys[k].mValue))});
    for (unsigned k = 0; k < anim->mNumRotationKeys; ++k)
      controller->rotationKeys.push_back(
          {HostTime(anim->mRotationKeys[k].mTime), motion.Rotation(ToQuat(anim->mRotationKeys[k].mValue))});
    for (unsigned k = 0; k < anim->mNumScalingKeys; ++k)
      controller->scaleKeys.push_back(
          {HostTime(anim->mScalingKeys[k].mTime), motion.Scale(ToPoint3(anim->mScalingKeys[k].mValue))});
  }

  static std::string MetaValue(const aiMetadataEntry& entry) {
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

  // Node metadata as the host's user-defined properties text: "key = value" lines. Files written
  // by the host carry the whole text as one property, which is kept as it stands.
  static std::string UserProperties(const aiMetadata* meta) {
    if (!meta) return {};
    std::string text;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
      std::string key = meta->mKeys[i].C_Str();
      if (key == "UDP3DSMAX" && meta->mValues[i].mType == AI_AISTRING) return MetaValue(meta->mValues[i]);
    }
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
      if (meta->mValues[i].mType == AI_AIMETADATA) continue;
      if (!text.empty()) text += "\r\n";
      text += std::string(meta->mKeys[i].C_Str()) + " = " + MetaValue(meta->mValues[i]);
    }
    return text;
  }

  // Host-style topology: vertices shared where the file shares position, normal, colour, skin
  // weights and the places in every morph target; texture vertices of their own, with texture
  // faces. The morph weights follow the first of the named channels the take has.
  void AttachMesh(SceneNode* node, unsigned meshIndex, const std::vector<std::string>& channelNames) {
    const aiMesh* source = ai->mMeshes[meshIndex];
    if (!(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) return;

    // Each vertex's weights in the order of the bones, as (file bone, weight).
    VertexWeights weights;
    weights.start.assign(source->mNumVertices + 1, 0);
    for (unsigned b = 0; b < source->mNumBones; ++b)
      for (unsigned w = 0; w < source->mBones[b]->mNumWeights; ++w)
        if (source->mBones[b]->mWeights[w].mVertexId < source->mNumVertices)
          ++weights.start[source->mBones[b]->mWeights[w].mVertexId + 1];
    for (unsigned v = 0; v < source->mNumVertices; ++v) weights.start[v + 1] += weights.start[v];
    weights.weights.resize(weights.start.back());
    std::vector<std::uint32_t> filled(weights.start.begin(), weights.start.end() - 1);
    for (unsigned b = 0; b < source->mNumBones; ++b)
      for (unsigned w = 0; w < source->mBones[b]->mNumWeights; ++w) {
        const aiVertexWeight& vw = source->mBones[b]->mWeights[w];
        if (vw.mVertexId < source->mNumVertices)
          weights.weights[filled[vw.mVertexId]++] = {static_cast<int>(b), vw.mWeight};
      }

    const bool hasUv = source->HasTextureCoords(0), hasColor = source->HasVertexColors(0);
    std::vector<Point3> positions(source->mNumVertices), normals, colors, uvs;
    for (unsigned v = 0; v < source->mNumVertices; ++v)
      positions[v] = basis.Point(ToPoint3(source->mVertices[v]));
    if (source->HasNormals()) {
      normals.resize(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v)
        normals[v] = basis.Direction(ToPoint3(source->mNormals[v]));
    }
    if (hasColor) {
      colors.resize(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v) {
        const aiColor4D& c = source->mColors[0][v];
        colors[v] = Point3(c.r, c.g, c.b);
      }
    }
    if (hasUv) {
      uvs.resize(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v) {
        const aiVector3D& uv = source->mTextureCoords[0][v];
        uvs[v] = Point3(uv.x, uv.y, uv.z);
      }
    }
    std::vector<std::uint32_t> corners;
    corners.reserve(std::size_t(source->mNumFaces) * 3);
    for (unsigned f = 0; f < source->mNumFaces; ++f) {
      const aiFace& face = source->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines are left out
      corners.insert(corners.end(), face.mIndices, face.mIndices + 3);
    }

    // Morph targets that give a place for every vertex; the others cannot be blended.
    std::vector<unsigned> shapes;
    for (unsigned a = 0; a < source->mNumAnimMeshes; ++a) {
      const aiAnimMesh* shape = source->mAnimMeshes[a];
      if (shape && shape->mVertices && shape->mNumVertices == source->mNumVertices) shapes.push_back(a);
    }
    std::vector<std::vector<Point3>> shapePositions(shapes.size()), shapeNormals(shapes.size());
    std::vector<std::string> shapeNames;
    std::vector<float> shapeWeights;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      const aiAnimMesh* shape = source->mAnimMeshes[shapes[k]];
      shapeNames.push_back(shape->mName.C_Str());
      shapeWeights.push_back(fileWeightsHold ? shape->mWeight : 0.0f);
      shapePositions[k].resize(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v)
        shapePositions[k][v] = basis.Point(ToPoint3(shape->mVertices[v]));
      if (!source->HasNormals() || !shape->HasNormals()) continue;
      shapeNormals[k].resize(source->mNumVertices);
      for (unsigned v = 0; v < source->mNumVertices; ++v)
        shapeNormals[k][v] = basis.Direction(ToPoint3(shape->mNormals[v]));
    }

    SourceMesh mesh;
    mesh.vertexCount = source->mNumVertices;
    mesh.positions = positions.data();
    mesh.normals = normals.empty() ? nullptr : normals.data();
    mesh.colors = colors.empty() ? nullptr : colors.data();
    mesh.uvs = uvs.empty() ? nullptr : uvs.data();
    mesh.weights = &weights;
    for (std::size_t k = 0; k < shapes.size(); ++k)
      mesh.shapes.push_back(
          {shapePositions[k].data(), shapeNormals[k].empty() ? nullptr : shapeNormals[k].data()});
    mesh.corners = corners.data();
    mesh.faceCount = corners.size() / 3;
    mesh.mirrored = basis.mirrored;
    auto* base = out->Create<MeshBase>();
    VertexWeights hostWeights;
    std::vector<std::uint32_t> fileVertices;
    if (!WeldHostMesh(mesh, base->mesh, &hostWeights, &fileVertices)) return;
    ++meshCount;

    node->object = base;
    if (MorphModifier* morph =
            AttachMorphModifier(*out, node, base, mesh, fileVertices, shapeNames, shapeWeights))
      SetMorphWeights(*morph, shapes, source, channelNames);
    if (source->mMaterialIndex < materials.size()) node->material = materials[source->mMaterialIndex];
    if (source->mNumBones > 0) pendingSkins.push_back({node, base, source, std::move(hostWeights)});
  }

  // The take's weight keys for a mesh's targets: the first morph channel of the given names, else
  // the one of the mesh's own name. A key names targets by their index among the mesh's targets;
  // a target that no key names keeps its static weight.
  void SetMorphWeights(MorphModifier& morph, const std::vector<unsigned>& shapes, const aiMesh* source,
                       const std::vector<std::string>& channelNames) {
    auto channel = morphChannels.end();
    for (const std::string& name : channelNames)
      if (channel == morphChannels.end()) channel = morphChannels.find(name);
    if (channel == morphChannels.end()) channel = morphChannels.find(source->mName.C_Str());
    if (channel == morphChannels.end()) return;
    const aiMeshMorphAnim* anim = channel->second;
    for (unsigned k = 0; k < anim->mNumKeys; ++k) {
      const aiMeshMorphKey& key = anim->mKeys[k];
      TimeValue t = HostTime(key.mTime);
      for (unsigned j = 0; j < key.mNumValuesAndWeights; ++j) {
        auto found = std::find(shapes.begin(), shapes.end(), key.mValues[j]);
        if (found == shapes.end()) continue;
        std::vector<Key<float>>& keys = morph.targets[found - shapes.begin()].weightKeys;
        float w = static_cast<float>(key.mWeights[j]);
        if (keys.empty() || keys.back().time < t)
          keys.push_back({t, w});
        else if (keys.back().time == t)
          keys.back().value = w;  // keys out of order are left out: the track must rise
      }
    }
  }

  // In a scene without geometry (a skeleton, lights) Assimp draws the skeleton itself, a mesh
  // that is not the artist's: only its bones are taken.
  bool IsSkeletonDrawing(const aiMesh* mesh) const {
    if (ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE) return true;
    if (mesh->mMaterialIndex >= ai->mNumMaterials) return false;
    aiString name;
    return ai->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
           std::strcmp(name.C_Str(), "SkeletonMaterial") == 0;
  }

  struct PendingSkin {
    SceneNode* node;
    MeshBase* base;
    const aiMesh* source;
    VertexWeights weights;  // by host vertex, with file bone numbers
  };

  // Skin modifiers once every node exists (bones may come after the meshes they move).
  void BuildSkins() {
    for (PendingSkin& pending : pendingSkins) {
      std::vector<SceneNode*> boneNodes(pending.source->mNumBones, nullptr);
      std::vector<Matrix3> boneOffsets(pending.source->mNumBones);
      for (unsigned b = 0; b < pending.source->mNumBones; ++b) {
        const aiBone* bone = pending.source->mBones[b];
        auto found = nodesByName.find(bone->mName.C_Str());
        if (found == nodesByName.end()) continue;
        boneNodes[b] = found->second;
        boneOffsets[b] = basis.Transform(ToMatrix3(bone->mOffsetMatrix));
      }
      AttachSkinModifier(*out, pending.node, pending.base, boneNodes, boneOffsets, pending.weights);
    }
  }

  void BuildLightsAndCameras() {
    for (unsigned i = 0; i < ai->mNumLights; ++i) {
      const aiLight* source = ai->mLights[i];
      auto found = nodesByName.find(source->mName.C_Str());
      if (found == nodesByName.end()) continue;
      int type = OMNI_LGT;
      if (source->mType == aiLightSource_DIRECTIONAL) type = DIRECT_LGT;
      if (source->mType == aiLightSource_SPOT) type = SPOT_LGT;
      if (source->mType == aiLightSource_AMBIENT) type = AMBIENT_LGT;
      Color color(source->mColorDiffuse.r, source->mColorDiffuse.g, source->mColorDiffuse.b);
      AttachLight(*out, found->second, type, color, basis.Point(ToPoint3(source->mPosition)),
                  basis.Direction(ToPoint3(source->mDirection)));
    }
    for (unsigned i = 0; i < ai->mNumCameras; ++i) {
      auto found = nodesByName.find(ai->mCameras[i]->mName.C_Str());
      if (found == nodesByName.end() || found->second->object) continue;
      auto* camera = out->Create<CameraBase>();
      camera->fov = ai->mCameras[i]->mHorizontalFOV;
      found->second->object = camera;
    }
  }

  const aiScene* ai;
  std::string path;
  fs::path folder;
  std::string sceneTitle;  // names embedded images that have no name of their own
  LoadOptions options;
  Basis basis;
  std::unique_ptr<Scene> out;
  const aiAnimation* animation = nullptr;
  double ticksPerSecond = 25.0;
  std::unordered_map<std::string, const aiNodeAnim*> channels;
  std::unordered_map<std::string, const aiMeshMorphAnim*> morphChannels;  // by node or mesh name
  std::unordered_set<std::string> joints;
  std::vector<StandardMaterial*> materials;
  std::unordered_map<const aiTexture*, std::string> embeddedFiles;
  std::string textureError;  // the first embedded texture that could not be written
  std::unordered_map<std::string, SceneNode*> nodesByName;  // first node of each name
  std::vector<PendingSkin> pendingSkins;
  int meshCount = 0;
  bool fileWeightsHold = true;  // the file's own target weights are those of its scene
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
bool PlausibleOffHeader(const std::string& path, std::string* reason) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".off") return true;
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

std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions& options,
                                       std::string* error) {
  if (options.framesPerSecond <= 0 || TIME_TICKSPERSEC % options.framesPerSecond != 0) {
    if (error)
      *error = path + ": frame rate " + std::to_string(options.framesPerSecond) +
               " does not divide 4800 ticks a second";
    return nullptr;
  }
  if (!(options.scale > 0) || !std::isfinite(options.scale)) {
    if (error) *error = path + ": scale must be a positive number";
    return nullptr;
  }
  std::string implausible;
  if (!PlausibleOffHeader(path, &implausible)) {
    if (error) *error = path + ": " + implausible;
    return nullptr;
  }
  Assimp::Importer importer;
  auto* files = new RecordingIOSystem;  // the importer owns it
  importer.SetIOHandler(files);
  const aiScene* ai = importer.ReadFile(
      path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure);
  // Assimp joins vertices by the base mesh alone: two that share a place but part in a morph
  // target would become one. Scenes with targets are left to the weld, which keys the targets too.
  bool morphTargets = false;
  for (unsigned m = 0; ai && m < ai->mNumMeshes; ++m)
    morphTargets = morphTargets || ai->mMeshes[m]->mNumAnimMeshes > 0;
  if (ai && !morphTargets) ai = importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
  // A scene without meshes (only cameras, lights or a skeleton) is flagged incomplete by Assimp
  // but reads all the same; it exports an empty model.
  if (!ai || !ai->mRootNode) {
    if (error) {
      std::string reason = importer.GetErrorString();
      *error = path + ": " + (reason.empty() ? "the file holds no complete scene" : reason);
    }
    return nullptr;
  }
  AssimpSceneBuilder builder(ai, path, options);
  std::string reason;
  std::unique_ptr<Scene> result = builder.Build(&reason);
  if (!result && error) *error = path + ": " + reason;
  if (result) {
    for (const std::string& file : files->opened)
      if (!files->ComparePaths(file.c_str(), path.c_str())) result->inputFiles.push_back(file);
  }
  return result;
}

}  // namespace scene
