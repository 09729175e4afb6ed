// The window's view state: what the keys do to it and what the title tells.
#include "viewer/controls.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

// Frames run from 0 to 2, and the two meshes add up to 15 triangles.
viewer::ViewScene ThreeFrames() {
  viewer::ViewScene scene;
  scene.frameCount = 3;
  scene.meshes.resize(2);
  scene.meshes[0].triangleCount = 10;
  scene.meshes[1].triangleCount = 5;
  scene.tags.resize(1);
  scene.bones.resize(4);
  return scene;
}

TEST(ViewerControls, KeysStepToggleAndReset) {
  const viewer::ViewScene scene = ThreeFrames();
  viewer::ViewState state = viewer::StartView(scene, 100, 50);
  const viewer::Camera start = state.draw.camera;
  auto press = [&](int key) { viewer::Apply(state, scene, viewer::ActionForKey(key)); };

  // With three frames, a step back from frame 0 lands on 2, and the step forward from 2 returns to
  // 0.
  press(GLFW_KEY_LEFT);  // steps wrap round the ends
  EXPECT_EQ(state.draw.frame, 2);
  press('.');
  EXPECT_EQ(state.draw.frame, 0);
  press(' ');
  EXPECT_TRUE(state.playing);
  press(GLFW_KEY_RIGHT);  // a step pauses
  EXPECT_FALSE(state.playing);
  EXPECT_EQ(state.draw.frame, 1);

  press('W');
  EXPECT_EQ(state.draw.mode, viewer::DrawMode::kWireframe);
  // S pressed in wireframe goes straight to strips; pressed again in strips it returns to shaded,
  // not to wireframe.
  press('S');
  EXPECT_EQ(state.draw.mode, viewer::DrawMode::kStrips);
  press('S');
  EXPECT_EQ(state.draw.mode, viewer::DrawMode::kShaded);
  press('B');
  press('T');
  EXPECT_TRUE(state.draw.showBones);
  EXPECT_FALSE(state.draw.showTags);

  // Moves the camera away first, so that the reset has something to undo; start was copied before
  // any key was pressed.
  viewer::Orbit(state.draw.camera, 40, 10);
  viewer::Zoom(state.draw.camera, 3);
  press('R');
  EXPECT_EQ(state.draw.camera.yaw, start.yaw);
  EXPECT_EQ(state.draw.camera.distance, start.distance);
  press(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(state.closing);
}

TEST(ViewerControls, TitleTellsFileFrameAndCounts) {
  const viewer::ViewScene scene = ThreeFrames();
  viewer::ViewState state = viewer::StartView(scene, 100, 50);
  state.draw.frame = 1;
  state.draw.mode = viewer::DrawMode::kStrips;
  // Triangles are summed over the meshes, 10 + 5, the frame is counted from 0, and a single tag is
  // written without the plural s.
  EXPECT_EQ(viewer::WindowTitle("hero.kvd", scene, state),
            "hero.kvd - frame 1 of 0 to 2 - 2 meshes, 15 triangles, 1 tag, 4 bones - strips");
}

}  // namespace
