// The scene walk: every node from the root down, depth first, each handed to the capture that
// suits it. Geometry becomes meshes or tag points, lights become lights; bones are left to the
// bone capture. With "Only selected object" only the host's selected nodes are dispatched.
#include <cstring>
#include <memory>
#include <vector>

#include "export/kvd_exp.h"
#include "export/mesh_queue.h"
#include "log/export_log.h"

namespace {

const Class_ID kTriangleMesh(TRIOBJ_CLASS_ID, 0);
const Class_ID kTargetObject(TARGET_CLASS_ID, 0);

}  // namespace

void KvdExp::WalkNode(INode* node) {
  // Depth first, a node before its children and the children in index order. The walk keeps its
  // own stack of nodes whose children are still to visit, so that a deep chain of linked nodes
  // cannot exhaust the call stack; the child count is asked again before every child.
  struct Pending {
    INode* node;
    int nextChild;
  };
  std::vector<Pending> pending;
  auto visit = [&](INode* visited) {
    if (!visited) return;
    // A copy: the captures evaluate the node again at other times.
    ObjectState os = visited->EvalWorldState(options.animStart * GetTicksPerFrame(), TRUE);
    // With "Only selected object" an unselected node is passed over, its children not: each is
    // judged on its own. Bones are numbered over the whole scene all the same.
    const bool dispatched = !options.onlySelected || visited->Selected();
    if (os.obj && dispatched) {
      switch (os.obj->SuperClassID()) {
        case GEOMOBJECT_CLASS_ID:
          if (!IsBone(visited)) ImportObject(visited, os);
          break;
        case LIGHT_CLASS_ID:
          ImportLight(visited, os);
          break;
        default:
          break;
      }
    }
    pending.push_back({visited, 0});
  };
  // Meshes are split and stripped on the worker pool while the walk goes on.
  MeshQueue queue(*this);
  struct QueueInUse {
    KvdExp& exporter;
    ~QueueInUse() { exporter.meshQueue = nullptr; }
  } inUse{*this};
  meshQueue = &queue;
  visit(node);
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (top.nextChild >= top.node->NumberOfChildren()) {
      pending.pop_back();
      continue;
    }
    INode* child = top.node->GetChildNode(top.nextChild++);
    visit(child);  // may grow the stack: top is not used after this
  }
  // Every material and tag is captured now, so the model's head is known: the file begun ahead
  // takes the meshes converted so far and the last ones as they are finished.
  WriteModelFileAhead();
  queue.FinishAll();
}

void KvdExp::ImportObject(INode* node, ObjectState& os) {
  ExportLog& out = Log();
  const char* name = node->GetName();
  if (!name) name = "";
  if (node->GetVisibility(0) == 0.0f) return;
  if (node->IsHidden(0, FALSE)) return;
  Object* object = os.obj;
  if (!object) return;
  if (object->ClassID() == kTargetObject) return;
  if (!object->CanConvertToType(kTriangleMesh)) return;
  // Only tested: the captures take their own triangle meshes. The result belongs to the host.
  if (!object->ConvertToType(0, kTriangleMesh)) return;

  out.Printf("Importing object [%s]", name);

  if (std::strncmp(name, "tag", 3) == 0) {
    if (TagObject* tag = ImportTag(node, os)) objectList.push_back(tag);
    return;
  }
  // The host's part of the mesh here; its splitting and strips, then its skin, through the queue.
  Mesh faces;
  std::unique_ptr<MeshObject> mesh(GatherMesh(node, &faces));
  if (!mesh) return;
  if (meshQueue) {
    meshQueue->Add(node, std::move(mesh), std::move(faces));
    return;
  }
  MeshQueue alone(*this);
  alone.Add(node, std::move(mesh), std::move(faces));
  alone.FinishAll();
}
