// Host objects the scene builder puts on nodes: the morph and Skin modifiers of a mesh and the
// host's lights with their targets.
#pragma once

#include <vector>

#include "scene/scene.h"
#include "scene/vertex_weld.h"

namespace scene {

// Puts a morph modifier over a mesh node's base object, one target per shape (by file vertex, in
// host axes) of the mesh it was welded from (fileVertices as the weld gave them), named as given and
// resting at its given weight. Returns the modifier, for the builder to key its weights; null
// without shapes.
MorphModifier* AttachMorphModifier(Scene& scene, SceneNode* node, MeshBase* base,
                                   const std::vector<SourceShape>& shapes,
                                   const std::vector<std::uint32_t>& fileVertices,
                                   const std::vector<std::string>& names, const std::vector<float>& weights);

// Puts a Skin modifier over a mesh node's base object, on top of the node's morph when it has one:
// the shape is blended first and the bones move the blend. Per file bone: its node (null when the scene
// has no node of the bone's name: its weights are dropped) and its offset matrix in host axes (mesh
// space into the bone's space at the bind pose). hostWeights holds the weights of each host vertex
// by file bone; the host's Skin keeps every point's weights normalised, files do not always.
void AttachSkinModifier(Scene& scene, SceneNode* node, MeshBase* base,
                        const std::vector<SceneNode*>& boneNodes, const std::vector<Matrix3>& boneOffsets,
                        const VertexWeights& hostWeights);

// A light on a node: type (OMNI_LGT, SPOT_LGT, DIRECT_LGT, AMBIENT_LGT) and colour as the file
// gives them (a colour brighter than 1 becomes the intensity), switched on. A spot or directional
// light with a direction (in the node's host axes) is aimed at a target node one unit along it
// from position.
void AttachLight(Scene& scene, SceneNode* node, int type, Color color, const Point3& position,
                 const Point3& direction);

}  // namespace scene
