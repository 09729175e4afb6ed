// Building and querying the in-memory scene: the root, node order, lookups, the frame rate, the
// system log, and what lights and materials report through the host interfaces.
#include <gtest/gtest.h>

#include "scene/scene.h"

namespace {

using scene::Scene;
using scene::SceneNode;

TEST(SceneBuilding, RootAndChildOrder) {
  Scene s;
  SceneNode* root = s.Root();
  EXPECT_EQ(s.GetRootNode(), root);
  EXPECT_STREQ(root->GetName(), "Scene Root");
  EXPECT_TRUE(root->IsRootNode());
  EXPECT_EQ(root->GetObjectRef(), nullptr);

  SceneNode* a = s.CreateNode("a");
  SceneNode* b = s.CreateNode("b");
  // Two nodes named "a1" under different parents: names need not be unique in a scene, and the
  // lookups below depend on the pair.
  SceneNode* a1 = s.CreateNode("a1", a);
  SceneNode* dup = s.CreateNode("a1", b);
  ASSERT_EQ(root->NumberOfChildren(), 2);
  EXPECT_EQ(root->GetChildNode(0), a);
  EXPECT_EQ(root->GetChildNode(1), b);
  EXPECT_EQ(root->GetChildNode(2), nullptr);
  EXPECT_EQ(a1->GetParentNode(), a);
  // Pre-order: a node, then its whole subtree, then its next sibling. a1 therefore comes before b,
  // though it was created after it.
  EXPECT_EQ(s.AllNodes(), (std::vector<SceneNode*>{root, a, a1, b, dup}));
  EXPECT_EQ(s.FindNode("a1"), a1);  // the first in pre-order
  EXPECT_EQ(s.FindNode("missing"), nullptr);

  s.Reparent(a1, b);
  EXPECT_EQ(a->NumberOfChildren(), 0);
  // A moved node goes to the end of its new parent's children, here behind dup at index 0.
  EXPECT_EQ(b->GetChildNode(1), a1);
  // Would make a loop in the tree. The call reports nothing, so the unchanged parent is the
  // evidence.
  s.Reparent(b, a1);  // below its own child: refused
  EXPECT_EQ(b->GetParentNode(), root);
  EXPECT_EQ(s.ControllerOf(a), s.ControllerOf(a));  // made once
}

TEST(SceneBuilding, FrameRateSetsTheHostTicks) {
  struct Case {
    int fps, ticks;
  };
  const Case cases[] = {{30, 160}, {25, 192}, {60, 80}, {24, 200}};
  // Ticks are 4800 divided by the rate, for example 4800 / 24 = 200. The range is given in frames
  // and stored in ticks, so the rate is set before it: at 25 frames a second, frame 2 is tick 384.
  for (const auto& c : cases) {
    Scene s;
    s.SetFrameRate(c.fps);
    EXPECT_EQ(s.TicksPerFrame(), c.ticks);
    EXPECT_EQ(GetTicksPerFrame(), c.ticks);
    s.SetAnimRangeFrames(2, 10);
    EXPECT_EQ(s.GetAnimRange().Start(), 2 * c.ticks);
    EXPECT_EQ(s.GetAnimRange().End(), 10 * c.ticks);
  }
  Scene other;
  other.SetFrameRate(0);  // meaningless: the rate is kept
  EXPECT_EQ(other.TicksPerFrame(), 160);
  // The loop left the host at 200 ticks; activating a scene makes its own rate the host's.
  other.Activate();
  EXPECT_EQ(GetTicksPerFrame(), 160);
}

TEST(SceneBuilding, LogKeepsErrorsAndPassesThemOn) {
  Scene s;
  std::vector<std::string> seen;
  // The sink receives errors but not warnings, which is why seen is compared with s.errors at the
  // end.
  s.errorSink = [&](const std::string& text) { seen.push_back(text); };
  LogSys* log = s.Log();
  log->LogEntry(SYSLOG_ERROR, FALSE, "KVD", "cannot write %s (%d)", "out.kvd", 13);
  log->LogEntry(SYSLOG_WARN, FALSE, "KVD", "careful %d", 1);
  // The length is checked below, so a formatter that cuts the text at a fixed size fails.
  log->LogEntry(SYSLOG_ERROR, TRUE, "KVD", "%s", std::string(3000, 'x').c_str());  // longer than any buffer
  ASSERT_EQ(s.errors.size(), 2u);
  EXPECT_EQ(s.errors[0], "cannot write out.kvd (13)");
  EXPECT_EQ(s.errors[1].size(), 3000u);
  EXPECT_EQ(s.warnings, std::vector<std::string>{"careful 1"});
  EXPECT_EQ(seen, s.errors);
}

TEST(SceneBuilding, LightsAndMaterialsAnswerThroughTheHost) {
  Scene s;
  auto* light = s.Create<scene::LightBase>();
  light->type = DIRECT_LGT;
  light->intensity = 2;
  // Tick 50 lies halfway between the keys, so red is 0.5 and green 0.25.
  light->colorKeys = {{0, Color(0, 0, 0)}, {100, Color(1, 0.5f, 0)}};
  LightState state;
  Interval valid = FOREVER;
  ASSERT_EQ(light->EvalLightState(50, valid, &state), REF_SUCCEED);
  EXPECT_EQ(state.type, DIRECT_LGT);
  EXPECT_FLOAT_EQ(state.color.r, 0.5f);
  EXPECT_FLOAT_EQ(state.color.g, 0.25f);
  EXPECT_EQ(state.intens, 2.0f);
  EXPECT_TRUE(state.on);
  light->on = false;
  light->EvalLightState(50, valid, &state);
  EXPECT_FALSE(state.on);
  EXPECT_EQ(light->EvalLightState(0, valid, nullptr), REF_FAIL);
  EXPECT_EQ(light->SuperClassID(), LIGHT_CLASS_ID);

  auto* bitmap = s.Create<scene::BitmapTexture>();
  bitmap->fileName = "wood.png";
  auto* standard = s.Create<scene::StandardMaterial>();
  standard->maps[ID_DI] = bitmap;
  EXPECT_EQ(standard->GetSubTexmap(ID_DI), bitmap);
  EXPECT_EQ(standard->GetSubTexmap(ID_RL), nullptr);
  EXPECT_STREQ(static_cast<BitmapTex*>(standard->GetSubTexmap(ID_DI))->GetMapName(), "wood.png");
  auto* multi = s.Create<scene::MultiMaterial>();
  // An empty slot still counts, so NumSubMtls is 2. Slot 1 and the nonexistent slot 7 both answer
  // null.
  multi->slots = {standard, nullptr};
  EXPECT_EQ(multi->NumSubMtls(), 2);
  EXPECT_EQ(multi->GetSubMtl(0), standard);
  EXPECT_EQ(multi->GetSubMtl(1), nullptr);
  EXPECT_EQ(multi->GetSubMtl(7), nullptr);
}

}  // namespace
