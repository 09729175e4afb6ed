// Bitmap names in a .kvscene: relative names belong to the scene file's folder, absolute names
// stay as they are, so a scene and its images can move together.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/materials.h"
#include "scene/scene_loader.h"
#include "tests/support/export_harness.h"

namespace {

std::string DiffuseMapName(scene::Scene& loaded) {
  Mtl* material = loaded.FindNode("Box")->GetMtl();
  return static_cast<BitmapTex*>(material->GetSubTexmap(ID_DI))->GetMapName();
}

std::string SceneWithDiffuse(const std::string& file) {
  return R"({"materials": [{"name": "M", "diffuse": ")" + file +
         R"("}], "nodes": [{"name": "Box", "material": "M"}]})";
}

struct PathCase {
  const char* written;
  const char* resolved;
};

TEST(KvSceneTexturePaths, RelativeNamesResolveAgainstTheSceneFolder) {
  const PathCase cases[] = {
      {"skin.png", "/scenes/hero/skin.png"},
      {"textures/skin.png", "/scenes/hero/textures/skin.png"},
      {"./textures/../skin.png", "/scenes/hero/skin.png"},
      {"../shared/rock.tga", "/scenes/shared/rock.tga"},
      {"textures\\\\skin.png", "/scenes/hero/textures/skin.png"},  // written on Windows
      {"/library/maps/skin.png", "/library/maps/skin.png"},
      {"", ""},  // an empty name stays empty
  };
  for (const PathCase& c : cases) {
    std::string error;
    auto loaded = scene::ParseKvScene(SceneWithDiffuse(c.written), "/scenes/hero", "paths.kvscene", &error);
    ASSERT_NE(loaded, nullptr) << c.written << ": " << error;
    EXPECT_EQ(DiffuseMapName(*loaded), c.resolved) << c.written;
  }
}

// Loaded from a file by a relative path, from another working folder: the map names a file that exists.
TEST(KvSceneTexturePaths, AFileLoadedByARelativePathFindsItsImage) {
  kvdtest::TempDir dir;
  std::filesystem::create_directories(dir.file("hero/maps"));
  std::ofstream(dir.file("hero/maps/skin.png")) << "png";
  std::ofstream(dir.file("hero/box.kvscene")) << SceneWithDiffuse("maps/skin.png");

  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string error;
  auto loaded = scene::LoadScene("hero/box.kvscene", {}, &error);
  std::filesystem::current_path(previous);
  ASSERT_NE(loaded, nullptr) << error;

  std::string name = DiffuseMapName(*loaded);
  EXPECT_TRUE(std::filesystem::path(name).is_absolute()) << name;
  EXPECT_TRUE(std::filesystem::equivalent(name, dir.file("hero/maps/skin.png"))) << name;
}

}  // namespace
