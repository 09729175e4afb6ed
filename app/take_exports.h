// `kvdexp export --all-takes`: every animation of the scene file exported into a model and bone
// file of its own, each take with its own range.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

// The file of each take beside path: "hero.kvd" and the take "walk" give "hero_walk.kvd". A take's
// name keeps its letters, digits, '-' and '.', the rest become '_'; names that come out alike
// (letter case ignored, for file systems that ignore it) are told apart by "_2", "_3", ...
std::vector<std::string> TakeFilePaths(const std::string& path, const std::vector<scene::Take>& takes);
