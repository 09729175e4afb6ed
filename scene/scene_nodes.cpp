// Scene nodes: keyed transforms, the node's place in world space, visibility, and the evaluation
// of its object pipeline (base object, then the modifier stack from the bottom up).
#include <unordered_set>

#include "scene/key_sampling.h"
#include "scene/scene.h"

namespace scene {

// ---- TransformController ------------------------------------------------------------------

Matrix3 TransformController::Evaluate(TimeValue t) const {
  if (const Matrix3* held = HeldKey(matrixKeys, t)) return *held;
  Point3 p = SampleKeys(positionKeys, t, position, LerpPoint);
  Quat q = SampleKeys(rotationKeys, t, rotation, Slerp);
  Point3 s = SampleKeys(scaleKeys, t, scale, LerpPoint);
  // Scale in the pivot's own axes, then the rotation, then the position: S * R * T.
  Matrix3 tm = TransMatrix(p);
  PreRotateMatrix(tm, q);
  tm = ScaleMatrix(s) * tm;
  return tm;
}

bool TransformController::IsAnimated() const {
  return matrixKeys.size() > 1 || positionKeys.size() > 1 || rotationKeys.size() > 1 || scaleKeys.size() > 1;
}

// ---- SceneNode ----------------------------------------------------------------------------

INode* SceneNode::GetChildNode(int i) {
  if (i < 0 || i >= static_cast<int>(children.size())) return nullptr;
  return children[i];
}

SceneNode::KeptTM* SceneNode::KeptSlot(std::unique_ptr<KeptTM[]> KeptTMs::*which, TimeValue t) {
  if (!owner || !owner->settled) return nullptr;
  std::call_once(keptMade, [this] {
    const TimeValue step = owner->TicksPerFrame();
    const Interval range = owner->animRange;
    if (step <= 0 || range.End() < range.Start()) return;
    kept.start = range.Start();
    kept.step = step;
    kept.frames = static_cast<std::size_t>((range.End() - range.Start()) / step) + 1;
    kept.local.reset(new KeptTM[kept.frames]);
    kept.world.reset(new KeptTM[kept.frames]);
  });
  if (kept.frames == 0 || t < kept.start || (t - kept.start) % kept.step != 0) return nullptr;
  const auto frame = static_cast<std::size_t>((t - kept.start) / kept.step);
  return frame < kept.frames ? &(kept.*which)[frame] : nullptr;
}

template <typename Compute>
Matrix3 SceneNode::Kept(std::unique_ptr<KeptTM[]> KeptTMs::*which, TimeValue t, const Compute& compute) {
  KeptTM* slot = KeptSlot(which, t);
  if (!slot) return compute();
  std::uint8_t state = slot->state.load(std::memory_order_acquire);
  if (state == 2) return slot->tm;
  if (state == 0 && slot->state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
    slot->tm = compute();
    slot->state.store(2, std::memory_order_release);
    return slot->tm;
  }
  return compute();  // being filled by another thread: the same transform, computed here
}

Matrix3 SceneNode::LocalTM(TimeValue t) {
  return Kept(&KeptTMs::local, t, [&] { return controller ? controller->Evaluate(t) : Matrix3(); });
}

Matrix3 SceneNode::GetNodeTM(TimeValue t, Interval* valid) {
  if (valid) valid->Set(t, t);
  // The root is the world; every other node is placed by its controller in its parent's space.
  return Kept(&KeptTMs::world, t, [&] {
    Matrix3 world;
    for (SceneNode* node = this; node && node->parent; node = node->parent) world = world * node->LocalTM(t);
    return world;
  });
}

Matrix3 SceneNode::GetParentTM(TimeValue t) { return parent ? parent->GetNodeTM(t) : Matrix3(); }

Matrix3 SceneNode::GetObjectTM(TimeValue t, Interval* valid) {
  // The object offset is S * R * T of the offset values, applied before the node's transform.
  Matrix3 offset;
  offset.PreTranslate(offsetPos);
  PreRotateMatrix(offset, offsetRot);
  ApplyScaling(offset, offsetScale);
  return offset * GetNodeTM(t, valid);
}

float SceneNode::GetVisibility(TimeValue t, Interval* valid) {
  if (valid) valid->Set(t, t);
  return SampleKeys(visibilityKeys, t, 1.0f, LerpFloat);
}

int SceneNode::IsHidden(DWORD hflags, BOOL forRenderer) { return hidden ? 1 : 0; }

namespace {

// A modifier that is known to leave every mesh as it is; the pipeline skips it.
bool changesNothing(SceneModifier& modifier, SceneNode& node) {
  if (dynamic_cast<GenericModifier*>(&modifier)) return true;
  if (auto* skin = dynamic_cast<SkinModifier*>(&modifier)) return skin->skinnedNode != &node;
  if (auto* morph = dynamic_cast<MorphModifier*>(&modifier)) return morph->targets.empty();
  return false;
}

// The mesh a base object gives at t, or null when it has no triangle form.
Mesh* baseMesh(Object* base, TimeValue t, Mesh& keyed) {
  if (auto* mesh = dynamic_cast<MeshBase*>(base)) {
    Mesh& contents = mesh->Contents();
    if (mesh->vertexKeys.empty()) return &contents;
    keyed = contents;
    if (contents.vertColArray == contents.vertCol.data()) keyed.vertColArray = keyed.vertCol.data();
    std::vector<Point3> positions = SampleKeys(
        mesh->vertexKeys, t, contents.verts,
        [](const std::vector<Point3>& a, const std::vector<Point3>& b, float f) {
          // Key arrays of different lengths blend where both have the vertex and hold where one has.
          std::vector<Point3> out(std::max(a.size(), b.size()));
          for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = i < a.size() && i < b.size() ? LerpPoint(a[i], b[i], f) : i < a.size() ? a[i] : b[i];
          return out;
        });
    std::size_t n = std::min(positions.size(), keyed.verts.size());
    std::copy_n(positions.begin(), n, keyed.verts.begin());
    return &keyed;
  }
  if (!base->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0))) return nullptr;
  auto* tri = dynamic_cast<TriObject*>(base->ConvertToType(t, Class_ID(TRIOBJ_CLASS_ID, 0)));
  return tri ? &tri->GetMesh() : nullptr;
}

}  // namespace

TriObject* MeshBase::EvaluateAt(TimeValue t, Scene& owner) {
  if (vertexKeys.empty()) return this;
  if (evaluated && evaluatedAt == t) return evaluated;
  // One scene-owned object, refilled for every time, so that results never pile up.
  if (!evaluated) evaluated = owner.Create<MeshBase>();
  Mesh keyed;
  evaluated->mesh = *baseMesh(this, t, keyed);
  if (keyed.vertColArray == keyed.vertCol.data())
    evaluated->mesh.vertColArray = evaluated->mesh.vertCol.data();
  evaluated->mesh.buildNormals();
  evaluatedAt = t;
  return evaluated;
}

namespace {

// The pipeline's mesh at t: the base mesh (its keys sampled), the modifiers from the bottom of
// the stack up, and the normals of the result. Pure computation on what the scene holds, which
// no one changes during an export, so frames can be evaluated side by side.
void evaluatePipeline(Mesh& source, const std::vector<SceneModifier*>& stack, SceneNode& node, TimeValue t,
                      Mesh& mesh) {
  mesh = source;
  if (source.vertColArray == source.vertCol.data()) mesh.vertColArray = mesh.vertCol.data();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (!changesNothing(**it, node)) (*it)->ModifyMesh(t, node, mesh);
  mesh.buildNormals();  // normals of the modified positions, not of the copied ones
}

// Frames evaluated ahead of a node asked for frame after frame: enough to keep every worker busy.
std::size_t framesAhead() { return 2 * static_cast<std::size_t>(workers::ThreadCount()); }

}  // namespace

SceneNode::~SceneNode() { DropAhead(); }

void SceneNode::DropAhead() {
  for (Ahead& frame : ahead) {
    try {
      frame.task.Wait();
    } catch (...) {
      // A frame no one takes.
    }
  }
  ahead.clear();
}

// The frame at t, when it was evaluated ahead; frames before it that were passed over are dropped.
bool SceneNode::TakeAhead(TimeValue t, Mesh& mesh) {
  std::size_t at = 0;
  while (at < ahead.size() && ahead[at].t != t) ++at;
  if (at == ahead.size()) return false;
  for (std::size_t i = 0; i < at; ++i) {
    try {
      ahead[i].task.Wait();
    } catch (...) {
    }
  }
  Ahead frame = std::move(ahead[at]);
  ahead.erase(ahead.begin(), ahead.begin() + static_cast<long>(at) + 1);
  frame.task.Wait();  // what the evaluation threw is thrown here, as evaluating now would
  std::swap(mesh, *frame.mesh);
  return true;
}

// Starts the frames after t within the scene's animation range, which the frames the exporter
// samples never leave, as far ahead as framesAhead.
void SceneNode::EvaluateAhead(TimeValue t, MeshBase* base, const std::vector<SceneModifier*>& stack) {
  const TimeValue step = owner->TicksPerFrame();
  const TimeValue last = owner->animRange.End();
  TimeValue next = ahead.empty() ? t + step : ahead.back().t + step;
  while (ahead.size() < framesAhead() && next <= last) {
    Ahead frame{next, std::make_shared<Mesh>()};
    std::shared_ptr<Mesh> into = frame.mesh;
    frame.task = workers::Submit([this, base, stack, next, into] {
      Mesh keyed;
      Mesh* source = baseMesh(base, next, keyed);
      if (source) evaluatePipeline(*source, stack, *this, next, *into);
    });
    ahead.push_back(std::move(frame));
    next += step;
  }
}

const ObjectState& SceneNode::EvalWorldState(TimeValue t, BOOL evalHidden) {
  if (evaluated.obj && evaluatedAt == t && evaluatedFrom == object) return evaluated;
  evaluated = ObjectState();
  evaluatedFrom = object;
  evaluatedAt = t;
  const TimeValue asked = lastAsked;
  lastAsked = t;

  // The whole stack from the top: the outer derived object's modifiers first, then those of the
  // derived objects below it. A stack that refers back to itself is cut where it loops.
  std::vector<SceneModifier*> stack;
  std::unordered_set<Object*> seen;
  Object* base = object;
  while (base && seen.insert(base).second) {
    auto* derived = dynamic_cast<IDerivedObject*>(base);
    if (!derived) break;
    for (int i = 0; i < derived->NumModifiers(); ++i)
      if (auto* modifier = dynamic_cast<SceneModifier*>(derived->GetModifier(i))) stack.push_back(modifier);
    base = derived->GetObjRef();
  }
  if (!base || dynamic_cast<IDerivedObject*>(base)) return evaluated;

  bool keyed = dynamic_cast<MeshBase*>(base) && !static_cast<MeshBase*>(base)->vertexKeys.empty();
  bool modified = false;
  for (SceneModifier* modifier : stack) modified = modified || !changesNothing(*modifier, *this);
  if (!keyed && !modified) {
    evaluated.obj = base;
    return evaluated;
  }

  // The node's result object is made once and refilled, so that an ObjectState a caller kept from
  // an earlier time still points to a live object.
  if (!evaluatedMesh || !TakeAhead(t, evaluatedMesh->mesh)) {
    DropAhead();
    Mesh keyedMesh;
    Mesh* source = baseMesh(base, t, keyedMesh);
    if (!source) {  // nothing a mesh modifier could work on
      evaluated.obj = base;
      return evaluated;
    }
    if (!evaluatedMesh) evaluatedMesh = std::make_unique<MeshBase>();
    evaluatePipeline(*source, stack, *this, t, evaluatedMesh->mesh);
  }
  // Asked for the frame after the one before: the next frames are evaluated ahead, on the
  // workers. Only a mesh the scene holds whole is, whose base the workers may read.
  auto* held = dynamic_cast<MeshBase*>(base);
  if (owner && owner->settled && workers::ThreadCount() > 1 && held && !held->supply && asked != TIME_NegInfinity &&
      t == asked + owner->TicksPerFrame())
    EvaluateAhead(t, held, stack);
  evaluated.obj = evaluatedMesh.get();
  return evaluated;
}

}  // namespace scene
