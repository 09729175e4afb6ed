// libFuzzer target over the .kvscene reader. Any input must be refused with one line, or read into
// a scene whose every mesh builds and whose every node evaluates at the first, middle and last time
// of its range. Seeds: the scenes of examples/ (see the README).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/scene_checks.h"
#include "scene/scene_loader.h"

using fuzzing::check;
using fuzzing::evaluateAll;
using fuzzing::workFolder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<scene::Scene> scene = scene::ParseKvScene(text, workFolder(), "input.kvscene", &error);
  if (!scene) {
    check(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  evaluateAll(*scene);
  return 0;
}
