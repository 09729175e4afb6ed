// What the host knows of the scene it opened, for the notes of a run, `kvdexp tree` and the
// report: its frame rate and animation range, its takes, its bones and skinned meshes.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

struct SceneFacts {
  int framesPerSecond = 30;  // the rate the scene is sampled at
  int fileFrameRate = 0;     // the rate the file names, 0 when none
  int keyFrameRate = 0;      // where it names none, the usual rate the take's keys fall on, or 0
  int firstFrame = 0, lastFrame = 0;
  bool hasTakes = false;
  std::string take;       // the take the animation range comes from
  int bones = 0;          // nodes that are bones: bone objects and biped parts
  int skinnedMeshes = 0;  // nodes with a Skin modifier
  int meshes = 0;         // nodes whose object makes a triangle mesh (tags among them), bones aside
  int Frames() const { return lastFrame - firstFrame + 1; }
};

SceneFacts DescribeScene(scene::Scene& scene);

// Every file a run reads of the scene, as the user names them: the scene file, what its loader
// read besides (buffers, material libraries, motions) and the texture files its materials name.
// Images embedded in the scene file come with it and are not listed.
std::vector<std::string> SceneInputs(scene::Scene& scene, const std::string& scenePath);

// The texture files the scene's materials name that are not there, each with where the host looked
// for it: the path the scene gives, and the file's name beside the scene, letter case ignored.
std::vector<std::pair<std::string, std::string>> MissingTextureFiles(scene::Scene& scene,
                                                                     const std::string& scenePath);

// "the file's own", "the file names none", "given by --fps"...: where the rate comes from.
std::string FrameRateOrigin(const SceneFacts& facts, bool givenOnCommandLine);
