// The host's scene in memory: nodes with keyframed transforms, base objects, modifier stacks (a
// morph modifier that blends target shapes, a Skin modifier that deforms by linear blend
// skinning), lights, cameras and materials, all behind the host interfaces. Loaders build it; the
// plug-in sees it only as Interface and INode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/lights.h"
#include "host/materials.h"
#include "host/scene_interfaces.h"
#include "host/skin.h"
#include "host/worker_pool.h"
#include "scene/texture_files.h"

namespace scene {

class MeshSupply;
class Scene;
class SceneNode;

// ---- Controllers ------------------------------------------------------------------------

template <typename T>
struct Key {
  TimeValue time;
  T value;
};

// A node's transform controller: position, rotation and scale keys (linear, spherical and
// linear interpolation, held before the first and after the last key), or a matrix per tick
// time (held between samples). Its class id is settable so that scenes can carry the biped
// controller classes.
class TransformController : public Control {
 public:
  Class_ID ClassID() override { return classId; }
  // Parent-relative transform of the pivot at t.
  Matrix3 Evaluate(TimeValue t) const;
  bool IsAnimated() const;

  Class_ID classId{PRS_CONTROL_CLASS_ID, 0};
  Point3 position;
  Quat rotation;
  Point3 scale{1, 1, 1};
  std::vector<Key<Point3>> positionKeys;
  std::vector<Key<Quat>> rotationKeys;
  std::vector<Key<Point3>> scaleKeys;
  std::vector<Key<Matrix3>> matrixKeys;  // when not empty, replaces position, rotation, scale
};

// ---- Base objects -------------------------------------------------------------------------

// An editable triangle mesh (class 9, 0). Optional vertex keys animate the positions: at t the
// mesh takes the positions of the last key at or before t (linearly blended towards the next).
class MeshBase : public TriObject {
 public:
  Mesh& GetMesh() override { return Contents(); }
  // The mesh, put in place first when the scene builds it on demand.
  Mesh& Contents();
  Mesh mesh;
  // Set when the scene's mesh supply builds this mesh when it is asked for: its number there.
  MeshSupply* supply = nullptr;
  std::size_t supplied = 0;
  std::vector<Key<std::vector<Point3>>> vertexKeys;
  // The mesh at t: this object itself when there are no vertex keys, else a mesh the scene owns,
  // valid until this object is evaluated at another time.
  TriObject* EvaluateAt(TimeValue t, Scene& owner);

 private:
  MeshBase* evaluated = nullptr;  // scene-owned result of the last EvaluateAt with vertex keys
  TimeValue evaluatedAt = 0;
};

// The host's bone object: geometry that converts to a thin box mesh.
class BoneBase : public GeomObject {
 public:
  Class_ID ClassID() override { return BONE_OBJ_CLASSID; }
  int CanConvertToType(Class_ID type) override;
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  float length = 10, width = 2;
  std::unique_ptr<MeshBase> boxMesh;  // made at the first conversion
};

// Helpers (dummy, point): not geometry.
class HelperBase : public Object {
 public:
  SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
  Class_ID ClassID() override { return classId; }
  Class_ID classId{DUMMY_CLASS_ID, 0};
};

// The aim point of a camera or a light (class 0x1020, 0): geometry that converts to a mesh.
class TargetBase : public GeomObject {
 public:
  Class_ID ClassID() override { return Class_ID(TARGET_CLASS_ID, 0); }
  int CanConvertToType(Class_ID type) override;
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  std::unique_ptr<MeshBase> pointMesh;
};

// Geometry without a triangle form (a shape, a particle system...).
class OtherGeometry : public GeomObject {
 public:
  Class_ID ClassID() override { return classId; }
  Class_ID classId{0x10, 0};
};

// A light. Its colour may be animated by keys (linear).
class LightBase : public GenLight {
 public:
  Class_ID ClassID() override { return classId; }
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  Class_ID classId{0x1011, 0};  // omni
  int type = OMNI_LGT;
  bool on = true;
  Color color{1, 1, 1};
  float intensity = 1;
  std::vector<Key<Color>> colorKeys;
};

class CameraBase : public Object {
 public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x1001, 0); }
  float fov = 0.785398f;
};

// ---- Modifiers ----------------------------------------------------------------------------

class SceneModifier : public Modifier {
 public:
  const char* GetName() override { return name.c_str(); }
  // Changes the mesh of the pipeline at t for the node it is applied to; the base does nothing.
  virtual void ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) {
    (void)t;
    (void)node;
    (void)mesh;
  }
  std::string name;
};

// A named modifier of any class that changes nothing.
class GenericModifier : public SceneModifier {
 public:
  Class_ID ClassID() override { return classId; }
  Class_ID classId{0x12345, 0x6789};
};

// The Skin modifier: bones by node, weights per point (point v is vertex v), and the bind pose.
// It deforms the mesh at t by linear blend skinning: a point p of the skinned node's object space
// becomes sum_i w_i * (p * meshBindTM * Inverse(boneBindTM_i) * boneTM_i(t)), normalised by the sum
// of its weights, taken back into object space by Inverse(objectTM(t)); points without weight stay.
class SkinModifier : public SceneModifier, public ISkin, public ISkinContextData {
 public:
  SkinModifier() { name = "Skin"; }
  Class_ID ClassID() override { return SKIN_CLASSID; }
  void* GetInterface(ULONG id) override;
  void ReleaseInterface(ULONG id, void* i) override;
  void ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) override;

  // ISkin
  int GetNumBones() override { return static_cast<int>(bones.size()); }
  INode* GetBone(int idx) override;
  ISkinContextData* GetContextInterface(INode* node) override;
  int GetBoneInitTM(INode* node, Matrix3& tm, bool isObject = false) override;
  // ISkinContextData
  int GetNumPoints() override { return static_cast<int>(points.size()); }
  int GetNumAssignedBones(int pointIdx) override;
  int GetAssignedBone(int pointIdx, int boneIdx) override;
  float GetBoneWeight(int pointIdx, int boneIdx) override;

  struct Assignment {
    int bone;  // index into bones, may be negative (skipped by readers)
    float weight;
  };
  std::vector<SceneNode*> bones;
  std::vector<Matrix3> boneBindTMs;  // world TM of each bone at the bind pose
  Matrix3 meshBindTM;                // object TM of the skinned node at the bind pose
  std::vector<std::vector<Assignment>> points;
  SceneNode* skinnedNode = nullptr;  // the node whose context data this is
  int interfaceRefs = 0;             // GetInterface minus ReleaseInterface, for tests

 private:
  void groupPoints();
  // Points with the same assignments (a rigid part, a row of a painted falloff) get the same
  // blended matrix, so each distinct list is blended once a frame. The groups are made at the
  // first evaluation, when the points are fixed, by whichever thread evaluating frames side by
  // side gets there first.
  std::once_flag grouping;
  std::vector<std::uint32_t> groupOf;     // each point's group; empty when few points share
  std::vector<std::uint32_t> groupFirst;  // a point of each group
};

// The morph modifier: the mesh below it blended towards target shapes by weights keyed over time.
// At t vertex v becomes p_v + sum_k w_k(t) * offset_k[v], each offset a target's position minus the
// base mesh's; authored normals blend the same way and are made unit length again. Below a Skin
// modifier on the same stack it works first, so that the skin moves the blended shape.
class MorphModifier : public SceneModifier {
 public:
  MorphModifier() { name = "Morpher"; }
  Class_ID ClassID() override { return classId; }
  void ModifyMesh(TimeValue t, SceneNode& node, Mesh& mesh) override;
  // A target's weight at t: its keys blended linearly, or its static weight without keys.
  float WeightAt(std::size_t target, TimeValue t) const;

  struct Target {
    std::string name;
    std::vector<Point3> offsets;        // per vertex of the base mesh
    std::vector<Point3> normalOffsets;  // empty when the target leaves the normals alone
    float weight = 0;
    std::vector<Key<float>> weightKeys;
  };
  Class_ID classId{0x4D6F7270, 0x68657200};  // our scene's own class for morphs
  std::vector<Target> targets;
};

// A modifier stack: modifiers[0] is the top, applied last; objRef is the object below, itself
// possibly another derived object.
class DerivedObject : public IDerivedObject {
 public:
  int NumModifiers() override { return static_cast<int>(modifiers.size()); }
  Modifier* GetModifier(int index) override;
  Object* GetObjRef() override { return objRef; }
  int CanConvertToType(Class_ID type) override;
  Object* ConvertToType(TimeValue t, Class_ID type) override;
  std::vector<SceneModifier*> modifiers;
  Object* objRef = nullptr;
};

// ---- Materials ----------------------------------------------------------------------------

class BitmapTexture : public BitmapTex {
 public:
  TSTR& GetName() override { return name; }
  const char* GetMapName() override { return fileName.c_str(); }
  TSTR name;
  std::string fileName;
};

class OtherTexmap : public Texmap {
 public:
  Class_ID ClassID() override { return classId; }
  TSTR& GetName() override { return name; }
  Class_ID classId{0x0000ABCD, 0};  // e.g. a procedural checker
  TSTR name;
};

// The standard material (2, 0): map slots by id (ID_DI diffuse, ID_RL reflection, ...).
class StandardMaterial : public Mtl {
 public:
  Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
  TSTR& GetName() override { return name; }
  int NumSubTexmaps() override { return 12; }
  Texmap* GetSubTexmap(int i) override;
  TSTR name;
  std::map<int, Texmap*> maps;
};

// Multi/sub-object material (0x200, 0); slots may be empty.
class MultiMaterial : public Mtl {
 public:
  Class_ID ClassID() override { return Class_ID(MULTI_CLASS_ID, 0); }
  TSTR& GetName() override { return name; }
  int NumSubMtls() override { return static_cast<int>(slots.size()); }
  Mtl* GetSubMtl(int i) override;
  TSTR name;
  std::vector<Mtl*> slots;
};

// A material of another class (raytrace, shell...), without sub-materials.
class OtherMaterial : public Mtl {
 public:
  Class_ID ClassID() override { return classId; }
  TSTR& GetName() override { return name; }
  Class_ID classId{0x27190ff4, 0x329b106e};
  TSTR name;
};

// ---- Nodes --------------------------------------------------------------------------------

class SceneNode : public INode {
 public:
  const char* GetName() override { return name.c_str(); }
  int NumberOfChildren() override { return static_cast<int>(children.size()); }
  INode* GetChildNode(int i) override;
  INode* GetParentNode() override { return parent; }
  int IsRootNode() override { return parent == nullptr; }
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) override;
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) override;
  Matrix3 GetParentTM(TimeValue t) override;
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) override;
  Point3 GetObjOffsetPos() override { return offsetPos; }
  Quat GetObjOffsetRot() override { return offsetRot; }
  ScaleValue GetObjOffsetScale() override { return offsetScale; }
  Object* GetObjectRef() override { return object; }
  Control* GetTMController() override { return controller; }
  Mtl* GetMtl() override { return material; }
  void GetUserPropBuffer(TSTR& buf) override { buf = userProperties; }
  float GetVisibility(TimeValue t, Interval* valid = nullptr) override;
  int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) override;
  INode* GetTarget() override { return target; }
  int Selected() override { return selected ? 1 : 0; }

  // Parent-relative transform of the pivot at t (identity without controller).
  Matrix3 LocalTM(TimeValue t);
  // Waits for the evaluations made ahead (EvalWorldState) that are still under way.
  ~SceneNode() override;

  std::string name;
  SceneNode* parent = nullptr;
  std::vector<SceneNode*> children;
  Object* object = nullptr;  // base object or derived object; not owned (the scene owns it)
  TransformController* controller = nullptr;
  Point3 offsetPos;
  Quat offsetRot;
  ScaleValue offsetScale;
  std::vector<Key<float>> visibilityKeys;  // linear; visible (1) without keys
  bool hidden = false;
  bool selected = false;
  std::string userProperties;
  Mtl* material = nullptr;
  SceneNode* target = nullptr;

 private:
  friend class Scene;
  Scene* owner = nullptr;
  ObjectState evaluated;
  TimeValue evaluatedAt = 0;
  Object* evaluatedFrom = nullptr;          // the object reference the cached state was made from
  std::unique_ptr<MeshBase> evaluatedMesh;  // the pipeline's result when a modifier changed it
  // A node asked for frame after frame has its next frames evaluated ahead, on the workers.
  struct Ahead {
    TimeValue t;
    std::shared_ptr<Mesh> mesh;
    workers::Task task{nullptr};
  };
  std::vector<Ahead> ahead;  // in the order of their times
  TimeValue lastAsked = TIME_NegInfinity;
  // In a settled scene, the node's local and world transforms at each frame of the animation
  // range once computed, for every later ask (the bones of every skinned mesh, every frame):
  // a slot is filled by the first thread to claim it; one that finds it being filled computes
  // the same transform itself.
  struct KeptTM {
    std::atomic<std::uint8_t> state{0};  // 0 empty, 1 being filled, 2 filled
    Matrix3 tm;
  };
  struct KeptTMs {
    TimeValue start = 0, step = 0;
    std::size_t frames = 0;
    std::unique_ptr<KeptTM[]> local, world;
  };
  std::once_flag keptMade;
  KeptTMs kept;
  KeptTM* KeptSlot(std::unique_ptr<KeptTM[]> KeptTMs::*which, TimeValue t);
  template <typename Compute>
  Matrix3 Kept(std::unique_ptr<KeptTM[]> KeptTMs::*which, TimeValue t, const Compute& compute);
  void EvaluateAhead(TimeValue t, MeshBase* base, const std::vector<SceneModifier*>& stack);
  bool TakeAhead(TimeValue t, Mesh& mesh);
  void DropAhead();
};

// ---- The scene ----------------------------------------------------------------------------

// One animation of the scene's file: its name and its range in frames of the scene's rate.
struct Take {
  std::string name;
  int startFrame = 0;  // its first key's frame
  int endFrame = 0;
  int framesPerSecond = 30;  // the rate its frames count in
};

class Scene : public Interface, public LogSys {
 public:
  Scene();
  ~Scene() override;

  // Interface
  INode* GetRootNode() override { return root; }
  HWND GetMAXHWnd() override { return mainWindow; }
  Interval GetAnimRange() override { return animRange; }
  LogSys* Log() override { return this; }
  // LogSys: error entries are kept (and passed to the error sink) so the host can report them.
  void LogEntry(DWORD type, BOOL dialogue, const char* title, const char* format, ...) override;

  // Building.
  SceneNode* Root() { return root; }
  SceneNode* CreateNode(const std::string& name, SceneNode* parent = nullptr);  // under root by default
  // Moves a node under another parent, at the end of its children.
  void Reparent(SceneNode* node, SceneNode* newParent);
  template <typename T, typename... Args>
  T* Create(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    objects.push_back(std::move(owned));
    return raw;
  }
  TransformController* ControllerOf(SceneNode* node);     // creates a PRS controller when missing
  void SetAnimRangeFrames(int startFrame, int endFrame);  // in frames of the current rate
  void SetFrameRate(int framesPerSecond);  // ticks per frame = 4800 / fps; also SetTicksPerFrame
  int TicksPerFrame() const { return ticksPerFrame; }
  // Makes this scene's frame rate the host's (GetTicksPerFrame); loaders and tests call it.
  void Activate();
  SceneNode* FindNode(const std::string& name);  // first in pre-order, or null
  std::vector<SceneNode*> AllNodes();            // pre-order, root first

  Interval animRange{0, 0};
  // Set by a host that changes the scene no more (the command, once it has loaded it): nodes may
  // then evaluate frames ahead on the workers and keep the transforms they computed per frame.
  bool settled = false;
  // What the scene file says of itself, for the host's notes, reports and dependency files.
  int fileFrameRate = 0;                // the frames a second the file names; 0 when it names none
  int keyFrameRate = 0;                 // where it names none, the usual rate the take's keys fall on
  std::string take;                     // the take the animation range comes from (see takes)
  std::vector<std::string> inputFiles;  // the other files the loader read (buffers, libraries)
  HWND mainWindow = nullptr;
  std::vector<std::string> errors;    // SYSLOG_ERROR entries, in order
  std::vector<std::string> warnings;  // SYSLOG_WARN and SYSLOG_INFO entries
  // Every animation of the file, in its order; the one the scene was loaded with gave animRange.
  // Empty for a file without animations, and for a .kvscene, whose range is its own.
  std::vector<Take> takes;
  std::function<void(const std::string&)> errorSink;  // called for each error entry
  // The images embedded in the scene's file, as files that its bitmap maps name; they go with
  // the scene.
  EmbeddedImageFolder embeddedImages;
  // Builds the meshes that a loader left to be built when they are asked for; null when the
  // loader built them all.
  std::unique_ptr<MeshSupply> meshSupply;

 private:
  SceneNode* root = nullptr;
  std::vector<std::unique_ptr<SceneNode>> nodes;
  std::vector<std::unique_ptr<Animatable>> objects;
  int ticksPerFrame = 160;
};

}  // namespace scene
