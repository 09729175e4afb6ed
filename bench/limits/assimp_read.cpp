// Assimp's own reading of a scene file, for the side-by-side benchmark: the time of
// Importer::ReadFile alone, with no post-processing step, in milliseconds.
//
//     kvdexp_assimp_read SCENE
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvdexp_assimp_read SCENE\n");
    return 2;
  }
  Assimp::Importer importer;
  const auto start = std::chrono::steady_clock::now();
  const aiScene* scene = importer.ReadFile(argv[1], 0);
  const double read = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!scene) {
    std::fprintf(stderr, "%s: %s\n", argv[1], importer.GetErrorString());
    return 1;
  }
  unsigned long faces = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
  std::printf("read_ms %.3f meshes %u faces %lu\n", read, scene->mNumMeshes, faces);
  return 0;
}
