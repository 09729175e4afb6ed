// The scene's base objects, modifier stacks, lights and materials: what each offers through the
// host interfaces, and the triangle forms that bones and targets convert to.
#include "scene/key_sampling.h"
#include "scene/mesh_supply.h"
#include "scene/scene.h"

namespace scene {

namespace {

const Class_ID kTriangleMesh(TRIOBJ_CLASS_ID, 0);

// A box from (x0, -h, -h) to (x1, h, h), faces wound outwards.
void makeBox(Mesh& mesh, float x0, float x1, float h) {
  mesh.setNumVerts(8);
  for (int i = 0; i < 8; ++i) mesh.verts[i] = Point3(i & 1 ? x1 : x0, i & 2 ? h : -h, i & 4 ? h : -h);
  static const unsigned int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                             {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                             {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  mesh.setNumFaces(12);
  for (int f = 0; f < 12; ++f) mesh.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
}

}  // namespace

// ---- Base objects -------------------------------------------------------------------------

Mesh& MeshBase::Contents() {
  if (supply) supply->Take(supplied);
  return mesh;
}

int BoneBase::CanConvertToType(Class_ID type) { return type == kTriangleMesh; }

Object* BoneBase::ConvertToType(TimeValue t, Class_ID type) {
  if (type != kTriangleMesh) return nullptr;
  if (!boxMesh) {
    boxMesh = std::make_unique<MeshBase>();
    // Along the bone's X axis from its pivot, as thick as the bone is wide.
    makeBox(boxMesh->mesh, 0, length, width / 2);
  }
  return boxMesh.get();
}

int TargetBase::CanConvertToType(Class_ID type) { return type == kTriangleMesh; }

Object* TargetBase::ConvertToType(TimeValue t, Class_ID type) {
  if (type != kTriangleMesh) return nullptr;
  if (!pointMesh) {
    pointMesh = std::make_unique<MeshBase>();
    makeBox(pointMesh->mesh, -0.5f, 0.5f, 0.5f);
  }
  return pointMesh.get();
}

// ---- Lights -------------------------------------------------------------------------------

RefResult LightBase::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  if (!ls) return REF_FAIL;
  ls->type = type;
  ls->color = SampleKeys(colorKeys, t, color, [](const Color& a, const Color& b, float f) {
    return Color(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f);
  });
  ls->intens = intensity;
  ls->on = on ? TRUE : FALSE;
  if (colorKeys.size() > 1) valid.Set(t, t);
  return REF_SUCCEED;
}

// ---- Modifier stacks ----------------------------------------------------------------------

Modifier* DerivedObject::GetModifier(int index) {
  if (index < 0 || index >= static_cast<int>(modifiers.size())) return nullptr;
  return modifiers[index];
}

namespace {
// Derived objects ask the object below them; a stack that refers back to itself must not
// recurse for ever.
thread_local int stackDepth = 0;
constexpr int kMaxStackDepth = 64;
}  // namespace

int DerivedObject::CanConvertToType(Class_ID type) {
  if (!objRef || stackDepth >= kMaxStackDepth) return 0;
  ++stackDepth;
  int answer = objRef->CanConvertToType(type);
  --stackDepth;
  return answer;
}

// Without a node there is no context for the modifiers (a Skin modifier needs its node), so the
// stack converts as the object below it; a node's evaluation applies the modifiers.
Object* DerivedObject::ConvertToType(TimeValue t, Class_ID type) {
  if (!objRef || stackDepth >= kMaxStackDepth) return nullptr;
  ++stackDepth;
  Object* result = objRef->ConvertToType(t, type);
  --stackDepth;
  return result;
}

// ---- Materials ----------------------------------------------------------------------------

Texmap* StandardMaterial::GetSubTexmap(int i) {
  auto it = maps.find(i);
  return it == maps.end() ? nullptr : it->second;
}

Mtl* MultiMaterial::GetSubMtl(int i) {
  if (i < 0 || i >= static_cast<int>(slots.size())) return nullptr;
  return slots[i];
}

}  // namespace scene
