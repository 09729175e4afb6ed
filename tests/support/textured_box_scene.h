// A small .kvscene for the tests that start the command: a textured quad that moves from frame 0
// to 100 and a chain of two bones, so that a run writes a model, a bone file and a PNG.
#pragma once

#include <string>

namespace kvdtest {

// Its animation range ends at lastFrame; the quad's material takes its picture from texture
// (beside the scene), or the quad has no material at all when texture is empty.
inline std::string TexturedBoxScene(int lastFrame, const std::string& texture = "wood.png") {
  const std::string material = texture.empty() ? "" : R"("material": "Wood", )";
  return R"({"version": 1, "frameRate": 30, "animationRange": [0, )" + std::to_string(lastFrame) + R"(],
 "materials": [{"name": "Wood", "type": "standard", "diffuse": ")" +
         (texture.empty() ? std::string("wood.png") : texture) + R"("}],
 "nodes": [
  {"name": "Box", )" +
         material +
         R"("transform": {"positionKeys": [{"frame": 0, "value": [0, 0, 0]}, {"frame": 100, "value": [10, 0, 0]}]},
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
              "faces": [[0, 1, 2], [1, 3, 2]],
              "textureVertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
              "textureFaces": [[0, 1, 2], [1, 3, 2]]}},
  {"name": "Arm", "object": {"type": "bone"},
   "children": [{"name": "Hand", "transform": {"position": [10, 0, 0]}, "object": {"type": "bone"}}]}
 ]})";
}

}  // namespace kvdtest
