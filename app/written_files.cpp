#include "app/written_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/plugin_folder.h"
#include "format/kvd2_model.h"
#include "format/kvd2_reader.h"

namespace {

bool WrittenSince(const std::string& path, const timespec& since, long long* size) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const timespec& written = info.st_mtim;
  *size = static_cast<long long>(info.st_size);
  return written.tv_sec > since.tv_sec ||
         (written.tv_sec == since.tv_sec && written.tv_nsec >= since.tv_nsec);
}

// The side of a square PNG: the width in its IHDR chunk (bytes 16 to 19, big-endian).
int PngSide(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return 0;
  return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<WrittenFile> FindWrittenFiles(const std::string& modelPath, const std::string& bonePath,
                                          const timespec& startedAt, std::string* error) {
  std::vector<WrittenFile> files;
  WrittenFile model{WrittenFile::kModel, modelPath};
  if (WrittenSince(modelPath, startedAt, &model.size)) {
    Kvd2Model read;
    if (ReadKvd2ModelFromPath(modelPath, &read, error, Kvd2Read::kOutline)) {
      model.meshes = read.meshCount;
      model.frames = read.frameCount;
      model.bones = read.boneCount;
      for (const Kvd2Mesh& mesh : read.meshes) {
        model.vertices += mesh.vertexCount;
        model.skin = model.skin || (mesh.hasSkin && mesh.vertexCount > 0);
        if (mesh.materialKey == 0)
          model.untextured.emplace_back(mesh.name, strnlen(mesh.name, sizeof mesh.name));
      }
      files.push_back(model);
      for (const Kvd2Material& material : read.materials) {
        WrittenFile texture{WrittenFile::kTexture, FolderOf(modelPath) + material.textureFile};
        if (material.textureFile[0] && WrittenSince(texture.path, startedAt, &texture.size)) {
          texture.side = PngSide(texture.path);
          bool listed = false;
          for (const WrittenFile& file : files) listed = listed || file.path == texture.path;
          if (!listed) files.push_back(texture);
        }
      }
    }
  }
  WrittenFile bones{WrittenFile::kBones, bonePath};
  if (WrittenSince(bonePath, startedAt, &bones.size)) {
    Kvd2BoneFile read;
    if (ReadKvd2BoneFileFromPath(bonePath, &read, error)) {
      bones.bones = read.boneCount;
      bones.frames = read.frameCount;
      // The bone file is written before the model file; it is listed first, as written.
      files.insert(files.begin(), bones);
    }
  }
  return files;
}

std::string SummaryLine(const WrittenFile& file) {
  std::string line = AsTheUserNamesIt(file.path) + ": " + std::to_string(file.size) + " bytes";
  switch (file.kind) {
    case WrittenFile::kModel:
      line += ", " + Plural(file.meshes, "mesh", "meshes") + ", " + Plural(file.vertices, "vertex", "vertices") +
              ", " + Plural(file.frames, "frame", "frames");
      if (file.skin) line += file.bones > 0 ? ", skin for " + Plural(file.bones, "bone", "bones") : ", skin naming no bone";
      break;
    case WrittenFile::kBones:
      line += ", " + Plural(file.bones, "bone", "bones") + ", " + Plural(file.frames, "frame", "frames");
      break;
    case WrittenFile::kTexture:
      line += ", " + std::to_string(file.side) + " x " + std::to_string(file.side) + " texture";
      break;
  }
  return line;
}
