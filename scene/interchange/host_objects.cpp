// Morph and Skin modifiers and lights of interchange scenes (see host_objects.h).
#include "scene/interchange/host_objects.h"

#include <algorithm>

namespace scene {

MorphModifier* AttachMorphModifier(Scene& scene, SceneNode* node, MeshBase* base,
                                   const std::vector<SourceShape>& shapes,
                                   const std::vector<std::uint32_t>& fileVertices,
                                   const std::vector<std::string>& names, const std::vector<float>& weights) {
  // Leaves before anything is created, so the node keeps the object it has.
  if (shapes.empty()) return nullptr;
  auto* morph = scene.Create<MorphModifier>();
  const Mesh& mesh = base->mesh;
  const std::vector<Point3>& normals = mesh.getAuthoredNormals();
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const SourceShape& shape = shapes[k];
    MorphModifier::Target target;
    // Names and weights may be shorter than the shapes: an unnamed first target becomes "Target
    // 1", and a missing weight rests at 0.
    target.name = k < names.size() && !names[k].empty() ? names[k] : "Target " + std::to_string(k + 1);
    target.weight = k < weights.size() ? weights[k] : 0.0f;
    // Shapes are numbered by file vertex and the mesh by host vertex, so fileVertices leads from
    // one to the other. It must be as long as mesh.verts, as offsets are stored by host vertex.
    for (std::size_t v = 0; v < fileVertices.size(); ++v)
      target.offsets.push_back(shape.positions[fileVertices[v]] - mesh.verts[v]);
    if (shape.normals && normals.size() == fileVertices.size())
      for (std::size_t v = 0; v < fileVertices.size(); ++v)
        target.normalOffsets.push_back(shape.normals[fileVertices[v]] - normals[v]);
    morph->targets.push_back(std::move(target));
  }
  // Replaces the node's object with a new stack over the base. The morph has to be attached before
  // the skin, which looks for this stack; the other way round, the skin's stack would be replaced.
  auto* derived = scene.Create<DerivedObject>();
  derived->objRef = base;
  derived->modifiers.push_back(morph);
  node->object = derived;
  return morph;
}

void AttachSkinModifier(Scene& scene, SceneNode* node, MeshBase* base,
                        const std::vector<SceneNode*>& boneNodes, const std::vector<Matrix3>& boneOffsets,
                        const VertexWeights& hostWeights) {
  auto* skin = scene.Create<SkinModifier>();
  skin->skinnedNode = node;
  // Read at time 0, so the node and its parents must have their transforms by now.
  skin->meshBindTM = node->GetObjectTM(0);
  // Maps a file bone to its place among the kept bones, -1 for a dropped one: nodes A, null, B
  // give 0, -1, 1.
  std::vector<int> boneSlot(boneNodes.size(), -1);
  for (std::size_t b = 0; b < boneNodes.size(); ++b) {
    if (!boneNodes[b]) continue;
    boneSlot[b] = static_cast<int>(skin->bones.size());
    skin->bones.push_back(boneNodes[b]);
    // The offset leads from mesh to bone, so its inverse followed by the mesh's bind transform is
    // the bone's own transform at the bind pose.
    skin->boneBindTMs.push_back(Inverse(boneOffsets[b]) * skin->meshBindTM);
  }
  skin->points.resize(hostWeights.vertexCount());
  for (std::size_t v = 0; v < hostWeights.vertexCount(); ++v) {
    // A vertex's weights run from start[v] up to start[v + 1], so start holds one entry more than
    // there are vertices.
    const FileWeight* first = hostWeights.weights.data() + hostWeights.start[v];
    const FileWeight* last = hostWeights.weights.data() + hostWeights.start[v + 1];
    float sum = 0;
    std::size_t kept = 0;
    // Dropped bones stay out of the sum, so the others make up for them: 0.5 and 0.3 beside a
    // dropped 0.2 become 0.625 and 0.375. A sum of zero is not divided by.
    for (const FileWeight* w = first; w != last; ++w)
      if (boneSlot[w->bone] >= 0) sum += w->weight, ++kept;
    // Each point's list is allocated once, at its length.
    skin->points[v].reserve(kept);
    for (const FileWeight* w = first; w != last; ++w)
      if (boneSlot[w->bone] >= 0)
        skin->points[v].push_back({boneSlot[w->bone], sum > 0 ? w->weight / sum : w->weight});
  }
  // modifiers[0] is the top of a stack, applied last.
  auto* stack = dynamic_cast<DerivedObject*>(node->object);
  // Joins an existing stack only when it stands on this same base; after a morph, the list is then
  // skin, morph.
  if (stack && stack->objRef == base) {
    stack->modifiers.insert(stack->modifiers.begin(), skin);
    return;
  }
  auto* derived = scene.Create<DerivedObject>();
  derived->objRef = base;
  derived->modifiers.push_back(skin);
  node->object = derived;
}

void AttachLight(Scene& scene, SceneNode* node, int type, Color color, const Point3& position,
                 const Point3& direction) {
  auto* light = scene.Create<LightBase>();
  light->type = type;
  if (type == DIRECT_LGT) light->classId = Class_ID(0x1013, 0);
  if (type == SPOT_LGT) light->classId = Class_ID(0x1012, 0);
  float peak = std::max({color.r, color.g, color.b});
  // A colour of (4, 2, 1) becomes (1, 0.5, 0.25) at intensity 4, keeping its hue. At a peak of 1
  // or less the intensity is left alone.
  if (peak > 1) color = Color(color.r / peak, color.g / peak, color.b / peak), light->intensity = peak;
  light->color = color;
  light->on = true;
  node->object = light;
  // A zero direction cannot be normalised, so such a light gets no target.
  if ((type == SPOT_LGT || type == DIRECT_LGT) && direction.LengthSquared() > 0) {
    // The host aims such lights at a target node: one unit along the file's direction.
    Point3 local = position + direction.Normalize();
    SceneNode* target = scene.CreateNode(node->name + ".Target", node->parent);
    target->object = scene.Create<TargetBase>();
    // The target is the light's sibling, not its child, so the point is taken from the light's
    // space into the parent's by the light's local transform at time 0. That transform must be set
    // before this call.
    scene.ControllerOf(target)->position = local * node->LocalTM(0);
    node->target = target;
  }
}

}  // namespace scene
