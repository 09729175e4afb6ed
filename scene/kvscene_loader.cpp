// ".kvscene": our own JSON description of a host scene (docs/kvscene.md). It can state everything
// the in-memory scene holds, so that tests, examples and users can build any case the exporter has
// to meet without the host. Every value is checked as it is read; the first fault ends the load
// with one line that names the place by JSON pointer. Unknown keys are faults too, so that a typo
// never passes silently. The checks of plain JSON values live in scene/checked_json.h; this file
// builds the scene from what they hand back.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "scene/checked_json.h"
#include "scene/scene_loader.h"
#include "scene/texture_files.h"

namespace scene {
namespace {

namespace fs = std::filesystem;
using namespace checked;

// Multiplying by this turns degrees into radians: 90 becomes about 1.5708. Euler angles, axis
// angles and a camera's field of view are given in degrees and converted once, as they are read.
constexpr float kDegrees = 3.14159265358979323846f / 180.0f;

// ---- Values of the scene ------------------------------------------------------------------

Point3 readVector(const Value& v) {
  Array(v, 3);
  return Point3(Float(v.Item(0)), Float(v.Item(1)), Float(v.Item(2)));
}

// A texture vertex: [u, v] or [u, v, w].
Point3 readTextureVertex(const Value& v) {
  // The length is left open here because two sizes are allowed; it must be checked before the
  // items are read. A missing w becomes 0, so [0.5, 1] reads as (0.5, 1, 0).
  Array(v);
  if (v.Size() != 2 && v.Size() != 3)
    Fail(v.at, "expected [u, v] or [u, v, w], found an array of " + std::to_string(v.Size()) + " values");
  return Point3(Float(v.Item(0)), Float(v.Item(1)), v.Size() == 3 ? Float(v.Item(2)) : 0.0f);
}

// A scale: three factors, or one number for all three axes.
Point3 readScale(const Value& v) {
  // A single number s stands for [s, s, s], so 2 scales by (2, 2, 2). Anything else has to be an
  // array of exactly three numbers.
  if (v->is_number()) {
    float s = Float(v);
    return Point3(s, s, s);
  }
  return readVector(v);
}

// A rotation: a quaternion [x, y, z, w], {"euler": [x, y, z]} in degrees (X first, then Y, then
// Z), or {"axis": [x, y, z], "angle": degrees}.
Quat readRotation(const Value& v) {
  if (v->is_array()) {
    Array(v, 4);
    Quat q(Float(v.Item(0)), Float(v.Item(1)), Float(v.Item(2)), Float(v.Item(3)));
    // A zero quaternion has no length to divide by, so it is refused before normalizing. Any other
    // length is accepted: [0, 0, 0, 2] becomes [0, 0, 0, 1].
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) Fail(v.at, "a rotation quaternion cannot be zero");
    return q.Normalized();
  }
  if (!v->is_object()) Fail(v.at, "expected a quaternion [x, y, z, w] or an object, found " + Describe(*v));
  Fields f(v, {"euler", "axis", "angle"});
  // The Euler form is tried first and excludes both other keys, even "angle" alone. Without
  // "euler", both "axis" and "angle" are required, so an empty object faults on the missing axis.
  if (std::optional<Value> euler = f.Find("euler")) {
    if (f.Has("axis") || f.Has("angle")) Fail(f.At(), "give either \"euler\" or \"axis\" with \"angle\"");
    Point3 e = readVector(*euler);
    return Quat::FromEuler(e.x * kDegrees, e.y * kDegrees, e.z * kDegrees);
  }
  Value axisValue = f.Need("axis");
  Point3 axis = readVector(axisValue);
  // Only an axis of length zero is refused, since it gives no direction. Other axes need not be
  // unit vectors, because they are normalized before use.
  if (axis.LengthSquared() == 0) Fail(axisValue.at, "a rotation axis cannot be zero");
  return Quat::FromAxisAngle(axis.Normalize(), Float(f.Need("angle")) * kDegrees);
}

// Four rows of three: the X, Y and Z axes, then the translation (points are row vectors).
Matrix3 readMatrix(const Value& v) {
  // Both dimensions are checked: four rows here, then three numbers in each row by readVector. A
  // flat array of twelve numbers is therefore a fault.
  Array(v, 4);
  return Matrix3(readVector(v.Item(0)), readVector(v.Item(1)), readVector(v.Item(2)), readVector(v.Item(3)));
}

// One 32-bit half of a class id. A string needs the prefix 0x or 0X and one to eight hexadecimal
// digits; a plain number has to lie in the same 32-bit range. "0x9154" and 37204 give the same
// part, while the string "9154" is refused.
unsigned long readClassPart(const Value& v) {
  if (v->is_string()) {
    std::string s = Text(v);
    // The limit of ten characters, prefix included, keeps the value within 32 bits, so std::stoul
    // below cannot overflow. The digits are tested as unsigned char because std::isxdigit is
    // undefined for negative values.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s.size() <= 10 &&
               std::all_of(s.begin() + 2, s.end(), [](unsigned char c) { return std::isxdigit(c); });
    if (!hex) Fail(v.at, "expected a hexadecimal class id part like \"0x9154\", found " + Quoted(s));
    return std::stoul(s.substr(2), nullptr, 16);
  }
  return static_cast<unsigned long>(Integer(v, 0, 0xFFFFFFFFll));
}

// A class id: [a, b], or a only (b is 0); each part a number or a hexadecimal string.
Class_ID readClassId(const Value& v) {
  // The array form takes exactly two parts. A class id with one part is written without brackets,
  // so [5] is a fault and 5 means (5, 0).
  if (v->is_array()) {
    Array(v, 2);
    return Class_ID(readClassPart(v.Item(0)), readClassPart(v.Item(1)));
  }
  if (!v->is_string() && !v->is_number()) Fail(v.at, "expected a class id, found " + Describe(*v));
  return Class_ID(readClassPart(v), 0);
}

// A properties text: one string, or lines joined with the host's line breaks.
std::string readProperties(const Value& v) {
  if (v->is_string()) return Text(v);
  Array(v);
  std::string text;
  // The break goes before every line except the first, so ["a", "b"] becomes a, CR LF, b with no
  // break at the end. An empty array gives an empty text.
  for (std::size_t i = 0; i < v.Size(); ++i) text += (i ? "\r\n" : "") + Text(v.Item(i));
  return text;
}

// ---- The builder --------------------------------------------------------------------------

class KvSceneBuilder {
 public:
  explicit KvSceneBuilder(std::string base) : baseDirectory(std::move(base)) {}

  // Builds in passes because references go by name and may point forward. Materials are declared
  // and the whole node tree is created first; only then are materials and nodes filled, when every
  // name is known. The cycle check follows both, since filling either can add material edges. The
  // pending lists keep Values that point into the document, so it has to outlive this call.
  std::unique_ptr<Scene> Build(const json& document) {
    out = std::make_unique<Scene>();
    Value root{&document, JsonPointer()};
    Fields f(root, {"version", "frameRate", "animationRange", "materials", "nodes"});
    // The version may be left out; if it is given, it has to be 1.
    if (std::optional<Value> version = f.Find("version"))
      if (Int(*version, 0) != 1) Fail(version->at, "only version 1 of the format is known");
    int fps = 30;
    if (std::optional<Value> rate = f.Find("frameRate")) {
      fps = Int(*rate, 1, TIME_TICKSPERSEC);
      // A frame has to be a whole number of ticks, or frame times would be rounded. With 4800
      // ticks a second, 24 frames a second gives 200 ticks a frame, while 29 does not divide
      // evenly and is refused.
      if (TIME_TICKSPERSEC % fps != 0)
        Fail(rate->at, "the frame rate must divide " + std::to_string(TIME_TICKSPERSEC) + " ticks a second");
    }
    out->SetFrameRate(fps);
    out->fileFrameRate = fps;  // the format's own 30 when the file names none
    // This has to be set before the animation range or any key is read, because Frame and Keys
    // both convert with it.
    ticksPerFrame = TIME_TICKSPERSEC / fps;
    if (std::optional<Value> range = f.Find("animationRange")) {
      Array(*range, 2);
      int start = Frame(range->Item(0)), end = Frame(range->Item(1));
      // Equal ends are allowed and give a range of a single frame.
      if (start > end) Fail(range->at, "the animation range ends before it starts");
      out->SetAnimRangeFrames(start, end);
    }

    if (std::optional<Value> materials = f.Find("materials")) DeclareMaterials(*materials);
    if (std::optional<Value> nodes = f.Find("nodes")) {
      Array(*nodes);
      // Each top-level node starts a tree of its own with no parent. This pass reads names and
      // children only, and leaves every other value of a node to FillNode.
      for (std::size_t i = 0; i < nodes->Size(); ++i) CreateNodes(nodes->Item(i), nullptr);
    }
    // Filling resolves sub-material names, so it runs after the whole list is declared. A
    // multi-material may therefore name one that comes later in the list.
    for (const auto& [material, value] : namedMaterials) FillMaterial(material, value);
    for (const PendingNode& pendingNode : pendingNodes) FillNode(pendingNode.node, pendingNode.value);
    CheckMaterialCycles();
    // Bind poses come last: they read world transforms, which need every node's controller.
    for (const PendingSkin& pendingSkin : pendingSkins) FillBindPose(pendingSkin);
    // The scene is activated only when complete. The move then leaves the builder without a scene,
    // so each call of Build starts by making a new one.
    out->Activate();
    return std::move(out);
  }

 private:
  struct PendingNode {
    SceneNode* node;
    Value value;
  };
  struct PendingSkin {
    SkinModifier* skin;
    std::optional<Value> bindPose;
  };

  // ---- Time ----

  int Frame(const Value& v) {
    // Any frame the host's tick count can hold.
    return Int(v, TIME_NegInfinity / ticksPerFrame, TIME_PosInfinity / ticksPerFrame);
  }

  // Keys {"frame": f, "value": ...} in rising frame order.
  template <typename T, typename Read>
  std::vector<Key<T>> Keys(const Value& v, Read read) {
    // Reads a track of any value type; the caller's reader turns each "value" into a T, with its
    // own checks. An empty array gives an empty track.
    Array(v);
    std::vector<Key<T>> keys;
    for (std::size_t i = 0; i < v.Size(); ++i) {
      Value item = v.Item(i);
      Fields f(item, {"frame", "value"});
      Value frameValue = f.Need("frame");
      int frame = Frame(frameValue);
      // The product fits a TimeValue because Frame has limited the frame to the tick range divided
      // by ticksPerFrame. At 160 ticks a frame, frame 10 becomes 1600.
      TimeValue t = frame * ticksPerFrame;
      // Times must rise strictly, as SampleKeys and HeldKey search the keys by bisection. Frames
      // 0, 10, 10 fault at the third key. The division in the message is exact, since each stored
      // time is a multiple of ticksPerFrame.
      if (!keys.empty() && t <= keys.back().time)
        Fail(frameValue.at, "key frames must rise (frame " + std::to_string(frame) + " follows frame " +
                                std::to_string(keys.back().time / ticksPerFrame) + ")");
      keys.push_back({t, read(f.Need("value"))});
    }
    return keys;
  }

  // ---- Names ----

  SceneNode* NodeNamed(const Value& v) {
    // Names may repeat among nodes; only a reference to a repeated name is a fault, as it would be
    // ambiguous. Call this only after CreateNodes has run for the whole tree, or later nodes would
    // seem not to exist.
    std::string name = Text(v);
    auto found = nodesByName.find(name);
    if (found == nodesByName.end()) Fail(v.at, "no node is named " + Quoted(name));
    if (found->second.size() > 1)
      Fail(v.at, std::to_string(found->second.size()) + " nodes are named " + Quoted(name) +
                     "; a reference needs a unique name");
    return found->second.front();
  }

  // Looks up the materials of the top-level "materials" list only. As with nodes, duplicates are
  // accepted until something refers to them by name.
  Mtl* MaterialNamed(const Value& v) {
    std::string name = Text(v);
    auto found = materialsByName.find(name);
    if (found == materialsByName.end()) Fail(v.at, "no material is named " + Quoted(name));
    if (found->second.size() > 1)
      Fail(v.at, std::to_string(found->second.size()) + " materials are named " + Quoted(name) +
                     "; a reference needs a unique name");
    return found->second.front();
  }

  // ---- Nodes ----

  inline static const std::vector<std::string_view> kNodeKeys = {
      "name",       "children", "transform", "objectOffset", "visibility", "hidden",        "selected",
      "properties", "material", "target",    "object",       "modifiers",  "modifierStacks"};

  // Makes a node, registers it, then makes its children, so a parent is always created and queued
  // before its descendants. Depth counts from 1 at the top level; the limit bounds this recursion,
  // which would otherwise go as deep as the document does.
  void CreateNodes(const Value& v, SceneNode* parent, int depth = 1) {
    if (depth > kMaxDepth) Fail(v.at, "nodes nest deeper than " + std::to_string(kMaxDepth) + " levels");
    Fields f(v, kNodeKeys);
    SceneNode* node = out->CreateNode(Text(f.Need("name")), parent);
    nodesByName[node->name].push_back(node);
    // The Value is kept along with the node so that FillNode can read the remaining keys once all
    // nodes exist.
    pendingNodes.push_back({node, v});
    if (std::optional<Value> children = f.Find("children")) {
      Array(*children);
      for (std::size_t i = 0; i < children->Size(); ++i) CreateNodes(children->Item(i), node, depth + 1);
    }
  }

  // The second pass over a node. Values that are absent leave what the node was created with. The
  // order matters only around the object: it has to exist before modifiers are stacked on it, and
  // a morph reads its mesh.
  void FillNode(SceneNode* node, const Value& v) {
    Fields f(v, kNodeKeys);
    // The host gives every node a transform controller; the exporter asks for its class.
    TransformController* controller = out->ControllerOf(node);
    if (std::optional<Value> transform = f.Find("transform")) FillTransform(controller, *transform);
    if (std::optional<Value> offset = f.Find("objectOffset")) FillObjectOffset(node, *offset);
    if (std::optional<Value> visibility = f.Find("visibility")) {
      // A constant visibility becomes one key at time 0. Since the end values of a track hold
      // outside its keys, that one key applies at every time.
      if (visibility->j->is_number())
        node->visibilityKeys = {{0, Float(*visibility)}};
      else
        node->visibilityKeys = Keys<float>(*visibility, [](const Value& k) { return Float(k); });
    }
    if (std::optional<Value> hidden = f.Find("hidden")) node->hidden = Flag(*hidden);
    if (std::optional<Value> selected = f.Find("selected")) node->selected = Flag(*selected);
    if (std::optional<Value> properties = f.Find("properties"))
      node->userProperties = readProperties(*properties);
    // A material written in place is created and filled right here, while a name only yields a
    // pointer to one declared earlier.
    if (std::optional<Value> material = f.Find("material")) node->material = MaterialReference(*material);
    // The target can be any node in the scene, also one further down the file, because the whole
    // tree exists by now.
    if (std::optional<Value> target = f.Find("target")) node->target = NodeNamed(*target);

    std::optional<Value> object = f.Find("object");
    if (object) node->object = CreateObject(*object);
    std::optional<Value> modifiers = f.Find("modifiers"), stacks = f.Find("modifierStacks");
    if (modifiers && stacks) Fail(f.At(), "give either \"modifiers\" or \"modifierStacks\"");
    // This test looks for the key, not for its contents, so even an empty "modifiers" array
    // without an object is a fault.
    if ((modifiers || stacks) && !object) Fail(f.At(), "modifiers need an \"object\" to work on");
    if (modifiers) {
      node->object = CreateStack(node, *modifiers, node->object);
    } else if (stacks) {
      // The first stack is the node's own; each one works on the result of the next.
      Array(*stacks);
      // Runs from the last stack to the first, wrapping the result each time. With stacks [A, B],
      // B wraps the object and A then wraps B, so node->object ends as A. Testing before the
      // decrement keeps the unsigned index from wrapping below zero; an empty array leaves the
      // object bare.
      for (std::size_t i = stacks->Size(); i-- > 0;)
        node->object = CreateStack(node, stacks->Item(i), node->object);
    }
  }

  void FillTransform(TransformController* controller, const Value& v) {
    Fields f(v, {"classId", "position", "rotation", "scale", "positionKeys", "rotationKeys", "scaleKeys",
                 "matrices"});
    if (std::optional<Value> classId = f.Find("classId")) controller->classId = readClassId(*classId);
    // All conflicts are checked before any value is stored. "position" with "positionKeys" is a
    // fault, but "position" with "rotationKeys" is fine, since each part chooses its own form.
    for (const char* part : {"position", "rotation", "scale"}) {
      std::string keys = std::string(part) + "Keys";
      if (f.Has(part) && f.Has(keys)) Fail(f.At(), "give either " + Quoted(part) + " or " + Quoted(keys));
      if (f.Has("matrices") && (f.Has(part) || f.Has(keys)))
        Fail(f.At(), "a \"matrices\" track replaces position, rotation and scale; give one or the other");
    }
    if (std::optional<Value> position = f.Find("position")) controller->position = readVector(*position);
    if (std::optional<Value> rotation = f.Find("rotation")) controller->rotation = readRotation(*rotation);
    if (std::optional<Value> scale = f.Find("scale")) controller->scale = readScale(*scale);
    // Keys reuse the readers of the fixed values, so a rotation key may be a quaternion, Euler
    // angles or an axis with an angle, and a scale key may be one number.
    if (std::optional<Value> keys = f.Find("positionKeys"))
      controller->positionKeys = Keys<Point3>(*keys, readVector);
    if (std::optional<Value> keys = f.Find("rotationKeys"))
      controller->rotationKeys = Keys<Quat>(*keys, readRotation);
    if (std::optional<Value> keys = f.Find("scaleKeys"))
      controller->scaleKeys = Keys<Point3>(*keys, readScale);
    if (std::optional<Value> keys = f.Find("matrices")) {
      controller->matrixKeys = Keys<Matrix3>(*keys, readMatrix);
      // The position, rotation and scale tracks may be empty arrays, but a matrix track excludes
      // all three of them, so an empty one would leave the transform with nothing to state it.
      if (controller->matrixKeys.empty()) Fail(keys->at, "a matrix track needs at least one matrix");
    }
  }

  // Each part is optional, and an absent one keeps the node's own value. "scaleAxes" is read as a
  // rotation and accepts all its forms; it may be given without "scale".
  void FillObjectOffset(SceneNode* node, const Value& v) {
    Fields f(v, {"position", "rotation", "scale", "scaleAxes"});
    if (std::optional<Value> position = f.Find("position")) node->offsetPos = readVector(*position);
    if (std::optional<Value> rotation = f.Find("rotation")) node->offsetRot = readRotation(*rotation);
    if (std::optional<Value> scale = f.Find("scale")) node->offsetScale.s = readScale(*scale);
    if (std::optional<Value> axes = f.Find("scaleAxes")) node->offsetScale.q = readRotation(*axes);
  }

  // ---- Objects ----

  Object* CreateObject(const Value& v) {
    if (!v->is_object()) Fail(v.at, "expected an object, found " + Describe(*v));
    // The place is prepared before the key is looked up, and the pointer stays null until "type"
    // is found. Text must not be called on it before then.
    Value typeValue{nullptr, v.at["type"]};
    auto typeIt = v->find("type");
    if (typeIt == v->end()) Fail(v.at, "missing key \"type\"");
    typeValue.j = &*typeIt;
    std::string type = Text(typeValue);
    // Each type checks its own set of keys, which is why "type" is looked up directly first: a key
    // that suits one type, such as "fov", is a fault in another.
    if (type == "mesh") return CreateMesh(v);
    if (type == "bone") {
      Fields f(v, {"type", "length", "width"});
      auto* bone = out->Create<BoneBase>();
      if (std::optional<Value> length = f.Find("length")) bone->length = Float(*length);
      if (std::optional<Value> width = f.Find("width")) bone->width = Float(*width);
      return bone;
    }
    if (type == "helper") {
      Fields f(v, {"type", "classId"});
      auto* helper = out->Create<HelperBase>();
      if (std::optional<Value> classId = f.Find("classId")) helper->classId = readClassId(*classId);
      return helper;
    }
    if (type == "target") {
      Fields f(v, {"type"});
      return out->Create<TargetBase>();
    }
    if (type == "light") return CreateLight(v);
    if (type == "camera") {
      Fields f(v, {"type", "fov"});
      auto* camera = out->Create<CameraBase>();
      if (std::optional<Value> fov = f.Find("fov")) camera->fov = Float(*fov) * kDegrees;
      return camera;
    }
    if (type == "geometry") {
      Fields f(v, {"type", "classId"});
      auto* geometry = out->Create<OtherGeometry>();
      if (std::optional<Value> classId = f.Find("classId")) geometry->classId = readClassId(*classId);
      return geometry;
    }
    // Fail leaves by throwing, so no object is returned for an unknown type. The place reported is
    // that of the "type" value itself.
    Fail(typeValue.at, "unknown object type " + Quoted(type) +
                           " (known: mesh, bone, helper, target, light, camera, geometry)");
  }

  // Corner indices of faces, each below count; the nouns name what they index in messages.
  static std::vector<std::array<unsigned, 3>> Corners(const Value& v, std::size_t count,
                                                      const std::string& noun, const std::string& nouns) {
    // The number of faces is free, but each face has exactly three corners. With a count of 4, the
    // indices 0 to 3 pass and 4 faults; with a count of 0, any face faults.
    Array(v);
    std::vector<std::array<unsigned, 3>> faces(v.Size());
    for (std::size_t i = 0; i < v.Size(); ++i) {
      Value face = Array(v.Item(i), 3);
      for (int k = 0; k < 3; ++k) {
        Value corner = face.Item(k);
        // Reading as a wide integer from 0 to UINT_MAX rules out negative values and makes the
        // cast to unsigned below exact.
        long long index = Integer(corner, 0, UINT_MAX);
        if (static_cast<std::size_t>(index) >= count)
          Fail(corner.at, noun + " " + std::to_string(index) + " does not exist (the mesh has " +
                              std::to_string(count) + " " + (count == 1 ? noun : nouns) + ")");
        faces[i][k] = static_cast<unsigned>(index);
      }
    }
    return faces;
  }

  // Reads a list of any length with the given reader for each item. Callers that need a certain
  // count compare the size afterwards, so that their message can say what the count should be.
  template <typename Read>
  static std::vector<Point3> Points(const Value& v, Read read) {
    Array(v);
    std::vector<Point3> points(v.Size());
    for (std::size_t i = 0; i < v.Size(); ++i) points[i] = read(v.Item(i));
    return points;
  }

  // Vertices are read before everything else, because faces, texture faces, normals and vertex
  // keys are all checked against their number. Without "vertices" the mesh is empty, and any face
  // in it is a fault.
  Object* CreateMesh(const Value& v) {
    Fields f(v, {"type", "vertices", "faces", "smoothingGroups", "textureVertices", "textureFaces", "colors",
                 "normals", "vertexKeys"});
    auto* base = out->Create<MeshBase>();
    Mesh& mesh = base->mesh;
    std::vector<Point3> verts;
    if (std::optional<Value> vertices = f.Find("vertices")) verts = Points(*vertices, readVector);
    std::vector<std::array<unsigned, 3>> corners;
    if (std::optional<Value> faces = f.Find("faces"))
      corners = Corners(*faces, verts.size(), "vertex", "vertices");

    // The vertex and face arrays are sized through the mesh's own setters before they are filled;
    // the face loop writes into existing entries.
    mesh.setNumVerts(static_cast<int>(verts.size()));
    mesh.verts = verts;
    mesh.setNumFaces(static_cast<int>(corners.size()));
    for (std::size_t i = 0; i < corners.size(); ++i)
      mesh.faces[i].setVerts(corners[i][0], corners[i][1], corners[i][2]);

    if (std::optional<Value> groups = f.Find("smoothingGroups")) {
      // One number per face is required, so a shorter or longer list is a fault. Each value is a
      // full unsigned 32-bit number.
      Array(*groups, static_cast<long>(corners.size()));
      for (std::size_t i = 0; i < corners.size(); ++i)
        mesh.faces[i].smGroup = static_cast<unsigned>(Integer(groups->Item(i), 0, UINT_MAX));
    }

    std::optional<Value> tvertsValue = f.Find("textureVertices"), tfacesValue = f.Find("textureFaces");
    std::vector<Point3> tverts;
    if (tvertsValue) tverts = Points(*tvertsValue, readTextureVertex);
    // Either key is enough to enter here. Texture faces without texture vertices can only pass if
    // the mesh has no faces, since every index is checked against a count of 0.
    if (tvertsValue || tfacesValue) {
      std::vector<std::array<unsigned, 3>> tcorners;
      if (tfacesValue) {
        tcorners = Corners(*tfacesValue, tverts.size(), "texture vertex", "texture vertices");
        // Texture face i belongs to face i, so the two lists have to be equally long. The indices
        // within them are independent: a corner may use vertex 2 and texture vertex 7.
        if (tcorners.size() != corners.size())
          Fail(tfacesValue->at, "expected one texture face per face (" + std::to_string(corners.size()) +
                                    "), found " + std::to_string(tcorners.size()));
      } else if (tverts.size() == verts.size()) {
        tcorners = corners;  // one texture vertex per vertex: the faces map themselves
      } else {
        // Faces can be reused only when both counts agree. Four vertices with four texture
        // vertices need no "textureFaces"; four with six do, as nothing tells which corner takes
        // which.
        Fail(f.At(), "\"textureFaces\" is needed when the texture vertices (" +
                         std::to_string(tverts.size()) + ") are not one per vertex (" +
                         std::to_string(verts.size()) + ")");
      }
      mesh.setNumTVerts(static_cast<int>(tverts.size()));
      mesh.tVerts = tverts;
      mesh.tvFace.resize(corners.size());
      // Every path that reaches this point has as many texture faces as faces, so the entries just
      // resized are all written.
      for (std::size_t i = 0; i < tcorners.size(); ++i)
        mesh.tvFace[i].setTVerts(tcorners[i][0], tcorners[i][1], tcorners[i][2]);
    }

    // Colours are read by vertex number; fewer or more than the vertices is a state the host allows.
    if (std::optional<Value> colors = f.Find("colors")) {
      std::vector<Point3> cols = Points(*colors, readVector);
      mesh.setNumVertCol(static_cast<int>(cols.size()));
      mesh.vertCol = cols;
    }
    if (std::optional<Value> normals = f.Find("normals")) {
      std::vector<Point3> ns = Points(*normals, readVector);
      // Unlike colours, normals have to match the vertices one to one. CreateMorph relies on this
      // when it subtracts them from a target's normals.
      if (ns.size() != verts.size())
        Fail(normals->at, "expected one normal per vertex (" + std::to_string(verts.size()) + "), found " +
                              std::to_string(ns.size()));
      mesh.setNormals(std::move(ns));
    }
    if (std::optional<Value> keys = f.Find("vertexKeys")) {
      // Each key holds a complete set of positions, not offsets, so every key is checked against
      // the vertex count. The lambda may capture verts by reference because Keys calls it before
      // returning.
      base->vertexKeys = Keys<std::vector<Point3>>(*keys, [&](const Value& k) {
        std::vector<Point3> positions = Points(k, readVector);
        if (positions.size() != verts.size())
          Fail(k.at, "expected one position per vertex (" + std::to_string(verts.size()) + "), found " +
                         std::to_string(positions.size()));
        return positions;
      });
    }
    return base;
  }

  Object* CreateLight(const Value& v) {
    Fields f(v, {"type", "lightType", "on", "color", "intensity", "colorKeys", "classId"});
    auto* light = out->Create<LightBase>();
    struct LightKind {
      const char* name;
      int type;
      unsigned long classA;
    };
    // Omni and ambient share the first class id part 0x1011, so the class id alone does not tell
    // them apart; the light's type does.
    static const LightKind kKinds[] = {{"omni", OMNI_LGT, 0x1011},
                                       {"spot", SPOT_LGT, 0x1012},
                                       {"directional", DIRECT_LGT, 0x1013},
                                       {"ambient", AMBIENT_LGT, 0x1011}};
    if (std::optional<Value> typeValue = f.Find("lightType")) {
      std::string name = Text(*typeValue);
      const LightKind* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                           [&](const LightKind& k) { return name == k.name; });
      if (kind == std::end(kKinds))
        Fail(typeValue->at,
             "unknown light type " + Quoted(name) + " (known: omni, spot, directional, ambient)");
      light->type = kind->type;
      // The class id follows from the light type first, and an explicit "classId" then overrides
      // it. Swapping these two steps would lose the explicit one.
      light->classId = Class_ID(kind->classA, 0);
    }
    if (std::optional<Value> classId = f.Find("classId")) light->classId = readClassId(*classId);
    if (std::optional<Value> on = f.Find("on")) light->on = Flag(*on);
    // One reader serves both the fixed colour and the colour keys, so both take exactly three
    // numbers.
    auto color = [](const Value& c) {
      Point3 p = readVector(c);
      return Color(p.x, p.y, p.z);
    };
    if (std::optional<Value> c = f.Find("color")) light->color = color(*c);
    if (std::optional<Value> intensity = f.Find("intensity")) light->intensity = Float(*intensity);
    if (std::optional<Value> keys = f.Find("colorKeys")) light->colorKeys = Keys<Color>(*keys, color);
    return light;
  }

  // ---- Modifiers ----

  DerivedObject* CreateStack(SceneNode* node, const Value& v, Object* below) {
    // Wraps the object below in a derived object and adds the modifiers in file order. An empty
    // array still yields a derived object, only without modifiers.
    Array(v);
    auto* derived = out->Create<DerivedObject>();
    derived->objRef = below;
    // Every modifier gets the object under the whole stack, not the result of the modifier before
    // it. A morph in third place thus still finds the mesh by way of "below".
    for (std::size_t i = 0; i < v.Size(); ++i)
      derived->modifiers.push_back(CreateModifier(node, v.Item(i), below));
    return derived;
  }

  SceneModifier* CreateModifier(SceneNode* node, const Value& v, Object* below) {
    // The check comes first because "type" is looked up directly on the JSON value, before any
    // Fields has tested that it is an object.
    if (!v->is_object()) Fail(v.at, "expected an object, found " + Describe(*v));
    auto typeIt = v->find("type");
    if (typeIt == v->end()) Fail(v.at, "missing key \"type\"");
    Value typeValue{&*typeIt, v.at["type"]};
    std::string type = Text(typeValue);
    if (type == "generic") {
      Fields f(v, {"type", "name", "classId"});
      auto* modifier = out->Create<GenericModifier>();
      modifier->name = Text(f.Need("name"));
      if (std::optional<Value> classId = f.Find("classId")) modifier->classId = readClassId(*classId);
      return modifier;
    }
    // A skin needs the node, for its object transform in the bind pose, while a morph needs the
    // object below, for the vertices its offsets are taken from.
    if (type == "skin") return CreateSkin(node, v);
    if (type == "morph") return CreateMorph(v, below);
    Fail(typeValue.at, "unknown modifier type " + Quoted(type) + " (known: generic, skin, morph)");
  }

  // The mesh at the bottom of a stack, below any stacks under this one; null for another object.
  static MeshBase* BaseMesh(Object* object) {
    // Follows objRef down through the derived objects. The set remembers those already visited, so
    // a chain that leads back to itself ends with null instead of looping; a null object ends the
    // walk with null as well.
    std::set<Object*> seen;
    while (auto* derived = dynamic_cast<DerivedObject*>(object)) {
      if (!seen.insert(derived).second) return nullptr;
      object = derived->objRef;
    }
    return dynamic_cast<MeshBase*>(object);
  }

  // Targets are whole shapes, one place per vertex of the mesh below; the modifier keeps each as
  // its offset from the mesh's own vertices.
  SceneModifier* CreateMorph(const Value& v, Object* below) {
    Fields f(v, {"type", "name", "targets"});
    // CreateObject has already filled this mesh, since FillNode creates the object before any
    // stack. The vertices and normals read below are therefore final.
    MeshBase* base = BaseMesh(below);
    if (!base) Fail(v.at, "a morph needs a mesh object below it");
    const Mesh& mesh = base->mesh;
    auto* morph = out->Create<MorphModifier>();
    if (std::optional<Value> name = f.Find("name")) morph->name = Text(*name);
    std::optional<Value> targets = f.Find("targets");
    if (!targets) return morph;
    Array(*targets);
    for (std::size_t k = 0; k < targets->Size(); ++k) {
      Value item = targets->Item(k);
      Fields t(item, {"name", "vertices", "normals", "weight", "weightKeys"});
      MorphModifier::Target target;
      // Unnamed targets are numbered from 1, by their place in the whole list: if only the second
      // has no name, it becomes "Target 2".
      target.name = "Target " + std::to_string(k + 1);
      if (std::optional<Value> name = t.Find("name")) target.name = Text(*name);
      Value vertices = t.Need("vertices");
      std::vector<Point3> places = Points(vertices, readVector);
      // Has to be checked before the subtraction below, which indexes the mesh's vertices by the
      // target's.
      if (places.size() != mesh.verts.size())
        Fail(vertices.at, "expected one position per vertex of the mesh (" +
                              std::to_string(mesh.verts.size()) + "), found " +
                              std::to_string(places.size()));
      // With a mesh vertex at (1, 0, 0) and a target place at (1, 2, 0), the stored offset is (0,
      // 2, 0). A vertex that does not move still gets an entry, a zero one, so that index i means
      // the same vertex in every target.
      for (std::size_t i = 0; i < places.size(); ++i) target.offsets.push_back(places[i] - mesh.verts[i]);
      if (std::optional<Value> normals = t.Find("normals")) {
        const std::vector<Point3>& own = mesh.getAuthoredNormals();
        // Normal offsets are differences too, so without authored normals on the mesh there is
        // nothing to subtract from. Target normals stay optional, even when the mesh has its own.
        if (own.empty()) Fail(normals->at, "target normals need the mesh's own \"normals\"");
        std::vector<Point3> directions = Points(*normals, readVector);
        if (directions.size() != own.size())
          Fail(normals->at, "expected one normal per vertex (" + std::to_string(own.size()) + "), found " +
                                std::to_string(directions.size()));
        for (std::size_t i = 0; i < directions.size(); ++i)
          target.normalOffsets.push_back(directions[i] - own[i]);
      }
      if (t.Has("weight") && t.Has("weightKeys")) Fail(t.At(), "give either \"weight\" or \"weightKeys\"");
      if (std::optional<Value> weight = t.Find("weight")) target.weight = Float(*weight);
      if (std::optional<Value> keys = t.Find("weightKeys"))
        target.weightKeys = Keys<float>(*keys, [](const Value& k) { return Float(k); });
      morph->targets.push_back(std::move(target));
    }
    return morph;
  }

  // Reads the bones and weights, but only checks the shape of the bind pose. The matrices wait for
  // FillBindPose, as the default ones depend on nodes that may not be filled yet.
  SceneModifier* CreateSkin(SceneNode* node, const Value& v) {
    Fields f(v, {"type", "name", "bones", "points", "bindPose"});
    auto* skin = out->Create<SkinModifier>();
    skin->skinnedNode = node;
    if (std::optional<Value> name = f.Find("name")) skin->name = Text(*name);
    if (std::optional<Value> bones = f.Find("bones")) {
      Array(*bones);
      // Bones are kept in file order, and the points and bind pose matrices refer to them by that
      // index. "bones" therefore has to be read before both.
      for (std::size_t i = 0; i < bones->Size(); ++i) skin->bones.push_back(NodeNamed(bones->Item(i)));
    }
    if (std::optional<Value> points = f.Find("points")) {
      Array(*points);
      // One entry per point is made up front, so a point written as [] keeps its place with no
      // assignments. The number of points is not compared with the mesh here.
      skin->points.resize(points->Size());
      for (std::size_t p = 0; p < points->Size(); ++p) {
        Value point = Array(points->Item(p));
        for (std::size_t j = 0; j < point.Size(); ++j) {
          Value pair = Array(point.Item(j), 2);
          Value boneValue = pair.Item(0);
          // A negative bone is an assignment without a bone, which the host can hold.
          int bone = Int(boneValue);
          // Only the upper end is checked. With two bones, 0, 1 and -1 pass and 2 is a fault. The
          // cast to int keeps the comparison signed; against an unsigned size, -1 would turn into
          // a huge number and fail.
          if (bone >= static_cast<int>(skin->bones.size()))
            Fail(boneValue.at, "bone " + std::to_string(bone) + " does not exist (the skin has " +
                                   std::to_string(skin->bones.size()) +
                                   (skin->bones.size() == 1 ? " bone)" : " bones)"));
          // The weight is stored as it is given: the weights of a point are not scaled to add up
          // to 1.
          skin->points[p].push_back({bone, Float(pair.Item(1))});
        }
      }
    }
    std::optional<Value> bindPose = f.Find("bindPose");
    if (bindPose) {
      Fields pose(*bindPose, {"mesh", "bones"});
      // The count is checked here so that FillBindPose can index the matrices by bone without a
      // test of its own.
      if (std::optional<Value> bones = pose.Find("bones"))
        Array(*bones, static_cast<long>(skin->bones.size()));
    }
    pendingSkins.push_back({skin, bindPose});
    return skin;
  }

  // By default the bind pose is the scene at frame 0: each bone's world transform and the skinned
  // node's object transform.
  void FillBindPose(const PendingSkin& pending) {
    SkinModifier* skin = pending.skin;
    // The mesh and the bones fall back separately: a bind pose that states only "mesh" still takes
    // its bone matrices from frame 0.
    std::optional<Value> mesh, bones;
    if (pending.bindPose) {
      Fields pose(*pending.bindPose, {"mesh", "bones"});
      mesh = pose.Find("mesh");
      bones = pose.Find("bones");
    }
    skin->meshBindTM = mesh ? readMatrix(*mesh) : skin->skinnedNode->GetObjectTM(0);
    skin->boneBindTMs.clear();
    // Gives one matrix per bone, in the order of the bones. None of the bone pointers is null,
    // because NodeNamed either returns a node or ends the load.
    for (std::size_t i = 0; i < skin->bones.size(); ++i)
      skin->boneBindTMs.push_back(bones ? readMatrix(bones->Item(i)) : skin->bones[i]->GetNodeTM(0));
  }

  // ---- Materials ----

  // Named materials are made first, so that nodes and multi-materials may name them in any order.
  void DeclareMaterials(const Value& v) {
    Array(v);
    for (std::size_t i = 0; i < v.Size(); ++i) {
      Value item = v.Item(i);
      // Only the name, and the class id of an "other" material, are read at this point. Maps and
      // sub-materials wait for FillMaterial, when every named material can be found.
      Mtl* material = CreateMaterial(item);
      materialsByName[material->GetName()].push_back(material);
      namedMaterials.push_back({material, item});
    }
  }

  // A node's material or a multi-material's slot: a name, or a material written in place. One
  // written in place is not known by name, so two different materials may share a name.
  Mtl* MaterialReference(const Value& v) {
    // A string is a lookup, null means no material, and an object is created and filled at once.
    // Named materials return before the depth check, since following a name does not recurse.
    if (v->is_string()) return MaterialNamed(v);
    if (v->is_null()) return nullptr;
    if (!v->is_object()) Fail(v.at, "expected a material name or a material, found " + Describe(*v));
    // Counts the in-place materials being filled around this one, as FillMaterial comes back here
    // for each slot. The counter is not restored when a fault is thrown, which does no harm
    // because a fault ends the whole load.
    if (inlineDepth >= kMaxDepth)
      Fail(v.at, "materials nest deeper than " + std::to_string(kMaxDepth) + " levels");
    Mtl* material = CreateMaterial(v);
    ++inlineDepth;
    FillMaterial(material, v);
    --inlineDepth;
    return material;
  }

  // CreateMaterial and FillMaterial both choose by this result on the same JSON value, so they
  // always agree on the type. A material without "type" is a standard one.
  static std::string MaterialType(const Value& v) {
    if (!v->is_object()) Fail(v.at, "expected a material, found " + Describe(*v));
    auto typeIt = v->find("type");
    if (typeIt == v->end()) return "standard";
    return Text(Value{&*typeIt, v.at["type"]});
  }

  // Creates the material and checks its keys, so a misspelt key faults already at declaration. A
  // name is required, also for a material written in place.
  Mtl* CreateMaterial(const Value& v) {
    std::string type = MaterialType(v);
    if (type == "standard") {
      Fields f(v, {"name", "type", "diffuse", "reflection", "maps"});
      auto* material = out->Create<StandardMaterial>();
      material->name = Text(f.Need("name"));
      return material;
    }
    if (type == "multi") {
      Fields f(v, {"name", "type", "subMaterials"});
      auto* material = out->Create<MultiMaterial>();
      material->name = Text(f.Need("name"));
      return material;
    }
    if (type == "other") {
      Fields f(v, {"name", "type", "classId"});
      auto* material = out->Create<OtherMaterial>();
      material->name = Text(f.Need("name"));
      if (std::optional<Value> classId = f.Find("classId")) material->classId = readClassId(*classId);
      return material;
    }
    Fail(v.at["type"], "unknown material type " + Quoted(type) + " (known: standard, multi, other)");
  }

  // Completes what CreateMaterial began and must be given the same value. An "other" material has
  // nothing left to read, so neither branch handles it.
  void FillMaterial(Mtl* material, const Value& v) {
    std::string type = MaterialType(v);
    if (type == "standard") {
      // The static cast holds because CreateMaterial made a StandardMaterial for this same type
      // text.
      auto* standard = static_cast<StandardMaterial*>(material);
      Fields f(v, {"name", "type", "diffuse", "reflection", "maps"});
      // The two named slots are filled before "maps", so that a number in "maps" for the same slot
      // is found as a duplicate below.
      if (std::optional<Value> diffuse = f.Find("diffuse")) standard->maps[ID_DI] = CreateMap(*diffuse);
      if (std::optional<Value> reflection = f.Find("reflection"))
        standard->maps[ID_RL] = CreateMap(*reflection);
      if (std::optional<Value> maps = f.Find("maps")) {
        if (!maps->j->is_object())
          Fail(maps->at, "expected an object of map slots, found " + Describe(**maps));
        for (const auto& item : maps->j->items()) {
          Value slotValue{&item.value(), maps->at[item.key()]};
          const std::string& key = item.key();
          // At most two digits are accepted, so std::stoi cannot overflow or meet a sign. "7"
          // gives slot 7; "-1", "x" and "123" all give -1 and fail the range test.
          bool digits = !key.empty() && key.size() <= 2 &&
                        std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
          int slot = digits ? std::stoi(key) : -1;
          if (slot < 0 || slot >= standard->NumSubTexmaps())
            Fail(slotValue.at, "a map slot is a number from 0 to " +
                                   std::to_string(standard->NumSubTexmaps() - 1) + ", found " + Quoted(key));
          // Catches a slot filled by "diffuse" or "reflection", and also two spellings of one
          // number: "1" and "01" are different JSON keys but the same slot.
          if (standard->maps.count(slot))
            Fail(slotValue.at,
                 "map slot " + key + " is given twice (\"diffuse\" is slot 1, \"reflection\" slot 9)");
          standard->maps[slot] = CreateMap(slotValue);
        }
      }
    } else if (type == "multi") {
      auto* multi = static_cast<MultiMaterial*>(material);
      Fields f(v, {"name", "type", "subMaterials"});
      if (std::optional<Value> slots = f.Find("subMaterials")) {
        Array(*slots);
        for (std::size_t i = 0; i < slots->Size(); ++i) {
          Value slot = slots->Item(i);
          Mtl* sub = MaterialReference(slot);
          // A null entry is stored as well, to keep the later slots at their numbers: ["A", null,
          // "B"] gives three slots with B at index 2. Only real materials become edges, each with
          // its place for the message of the cycle check.
          multi->slots.push_back(sub);
          if (sub) materialEdges[material].push_back({sub, slot.at});
        }
      }
    }
  }

  // A multi-material that holds itself, however deep, would send any reader round forever.
  void CheckMaterialCycles() {
    // Depth first with a stack of its own: a long chain of named materials must not exhaust ours.
    enum class Mark { kOpen, kDone };
    // A material without a mark has not been reached yet. An open one lies on the path now being
    // followed, and a done one has had all its edges followed without meeting a cycle.
    std::unordered_map<Mtl*, Mark> marks;
    struct Visit {
      Mtl* material;
      std::size_t next;  // the next edge to follow
    };
    // Starting from the named materials is enough. One written in place cannot be referred to by
    // name, so any cycle has to pass through a named one.
    for (const auto& [start, value] : namedMaterials) {
      if (marks.count(start)) continue;
      std::vector<Visit> stack{{start, 0}};
      marks[start] = Mark::kOpen;
      while (!stack.empty()) {
        Visit& top = stack.back();
        // The lookup adds an empty list for a material without edges. References into an
        // unordered_map stay valid when entries are added, so the list can be used safely while
        // the map grows.
        const auto& edges = materialEdges[top.material];
        if (top.next == edges.size()) {
          marks[top.material] = Mark::kDone;
          stack.pop_back();
          continue;
        }
        // The step to the next edge is taken before the push below, which may move the stack's
        // storage and leave top dangling.
        const auto& [sub, at] = edges[top.next++];
        auto mark = marks.find(sub);
        if (mark == marks.end()) {
          marks[sub] = Mark::kOpen;
          stack.push_back({sub, 0});
        } else if (mark->second == Mark::kOpen) {
          // If A holds B and B holds A, both are open when B's edge back to A is met, and the
          // fault names that slot in B. Meeting a done material is no fault: two materials may
          // share the same sub-material.
          Fail(at, "material " + Quoted(sub->GetName()) + " would contain itself");
        }
      }
    }
  }

  // ---- Maps ----

  // A bitmap by its file name (the short form), or {"type": "bitmap" | "other", ...}.
  Texmap* CreateMap(const Value& v) {
    // The short form passes no name, so the bitmap is named after its file. In the object form a
    // missing "type" means a bitmap too, and then "file" is required.
    if (v->is_string()) return CreateBitmap(v, std::nullopt);
    if (!v->is_object()) Fail(v.at, "expected a bitmap file name or a map, found " + Describe(*v));
    auto typeIt = v->find("type");
    std::string type = typeIt == v->end() ? "bitmap" : Text(Value{&*typeIt, v.at["type"]});
    if (type == "bitmap") {
      Fields f(v, {"type", "name", "file"});
      return CreateBitmap(f.Need("file"), f.Find("name"));
    }
    if (type == "other") {
      Fields f(v, {"type", "name", "classId"});
      auto* map = out->Create<OtherTexmap>();
      if (std::optional<Value> name = f.Find("name")) map->name = Text(*name);
      if (std::optional<Value> classId = f.Find("classId")) map->classId = readClassId(*classId);
      return map;
    }
    Fail(v.at["type"], "unknown map type " + Quoted(type) + " (known: bitmap, other)");
  }

  Texmap* CreateBitmap(const Value& fileValue, const std::optional<Value>& nameValue) {
    std::string file = Text(fileValue);
    auto* map = out->Create<BitmapTexture>();
    // Relative names belong to the scene file's folder, so a scene can travel with its images.
    if (!file.empty()) file = ResolveTexturePath(baseDirectory, file);
    map->fileName = file;
    // The default name is the last part of the resolved path: a path ending in textures/wood.png
    // gives "wood.png".
    map->name = nameValue ? Text(*nameValue) : fs::path(file).filename().string();
    return map;
  }

  // Deep enough for any rig; shallow enough that walking the tree recursively stays safe.
  static constexpr int kMaxDepth = kMaxNodeDepth;

  std::string baseDirectory;
  // The scene under construction. The raw pointers in the lists below refer to objects made
  // through it.
  std::unique_ptr<Scene> out;
  // The number of in-place materials being filled at the moment; 0 outside MaterialReference.
  int inlineDepth = 0;
  // The value for 30 frames a second; Build replaces it before any time is read.
  int ticksPerFrame = 160;
  std::vector<PendingNode> pendingNodes;  // in pre-order
  std::vector<PendingSkin> pendingSkins;
  // Kept as a list in file order beside the lookup by name, so that materials with equal names are
  // all filled and the first fault reported is the first in the file.
  std::vector<std::pair<Mtl*, Value>> namedMaterials;
  std::unordered_map<std::string, std::vector<SceneNode*>> nodesByName;
  std::unordered_map<std::string, std::vector<Mtl*>> materialsByName;
  // For each multi-material, the materials in its slots and where each slot stands in the
  // document. Filled by FillMaterial and read by CheckMaterialCycles.
  std::unordered_map<Mtl*, std::vector<std::pair<Mtl*, JsonPointer>>> materialEdges;
};

}  // namespace

namespace {

// The scene of a text, or null with error set to the reason, which does not name the text.
std::unique_ptr<Scene> parseText(const std::string& text, const std::string& baseDirectory,
                                 std::string* error) {
  // Setting the scene's frame rate sets the host's; a scene that fails to load leaves it as it was.
  const int hostTicksPerFrame = GetTicksPerFrame();
  // Every failure leaves through here, so the tick rate is put back on each of those paths. The
  // null it returns becomes the empty scene pointer; error may itself be null.
  auto report = [&](const std::string& message) {
    SetTicksPerFrame(hostTicksPerFrame);
    if (error) *error = message;
    return nullptr;
  };
  try {
    // Declared before the builder and outside it, because the builder's Values point into this
    // document until Build returns.
    json document;
    std::string message;
    if (!ParseDocument(text, &document, &message)) return report(message);
    KvSceneBuilder builder(baseDirectory);
    return builder.Build(document);
  } catch (const Fault& fault) {
    // A Fault is caught ahead of the general handlers, as only this branch reports the place in
    // the document. The others turn everything else, such as a failed allocation, into a message,
    // so that no exception reaches the caller.
    return report(FaultLine(fault));
  } catch (const std::exception& e) {
    return report(std::string("cannot load the scene: ") + e.what());
  } catch (...) {
    return report("cannot load the scene");
  }
}

}  // namespace

// Loads from memory, with baseDirectory as the folder for relative image names. The reason is
// collected in a local string, so the source name can be put before it and a null error is
// accepted.
std::unique_ptr<Scene> ParseKvScene(const std::string& text, const std::string& baseDirectory,
                                    const std::string& sourceName, std::string* error) {
  std::string reason;
  std::unique_ptr<Scene> scene = parseText(text, baseDirectory, &reason);
  if (!scene && error) *error = sourceName + ": " + reason;
  return scene;
}

// Reads the file whole and parses it. Unlike ParseKvScene, it does not put the path into the
// error, so callers that want it there have to add it.
std::unique_ptr<Scene> LoadKvScene(const std::string& path, std::string* error) {
  std::error_code ec;
  // Tested before opening, because on some platforms a folder opens as a stream and fails only on
  // reading. The error code overload keeps a missing path from throwing; that case falls through
  // to the open below.
  if (fs::is_directory(path, ec)) {
    if (error) *error = "is a folder, not a scene file";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = std::string("cannot open the file (") + std::strerror(errno) + ")";
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Only a real read error sets this state on the input. An empty file marks the output stream as
  // failed instead, so it goes on to the parser as an empty text.
  if (in.bad()) {
    if (error) *error = "cannot read the file";
    return nullptr;
  }
  // The folder is made absolute so that image paths do not depend on the current directory later.
  // If that fails, the folder as written in the path is used.
  fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
  if (ec) folder = fs::path(path).parent_path();
  // Normalizing works on the text of the path alone: a/./b/../c becomes a/c without looking at the
  // disk.
  return parseText(text.str(), folder.lexically_normal().string(), error);
}

}  // namespace scene
