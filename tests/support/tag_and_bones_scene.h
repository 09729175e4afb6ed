// A small .kvscene for the tests that start the command: frames 0 to 10, a tag that moves, and a
// chain of two bones.
#pragma once

namespace kvdtest {

inline constexpr const char* kTagAndBonesScene = R"({"version": 1, "frameRate": 30, "animationRange": [0, 10],
 "nodes": [
  {"name": "tagHead",
   "transform": {"positionKeys": [{"frame": 0, "value": [0, 0, 0]}, {"frame": 10, "value": [0, 0, 5]}]},
   "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}},
  {"name": "Bone01", "object": {"type": "bone"}, "children": [{"name": "Bone02", "object": {"type": "bone"}}]}
 ]})";

}  // namespace kvdtest
