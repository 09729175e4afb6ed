// Texture names as files made on Windows give them, found beside the scene: other letter cases,
// backslashes and the author's drive paths; the titles of embedded images; and the folder that
// holds a scene's embedded images, gone with the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scene/texture_files.h"
#include "tests/support/export_harness.h"

namespace {

namespace fs = std::filesystem;

struct LookupCase {
  const char* name;   // as the scene file gives it
  const char* found;  // relative to the scene's folder, or a drive path as given
};

TEST(TextureLookup, FindsTheFileBesideTheSceneWhateverCaseAndFolderTheNameGives) {
  kvdtest::TempDir dir;
  fs::create_directories(dir.file("maps"));
  for (const char* file : {"wood.png", "mp5sil.bmp", "maps/stone.tga", "Mixed.png", "mixed.png", "rock.TGA"})
    std::ofstream(dir.file(file)) << "image";
  const LookupCase cases[] = {
      {"wood.png", "wood.png"},
      {"WOOD.PNG", "wood.png"},
      {"MP5SIL.BMP", "mp5sil.bmp"},
      {"Maps/Stone.TGA", "maps/stone.tga"},
      {"maps\\stone.tga", "maps/stone.tga"},
      {"MAPS\\STONE.TGA", "maps/stone.tga"},
      {"D:\\art\\wood.tga", "D:/art/wood.tga"},  // nowhere: the name as given, reported missing
      {"D:\\art\\Wood.png", "wood.png"},
      {"C:\\Models\\Guns\\MP5SIL.BMP", "mp5sil.bmp"},
      {"/home/artist/maps/Wood.PNG", "wood.png"},
      {"/home/artist/rock.tga", "rock.TGA"},
      {"textures/rock.tga", "rock.TGA"},
      {"mixed.png", "mixed.png"},  // the exact spelling wins
      {"MIXED.PNG", "Mixed.png"},  // else the first in byte order, every time
      {"missing.png", "missing.png"},
  };
  for (const LookupCase& c : cases) {
    const std::string found = scene::ResolveTexturePath(dir.path(), c.name);
    // A drive path is no path under the scene's folder.
    EXPECT_EQ(found, c.found[1] == ':' ? std::string(c.found) : dir.file(c.found)) << c.name;
  }
}

struct TitleCase {
  const char* imageName;
  const char* title;
};

TEST(TextureLookup, EmbeddedImagesAreNamedByTheirOwnNameElseByTheSceneAndTheMaterial) {
  const TitleCase cases[] = {
      {"CesiumLogoFlat.png", "CesiumLogoFlat"},
      {"..\\Primitives\\GridGrey.tga", "GridGrey"},
      {"textures/Bark.JPEG", "Bark"},
      {"Material.001_baseColor", "Material.001_baseColor"},  // no image extension to drop
      {"wood: old?", "wood_ old_"},
      {"", "jeep1_Material01"},
      {"textures/", "jeep1_Material01"},
      {"..", "jeep1_Material01"},
  };
  for (const TitleCase& c : cases)
    EXPECT_EQ(scene::EmbeddedImageTitle(c.imageName, "jeep1", "Material01"), c.title) << c.imageName;
}

TEST(TextureLookup, EmbeddedImagesLiveInAFolderOfTheirOwnThatGoesWithIt) {
  std::string root, first, second;
  {
    scene::EmbeddedImageFolder folder;
    EXPECT_EQ(folder.Path(), "");
    const unsigned char bytes[] = {1, 2, 3, 4};
    std::string error;
    first = folder.Write(bytes, sizeof bytes, "skin", "png", &error);
    second = folder.Write(bytes, 2, "skin", "png", &error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_FALSE(second.empty()) << error;
    root = folder.Path();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).filename(), "skin.png");
    EXPECT_EQ(fs::path(second).filename(), "skin.png");
    EXPECT_EQ(fs::file_size(first), 4u);
    EXPECT_EQ(fs::file_size(second), 2u);
    EXPECT_EQ(fs::path(first).parent_path().parent_path(), fs::path(root));

    // The bytes' own kind wins over the one the file declares.
    const unsigned char jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0, 0x10};
    const std::string declaredPng = folder.Write(jpeg, sizeof jpeg, "photo", "png", &error);
    EXPECT_EQ(fs::path(declaredPng).filename(), "photo.jpg") << error;
    const unsigned char tga[] = {0, 0, 2, 0};
    EXPECT_EQ(fs::path(folder.Write(tga, sizeof tga, "texels", "tga", &error)).filename(), "texels.tga")
        << error;

    scene::EmbeddedImageFolder other;
    ASSERT_FALSE(other.Write(bytes, 1, "skin", "png", &error).empty()) << error;
    EXPECT_NE(other.Path(), root);
  }
  EXPECT_FALSE(fs::exists(root)) << root;
}

}  // namespace
