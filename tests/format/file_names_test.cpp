// File titles and directories of export paths, with either separator.
#include <gtest/gtest.h>

#include <string>

#include "export/kvd_exp.h"

namespace {

// Splits each export path at its last separator, '/' or '\', and expects the directory with that
// separator kept and the title without its last dot and what follows.
struct PathCase {
  const char* path;
  const char* title;
  const char* directory;
};
// Only a dot behind the last separator cuts: "C:\a.b\model" keeps "model", while "out/.hidden"
// leaves an empty title.
const PathCase kPaths[] = {
    {"C:\\out\\ship.low.kvd", "ship.low", "C:\\out\\"},
    {"model.kvd", "model", ""},
    {"C:\\a.b\\model", "model", "C:\\a.b\\"},
    {"/home/art/ship.kvd", "ship", "/home/art/"},
    {"C:\\mixed/dir\\hero.kvd", "hero", "C:\\mixed/dir\\"},
    {"C:/maps\\wood.tga", "wood", "C:/maps\\"},
    {"out/.hidden", "", "out/"},
    {"out/", "", "out/"},
    {"", "", ""},
    {"noext", "noext", ""},
};

TEST(FileNames, TitleAndDirectoryOfAPath) {
  for (const auto& c : kPaths) {
    EXPECT_EQ(KvdExp::GetFileTitle(c.path), c.title) << c.path;
    EXPECT_EQ(KvdExp::GetFileDirectory(c.path), c.directory) << c.path;
  }
}

}  // namespace
