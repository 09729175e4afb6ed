// The scene itself: ownership of nodes and objects, the hierarchy, the frame rate, and the system
// log through which the plug-in reports failures to the host application.
#include "scene/scene.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "host/format_text.h"
#include "scene/mesh_supply.h"

namespace scene {

Scene::Scene() {
  nodes.push_back(std::make_unique<SceneNode>());
  root = nodes.back().get();
  root->name = "Scene Root";
  root->owner = this;
}

Scene::~Scene() = default;

SceneNode* Scene::CreateNode(const std::string& name, SceneNode* parent) {
  if (!parent) parent = root;
  nodes.push_back(std::make_unique<SceneNode>());
  SceneNode* node = nodes.back().get();
  node->name = name;
  node->owner = this;
  node->parent = parent;
  parent->children.push_back(node);
  return node;
}

void Scene::Reparent(SceneNode* node, SceneNode* newParent) {
  if (!node || node == root) return;
  if (!newParent) newParent = root;
  // Linking a node below itself would make the hierarchy a loop; such a move is refused.
  for (SceneNode* up = newParent; up; up = up->parent)
    if (up == node) return;
  if (SceneNode* old = node->parent) std::erase(old->children, node);
  node->parent = newParent;
  newParent->children.push_back(node);
}

TransformController* Scene::ControllerOf(SceneNode* node) {
  if (!node->controller) node->controller = Create<TransformController>();
  return node->controller;
}

void Scene::SetAnimRangeFrames(int startFrame, int endFrame) {
  animRange = Interval(startFrame * ticksPerFrame, endFrame * ticksPerFrame);
}

void Scene::SetFrameRate(int framesPerSecond) {
  if (framesPerSecond <= 0) return;
  // Rates above one frame a tick cannot be told apart; the finest the host has is one tick.
  ticksPerFrame = std::max(1, TIME_TICKSPERSEC / framesPerSecond);
  SetTicksPerFrame(ticksPerFrame);
}

void Scene::Activate() { SetTicksPerFrame(ticksPerFrame); }

SceneNode* Scene::FindNode(const std::string& name) {
  for (SceneNode* node : AllNodes())
    if (node->name == name) return node;
  return nullptr;
}

std::vector<SceneNode*> Scene::AllNodes() {
  std::vector<SceneNode*> order;
  order.reserve(nodes.size());
  std::vector<SceneNode*> pending{root};
  while (!pending.empty()) {
    SceneNode* node = pending.back();
    pending.pop_back();
    order.push_back(node);
    // Children go on the stack last first, so that the first child is visited next.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(*it);
  }
  return order;
}

void Scene::LogEntry(DWORD type, BOOL dialogue, const char* title, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  if (type & SYSLOG_ERROR) {
    errors.push_back(text);
    if (errorSink) errorSink(text);
  } else {
    warnings.push_back(text);
  }
}

}  // namespace scene
