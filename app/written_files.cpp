/*
 * Turns the notes kept by a run's file batch into a list of written files, and each entry into a
 * line of text for the user. A file is listed when its path is not empty, the batch has it waiting
 * and its note can be read. The textures are found through the model's note, so without a listed
 * model none are looked for. The finished order is bones, model, textures.
 */
#include "app/written_files.h"

#include "app/plugin_folder.h"
#include "format/file_notes.h"
#include "io/atomic_file.h"

namespace {

// Keeps the slash so that a file name can be appended directly: "out/hero.kvd" gives "out/", and
// "hero.kvd" gives an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<WrittenFile> FindWrittenFiles(const std::string& modelPath, const std::string& bonePath,
                                          const FileBatch& files) {
  std::vector<WrittenFile> written;
  std::string note;
  WrittenFile model{WrittenFile::kModel, modelPath};
  ModelNote described;
  // The order of the conditions matters: Waits supplies the note that ReadModelNote then takes
  // apart.
  if (!modelPath.empty() && files.Waits(modelPath, &model.size, &note) && ReadModelNote(note, &described)) {
    model.meshes = described.meshes;
    model.frames = described.frames;
    model.bones = described.bones;
    model.vertices = described.vertices;
    model.skin = described.skin;
    model.untextured = described.untextured;
    written.push_back(model);
    for (const std::string& image : described.textures) {
      WrittenFile texture{WrittenFile::kTexture, FolderOf(modelPath) + image};
      // Materials may share an image, so a path already in the list is not added twice.
      bool listed = false;
      for (const WrittenFile& file : written) listed = listed || file.path == texture.path;
      if (!image.empty() && !listed && files.Waits(texture.path, &texture.size, &note) &&
          ReadTextureNote(note, &texture.side))
        written.push_back(texture);
    }
  }
  WrittenFile bones{WrittenFile::kBones, bonePath};
  BoneNote boneNote;
  if (!bonePath.empty() && files.Waits(bonePath, &bones.size, &note) && ReadBoneNote(note, &boneNote)) {
    bones.bones = boneNote.bones;
    bones.frames = boneNote.frames;
    // The bone file is written before the model file; it is listed first, as written.
    written.insert(written.begin(), bones);
  }
  return written;
}

std::string SummaryLine(const WrittenFile& file) {
  std::string line = AsTheUserNamesIt(file.path) + ": " + std::to_string(file.size) + " bytes";
  switch (file.kind) {
    case WrittenFile::kModel:
      line += ", " + Plural(file.meshes, "mesh", "meshes") + ", " + Plural(file.vertices, "vertex", "vertices") +
              ", " + Plural(file.frames, "frame", "frames");
      // The bone count tells two skins apart: 9 gives "skin for 9 bones", 0 gives "skin naming no
      // bone".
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
