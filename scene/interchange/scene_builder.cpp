// The host's scene from an interchange record (see scene_builder.h).
#include "scene/interchange/scene_builder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "host/worker_pool.h"
#include "scene/host_time.h"
#include "scene/interchange/file_transform.h"
#include "scene/interchange/host_meshes.h"
#include "scene/interchange/host_objects.h"
#include "scene/mesh_supply.h"
#include "scene/scene_loader.h"
#include "scene/texture_files.h"

namespace scene::interchange {
namespace {

namespace fs = std::filesystem;

// A node's metadata as the host's user-defined properties text: "key = value" lines. Files written
// by the host carry the whole text as one property, which is kept as it stands.
std::string userProperties(const std::vector<Property>& properties) {
  for (const Property& p : properties)
    if (p.key == "UDP3DSMAX" && !p.nested) return p.value;
  std::string text;
  for (const Property& p : properties) {
    if (p.nested) continue;
    if (!text.empty()) text += "\r\n";
    text += p.key + " = " + p.value;
  }
  return text;
}

// ---- Take rates and ranges ----

// The key times in seconds of a take timed by its keys, from the tracks that change over time: a
// track of one key holds one value (readers give a part of a transform without keys its rest
// value at time 0), so it names neither a rate nor a start. None for other takes.
std::vector<double> keySecondsOf(const Take& take) {
  std::vector<double> seconds;
  if (!take.timedByKeys) return seconds;
  auto add = [&](const auto& keys) {
    if (keys.size() < 2) return;
    for (const auto& key : keys) seconds.push_back(key.time / take.ticksPerSecond);
  };
  for (const NodeChannel& channel : take.channels)
    add(channel.positions), add(channel.rotations), add(channel.scales);
  for (const MorphChannel& channel : take.morphChannels) add(channel.keys);
  return seconds;
}

// How far off a frame a key may lie and still stand on it: a thousandth of a frame, more for
// late keys, whose times a file's 32-bit floats round more coarsely.
double frameTolerance(double frames) { return 1e-3 + 2.5e-7 * std::fabs(frames); }

// The usual rate the key times all fall on, for a file that names none: 30 where 30 fits, else
// the smallest that fits; 0 where none fits or nothing is keyed. Each divides 4800 ticks.
int keyFrameRate(const std::vector<double>& seconds) {
  if (seconds.empty()) return 0;
  for (int rate : {30, 24, 25, 48, 50, 60, 100, 120}) {
    bool fits = true;
    for (double t : seconds) {
      const double frames = t * rate;
      fits = fits && std::fabs(frames - std::round(frames)) <= frameTolerance(frames);
    }
    if (fits) return rate;
  }
  return 0;
}

// The frame of a take's first key, rounded down, at a rate; 0 for a take keyed from 0 or before.
double firstKeyFrameOf(const std::vector<double>& seconds, int framesPerSecond) {
  if (seconds.empty()) return 0;
  const double frames = *std::min_element(seconds.begin(), seconds.end()) * framesPerSecond;
  return std::max(0.0, std::floor(frames + frameTolerance(frames)));
}

// The frame that reaches a take's end, rounded up, at a rate; for a take timed by its keys a last
// key that a float's rounding put past a frame ends on that frame.
double lastFrameOf(const Take& take, int framesPerSecond) {
  const double frames = std::max(0.0, take.duration / take.ticksPerSecond) * framesPerSecond;
  return std::max(0.0, std::ceil(frames - (take.timedByKeys ? frameTolerance(frames) : 1e-6)));
}

// A mesh the scene's supply builds when it is first asked for: one the reader can read again, and
// that needs nothing of its vertices at load (no morph targets, no skin).
bool suppliedLater(const FileMesh& mesh) { return mesh.readLater && mesh.skin < 0 && mesh.targets.empty(); }

class SceneBuilder {
 public:
  SceneBuilder(const InterchangeScene& file, const LoadOptions& options) : file(file), options(options) {}

  std::unique_ptr<Scene> Build(std::string* error) {
    out = std::make_unique<Scene>();
    if (!ChooseTake(error)) return nullptr;
    CollectJoints();
    Matrix3 root = HostMatrix(file.nodes.front().transform);
    root.NoTrans();
    // The author's unit first, then the user's scale on top of it.
    basis = MakeBasis(root, file.axes, static_cast<float>(options.scale * file.unitScale));
    if (!BuildMaterials(error)) return nullptr;
    BuildTree();
    if (!BuildMeshes(error)) return nullptr;
    AttachMeshes();
    BuildSkins();
    BuildLightsAndCameras();
    if (meshCount == 0) out->warnings.push_back("the file holds no triangle mesh to export");
    return std::move(out);
  }

 private:
  // A mesh of the record on a host node: its place among the meshes of the file's node, which
  // morph channels name ("node*place"), and that node's name.
  struct Attachment {
    SceneNode* node;
    int mesh;
    std::size_t place;
    std::string owner;
  };

  struct PendingSkin {
    SceneNode* node;
    MeshBase* base;
    int skin;
    VertexWeights weights;  // by host vertex, with the skin's bone numbers
  };

  // ---- The take ----

  bool ChooseTake(std::string* error) {
    if (file.takes.empty()) {
      if (!options.take.empty())
        return *error = "no animation named \"" + options.take + "\" (the file has no animation)", false;
      out->SetFrameRate(options.framesPerSecond);
      out->SetAnimRangeFrames(0, 0);
      return true;
    }
    const Take* take = &file.takes[0];
    if (options.takeIndex >= 0) {
      if (options.takeIndex >= static_cast<int>(file.takes.size()))
        return *error = "no animation number " + std::to_string(options.takeIndex + 1) + " (the file has " +
                        std::to_string(file.takes.size()) + ")",
               false;
      take = &file.takes[options.takeIndex];
    } else if (!options.take.empty()) {
      take = nullptr;
      std::string names;
      for (std::size_t i = 0; i < file.takes.size(); ++i) {
        names += (i ? ", \"" : "\"") + file.takes[i].name + "\"";
        if (file.takes[i].name == options.take) take = &file.takes[i];
      }
      if (!take)
        return *error = "no animation named \"" + options.take + "\" (the file has " + names + ")", false;
    }
    out->take = take->name;
    ticksPerSecond = take->ticksPerSecond;
    out->fileFrameRate = take->framesPerSecond;
    const std::vector<double> keySeconds = keySecondsOf(*take);
    out->keyFrameRate = out->fileFrameRate > 0 ? 0 : keyFrameRate(keySeconds);
    const int framesPerSecond = TakeFrameRate(*take, keySeconds);
    out->SetFrameRate(framesPerSecond);
    // Each take as --take and --all-takes would sample it, at its own rate.
    for (const Take& each : file.takes) {
      const std::vector<double> seconds = &each == take ? keySeconds : keySecondsOf(each);
      const int rate = &each == take ? framesPerSecond : TakeFrameRate(each, seconds);
      out->takes.push_back(
          MakeTake(each.name, lastFrameOf(each, rate), rate, firstKeyFrameOf(seconds, rate)));
    }
    // The range and every key become host ticks, which reach kLongestSeconds either side of zero.
    const double seconds = std::max(0.0, take->duration) / ticksPerSecond;
    const double lastFrame = lastFrameOf(*take, framesPerSecond);
    if (!TicksOfSeconds(lastFrame / framesPerSecond))
      return *error = "animation \"" + take->name + "\" lasts " + SecondsBeyondTicks(seconds), false;
    // The range starts at the take's first key: a take keyed from its second frame on has no
    // frame before it.
    const double firstFrame = std::min(firstKeyFrameOf(keySeconds, framesPerSecond), lastFrame);
    out->SetAnimRangeFrames(static_cast<int>(firstFrame), static_cast<int>(lastFrame));
    for (const NodeChannel& channel : take->channels) {
      if (!KeysFitTicks(*take, channel, error)) return false;
      channels[channel.node] = &channel;
    }
    for (const MorphChannel& channel : take->morphChannels) {
      if (!KeysFitTicks(*take, "morph weights of \"" + channel.name + "\"", "weight", channel.keys, error))
        return false;
      morphChannels[channel.name] = &channel;
    }
    return true;
  }

  // The rate a take is sampled at: --fps, else the file's own where it names one that divides
  // 4800 ticks, else the one its keys fall on, else the default (30).
  int TakeFrameRate(const Take& take, const std::vector<double>& keySeconds) const {
    if (options.framesPerSecondGiven) return options.framesPerSecond;
    if (take.framesPerSecond > 0 && TIME_TICKSPERSEC % take.framesPerSecond == 0) return take.framesPerSecond;
    const int keyed = keyFrameRate(keySeconds);
    return keyed > 0 ? keyed : options.framesPerSecond;
  }

  // Every key at a time the host's ticks reach; else the error names the first that is not.
  template <typename T>
  bool KeysFitTicks(const Take& take, const std::string& what, const char* kind,
                    const std::vector<FileKey<T>>& keys, std::string* error) const {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (TicksOfSeconds(keys[k].time / ticksPerSecond)) continue;
      *error = "animation \"" + take.name + "\", " + what + ": " + kind + " key " + std::to_string(k) +
               " at " + SecondsBeyondTicks(keys[k].time / ticksPerSecond);
      return false;
    }
    return true;
  }

  bool KeysFitTicks(const Take& take, const NodeChannel& channel, std::string* error) const {
    const std::string what = "node \"" + channel.node + "\"";
    return KeysFitTicks(take, what, "position", channel.positions, error) &&
           KeysFitTicks(take, what, "rotation", channel.rotations, error) &&
           KeysFitTicks(take, what, "scaling", channel.scales, error);
  }

  // Only for key times KeysFitTicks has let through.
  TimeValue HostTime(double keyTime) const { return TicksOfSeconds(keyTime / ticksPerSecond).value_or(0); }

  void CollectJoints() {
    for (const FileMesh& mesh : file.meshes)
      if (mesh.skin >= 0)
        for (const std::string& bone : file.skins[mesh.skin].bones) joints.insert(bone);
    if (file.skeletonOnly)
      for (const auto& [name, channel] : channels) joints.insert(name);
  }

  // ---- Materials ----

  // False with error set when an embedded image cannot be written: the scene would lose it.
  bool BuildMaterials(std::string* error) {
    for (std::size_t i = 0; i < file.materials.size(); ++i) {
      const Material& source = file.materials[i];
      auto* material = out->Create<StandardMaterial>();
      material->name = source.name.empty() ? "Material #" + std::to_string(i + 1) : source.name;
      if (Texmap* diffuse = TextureOf(source.diffuse, material->name)) material->maps[ID_DI] = diffuse;
      if (Texmap* reflection = TextureOf(source.reflection, material->name))
        material->maps[ID_RL] = reflection;
      if (!imageError.empty()) return *error = imageError, false;
      materials.push_back(material);
    }
    return true;
  }

  Texmap* TextureOf(int image, const std::string& materialName) {
    if (image < 0) return nullptr;
    const std::string path = ImageFile(image, materialName);
    if (path.empty()) return nullptr;
    auto* map = out->Create<BitmapTexture>();
    map->name = fs::path(path).filename().string();
    map->fileName = path;
    return map;
  }

  // The file behind an image: an embedded one written once into the scene's folder of embedded
  // images, named after the image or else after the scene and the first material that uses it;
  // an image file looked for from the scene's folder. "" when an embedded one cannot be written.
  std::string ImageFile(int index, const std::string& materialName) {
    const Image& image = file.images[index];
    if (!image.embedded) return ResolveTexturePath(file.folder, image.file);
    auto written = imageFiles.find(index);
    if (written != imageFiles.end()) return written->second;
    const std::string title =
        EmbeddedImageTitle(image.name, fs::path(file.path).stem().string(), materialName);
    std::string reason;
    std::string path =
        out->embeddedImages.Write(image.bytes.data(), image.bytes.size(), title, image.extension, &reason);
    if (path.empty()) imageError = "material " + materialName + ": " + reason;
    return imageFiles[index] = path;
  }

  // ---- Nodes ----

  // The record's nodes come parents first; a node with one mesh holds it, a node with several gets
  // one child node per mesh (a model file mesh has one material), as the host's importers do.
  void BuildTree() {
    hostNodes.resize(file.nodes.size());
    for (std::size_t i = 0; i < file.nodes.size(); ++i) {
      const Node& source = file.nodes[i];
      SceneNode* parent = source.parent >= 0 ? hostNodes[source.parent] : out->Root();
      SceneNode* node = out->CreateNode(source.name.empty() ? "Node" : source.name, parent);
      hostNodes[i] = node;
      nodesByName.emplace(node->name, node);
      SetTransform(node, source, i == 0);
      node->userProperties = userProperties(source.properties);
      if (source.meshes.size() == 1) {
        attachments.push_back({node, source.meshes[0], 0, node->name});
      } else {
        const std::vector<std::string> names = PartNames(node->name, source.meshes);
        for (std::size_t place = 0; place < source.meshes.size(); ++place)
          attachments.push_back(
              {out->CreateNode(names[place], node), source.meshes[place], place, node->name});
      }
      if (source.meshes.empty() && joints.count(node->name)) node->object = out->Create<BoneBase>();
    }
  }

  // The parts of a node with several meshes, one a material as readers cut a mesh of several:
  // each named after the node and its material, so that the name says which part it is, the same
  // from every reader; after the mesh, or its place, where materials do not tell them apart.
  std::vector<std::string> PartNames(const std::string& owner, const std::vector<int>& meshes) const {
    auto label = [&](std::size_t place, bool byMaterial) {
      const FileMesh& mesh = file.meshes[meshes[place]];
      if (byMaterial && mesh.material >= 0 && !file.materials[mesh.material].name.empty())
        return file.materials[mesh.material].name;
      return mesh.name.empty() ? std::to_string(place) : mesh.name;
    };
    std::vector<std::string> names;
    std::set<std::string> seen;
    bool distinct = true;
    for (std::size_t place = 0; place < meshes.size(); ++place)
      distinct = seen.insert(label(place, true)).second && distinct;
    for (std::size_t place = 0; place < meshes.size(); ++place)
      names.push_back(owner + "_" + label(place, distinct));
    return names;
  }

  void SetTransform(SceneNode* node, const Node& source, bool isRoot) {
    TransformController* controller = out->ControllerOf(node);
    auto found = channels.find(source.name);
    const NodeChannel* channel = found == channels.end() ? nullptr : found->second;
    if (isRoot) {
      SetRootTransform(controller, source, channel);
      return;
    }
    if (!channel) {
      // A static node keeps its whole matrix, shear included.
      controller->matrixKeys.push_back({0, basis.Transform(HostMatrix(source.transform))});
      return;
    }
    const TransformParts parts = Decompose(source.transform);
    controller->position = basis.Point(HostPoint(parts.position));
    controller->rotation = basis.Rotation(HostQuat(parts.rotation));
    controller->scale = basis.Scale(HostPoint(parts.scale));
    for (const FileKey<Vector3>& key : channel->positions)
      controller->positionKeys.push_back({HostTime(key.time), basis.Point(HostPoint(key.value))});
    for (const FileKey<Quaternion>& key : channel->rotations)
      controller->rotationKeys.push_back({HostTime(key.time), basis.Rotation(HostQuat(key.value))});
    for (const FileKey<Vector3>& key : channel->scales)
      controller->scaleKeys.push_back({HostTime(key.time), basis.Scale(HostPoint(key.value))});
  }

  // The root's rest rotation and scale are in the basis; its node keeps its translation, in the
  // file's axes, and when it is animated its motion away from the rest pose.
  void SetRootTransform(TransformController* controller, const Node& source, const NodeChannel* channel) {
    const TransformParts rest = Decompose(source.transform);
    const RootMotion motion{basis, HostQuat(rest.rotation), HostPoint(rest.scale)};
    controller->position = motion.Position(HostPoint(rest.position));
    if (!channel) return;
    for (const FileKey<Vector3>& key : channel->positions)
      controller->positionKeys.push_back({HostTime(key.time), motion.Position(HostPoint(key.value))});
    for (const FileKey<Quaternion>& key : channel->rotations)
      controller->rotationKeys.push_back({HostTime(key.time), motion.Rotation(HostQuat(key.value))});
    for (const FileKey<Vector3>& key : channel->scales)
      controller->scaleKeys.push_back({HostTime(key.time), motion.Scale(HostPoint(key.value))});
  }

  // ---- Meshes ----

  // Every mesh the nodes use is built once, side by side on the workers, but for those the scene
  // builds when they are asked for; a mesh its reader refuses refuses the file, the first in the
  // nodes' order naming the reason.
  bool BuildMeshes(std::string* error) {
    std::vector<int> keys;
    for (const Attachment& attachment : attachments) {
      const FileMesh& mesh = file.meshes[attachment.mesh];
      if (!mesh.triangles || suppliedLater(mesh)) continue;
      if (uses[attachment.mesh]++ == 0) keys.push_back(attachment.mesh);
    }
    std::vector<std::unique_ptr<HostMesh>> built(keys.size());
    std::vector<std::string> reasons(keys.size());
    std::vector<char> failed(keys.size(), 0);
    workers::ForEach(keys.size(), [&](std::size_t i) {
      built[i] = std::make_unique<HostMesh>();
      failed[i] = !BuildHostMesh(file.meshes[keys[i]], basis, *built[i], &reasons[i]);
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (failed[i]) return *error = reasons[i], false;
    for (std::size_t i = 0; i < keys.size(); ++i) builtMeshes.emplace(keys[i], std::move(built[i]));
    return true;
  }

  void AttachMeshes() {
    for (const Attachment& attachment : attachments) {
      const FileMesh& mesh = file.meshes[attachment.mesh];
      if (!mesh.triangles) continue;  // points and lines are left out
      HostMesh* built = suppliedLater(mesh) ? nullptr : builtMeshes.at(attachment.mesh).get();
      if (built && !built->built) continue;
      SceneNode* node = attachment.node;
      auto* base = out->Create<MeshBase>();
      VertexWeights hostWeights;
      if (!built) {
        Supply(base, mesh);
      } else if (--uses[attachment.mesh] == 0) {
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
      if (built) AttachMorph(*node, *base, mesh, *built, attachment);
      if (mesh.material >= 0) node->material = materials[mesh.material];
      if (mesh.skin >= 0 && !file.skins[mesh.skin].bones.empty())
        pendingSkins.push_back({node, base, mesh.skin, std::move(hostWeights)});
    }
  }

  // A node's mesh left to the scene's supply, in the order the nodes are met; each node has its own.
  void Supply(MeshBase* base, const FileMesh& mesh) {
    if (!out->meshSupply) out->meshSupply = std::make_unique<MeshSupply>();
    base->supply = out->meshSupply.get();
    base->supplied = base->supply->Add(
        &base->mesh, [mesh, basis = basis](Mesh& into) { BuildSuppliedMesh(mesh, basis, into); });
  }

  // The mesh's morph targets as a morph modifier, named and weighted as the file says, with the
  // take's weight keys: those of the mesh's node ("node*place" first, then the node), else those
  // of the mesh's own name. A target that no key names keeps its own weight.
  void AttachMorph(SceneNode& node, MeshBase& base, const FileMesh& mesh, const HostMesh& built,
                   const Attachment& attachment) {
    std::vector<std::string> names;
    std::vector<float> weights;
    for (const MorphTarget& target : mesh.targets)
      names.push_back(target.name), weights.push_back(target.weight);
    MorphModifier* morph =
        AttachMorphModifier(*out, &node, &base, built.shapes, built.fileVertices, names, weights);
    if (!morph) return;
    const MorphChannel* channel = nullptr;
    for (const std::string& name :
         {attachment.owner + "*" + std::to_string(attachment.place), attachment.owner, mesh.name}) {
      auto found = morphChannels.find(name);
      if (found != morphChannels.end()) {
        channel = found->second;
        break;
      }
    }
    if (!channel) return;
    for (const FileKey<std::vector<TargetWeight>>& key : channel->keys) {
      const TimeValue t = HostTime(key.time);
      for (const TargetWeight& weight : key.value) {
        auto target = std::find_if(mesh.targets.begin(), mesh.targets.end(),
                                   [&](const MorphTarget& each) { return each.number == weight.target; });
        if (target == mesh.targets.end()) continue;
        std::vector<Key<float>>& keys = morph->targets[target - mesh.targets.begin()].weightKeys;
        if (keys.empty() || keys.back().time < t)
          keys.push_back({t, weight.weight});
        else if (keys.back().time == t)
          keys.back().value = weight.weight;  // keys out of order are left out: the track must rise
      }
    }
  }

  // ---- Skins, lights and cameras ----

  // Skin modifiers once every node exists (bones may come after the meshes they move).
  void BuildSkins() {
    for (PendingSkin& pending : pendingSkins) {
      const Skin& skin = file.skins[pending.skin];
      std::vector<SceneNode*> boneNodes(skin.bones.size(), nullptr);
      std::vector<Matrix3> boneOffsets(skin.bones.size());
      for (std::size_t b = 0; b < skin.bones.size(); ++b) {
        auto found = nodesByName.find(skin.bones[b]);
        if (found == nodesByName.end()) continue;
        boneNodes[b] = found->second;
        boneOffsets[b] = basis.Transform(HostMatrix(skin.offsets[b]));
      }
      AttachSkinModifier(*out, pending.node, pending.base, boneNodes, boneOffsets, pending.weights);
    }
  }

  void BuildLightsAndCameras() {
    for (const Light& light : file.lights) {
      auto found = nodesByName.find(light.node);
      if (found == nodesByName.end()) continue;
      static const int kTypes[] = {OMNI_LGT, DIRECT_LGT, SPOT_LGT, AMBIENT_LGT};
      AttachLight(*out, found->second, kTypes[light.type], Color(light.color.x, light.color.y, light.color.z),
                  basis.Point(HostPoint(light.position)), basis.Direction(HostPoint(light.direction)));
    }
    for (const Camera& source : file.cameras) {
      auto found = nodesByName.find(source.node);
      if (found == nodesByName.end() || found->second->object) continue;
      auto* camera = out->Create<CameraBase>();
      camera->fov = source.fov;
      found->second->object = camera;
    }
  }

  const InterchangeScene& file;
  const LoadOptions& options;
  Basis basis;
  std::unique_ptr<Scene> out;
  double ticksPerSecond = 1;
  std::unordered_map<std::string, const NodeChannel*> channels;        // by node name
  std::unordered_map<std::string, const MorphChannel*> morphChannels;  // by node or mesh name
  std::unordered_set<std::string> joints;
  std::vector<StandardMaterial*> materials;
  std::unordered_map<int, std::string> imageFiles;  // embedded images written, by image
  std::string imageError;                           // the first embedded image that could not be written
  std::vector<SceneNode*> hostNodes;                // by record node
  std::unordered_map<std::string, SceneNode*> nodesByName;  // first node of each name
  std::vector<Attachment> attachments;                      // in the order a walk of the scene meets them
  std::map<int, std::size_t> uses;  // nodes that use each mesh built at load and have not yet taken it
  std::map<int, std::unique_ptr<HostMesh>> builtMeshes;
  std::vector<PendingSkin> pendingSkins;
  int meshCount = 0;
};

}  // namespace

std::unique_ptr<Scene> BuildScene(const InterchangeScene& file, const LoadOptions& options,
                                  std::string* error) {
  std::string reason;
  if (file.nodes.empty()) {
    if (error) *error = "the file holds no node";
    return nullptr;
  }
  SceneBuilder builder(file, options);
  std::unique_ptr<Scene> scene = builder.Build(&reason);
  if (!scene && error) *error = reason;
  return scene;
}

}  // namespace scene::interchange
