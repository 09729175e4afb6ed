// Texture conversion: every kept material's texture becomes a square 8-bit RGBA PNG beside the
// model file, whose side is a power of two from 8 to 512, and the model's material records name
// those images with the materials' keys. Runs before the meshes are converted, so that each mesh
// key can be matched against a record. The images themselves are made by texture_image.cpp, most
// of them ahead while the walk goes on; this file names them and writes them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "export/kvd_exp.h"
#include "io/atomic_file.h"
#include "format/file_notes.h"
#include "format/kvd2_model.h"
#include "format/kvd2_reader.h"
#include "format/model_conversion.h"
#include "format/texture_image.h"
#include "format/texture_side.h"
#include "log/export_log.h"

namespace {

constexpr int kSmallestSide = 8;
constexpr int kLargestSide = 512;

int largestPowerOfTwoNotAbove(int n) {
  if (n <= 0) return 0;
  int p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One file on disk, however its path is spelled.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003ull ^
                                           static_cast<unsigned long long>(id.device));
  }
};

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool fileIdOf(const std::string& path, FileId* id) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  id->device = info.st_dev;
  id->inode = info.st_ino;
  return true;
}

bool sameBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> there;
  std::string ignored;
  return ReadFileBytes(path, &there, &ignored) && there == bytes;
}

// Two spellings of one existing file are one source; a missing file is known by its text.
std::string sourceKey(const std::string& source) {
  FileId id;
  if (!fileIdOf(source, &id)) return "=" + source;
  return "#" + std::to_string(id.device) + ":" + std::to_string(id.inode);
}

// The image names the model file at the target path holds from an earlier export: those images
// are that model's own, so this export may replace them.
std::unordered_set<std::string> namesOfEarlierModel(const std::string& modelPath) {
  std::unordered_set<std::string> names;
  Kvd2Model earlier;
  std::string ignored;
  if (modelPath.empty() || !ReadKvd2ModelFromPath(modelPath, &earlier, &ignored, Kvd2Read::kMaterials))
    return names;
  for (const Kvd2Material& material : earlier.materials)
    if (material.textureFile[0])
      names.insert(
          std::string(material.textureFile, strnlen(material.textureFile, sizeof material.textureFile)));
  FreeKvd2Model(&earlier);
  return names;
}

// The text a material record keeps of a file name.
std::string recordText(const std::string& fileName) {
  Kvd2Material record;
  CopyFixedName(record.textureFile, fileName);
  return record.textureFile;
}

// The most characters of a file name a material record keeps.
constexpr std::size_t kLongestFileName = kvd2::kNameSize - 1;

// title.png, or title_N.png for suffix N, with the title shortened as far as the name must be to
// fit a material record; a character of several bytes is never cut in two.
std::string fittedName(const std::string& title, int suffix, bool* shortened) {
  const std::string end = (suffix > 0 ? "_" + std::to_string(suffix) : std::string()) + ".png";
  std::size_t keep = title.size();
  if (keep + end.size() > kLongestFileName) {
    keep = kLongestFileName - end.size();
    while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80) --keep;
    *shortened = true;
  }
  return title.substr(0, keep) + end;
}

bool isLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The images of one conversion, in two steps. First every image is taken from the work that made
// it, which may still be making it, while other runs into the folder go on. Then, with the folder
// locked against them (FileBatch::LockFolder), each image gets its file name and is written: no
// image overwrites another, a texture it was made from, an image of another model that shares the
// folder, or a file a link there names.
class TextureImages {
 public:
  TextureImages(KvdExp& exporter, ExportLog& log, const std::string& directory, FileBatch* batch,
                TextureImageWork& work)
      : exporter(exporter), log(log), directory(directory), batch(batch), work(work) {}

  void Take(const std::string& source, const char* materialName) {
    FileId id;
    if (fileIdOf(source, &id)) sourceFiles.insert(id);
    if (batch) batch->Reads(source, "the texture " + source + " of material " + materialName);
    const std::string key = sourceKey(source);
    if (!images.count(key)) images[key].image = work.Take(key, source, materialName);
  }

  // The model file at the target path, from an earlier export: the images it names are that
  // model's own, so this export may replace them. Read once the folder is locked.
  void TakeEarlierModel(const std::string& modelPath) { earlierNames = namesOfEarlierModel(modelPath); }

  // The file name of the image for this source, choosing it and writing the image the first time
  // it is asked for.
  std::string NameFor(const std::string& source, const char* materialName) {
    const std::string key = sourceKey(source);
    Named& named = images[key];
    if (named.fileName.empty()) {
      bool keepSource = false;
      named.fileName = chooseName(source, key, materialName, named.image, &keepSource);
      claimed.emplace(lowerCase(named.fileName), key);
      if (!keepSource && !named.image.png.empty()) write(named, materialName);
      named.image.png = {};
    }
    return named.fileName;
  }

 private:
  struct Named {
    TextureImage image;
    std::string fileName;  // once named
  };

  void write(const Named& named, const char* materialName) {
    const std::string path = directory + named.fileName;
    std::string error;
    if (!WriteFileAtomically(path, named.image.png, &error, batch)) {
      exporter.ReportError("!!! Cannot write texture image %s for material %s: %s", path.c_str(),
                           materialName, WriterReason(error, path).c_str());
      return;
    }
    // The side of the square image, from its header (IHDR's width, big-endian at byte 16), for the
    // run's summary.
    const std::vector<std::uint8_t>& png = named.image.png;
    if (batch && png.size() >= 24)
      batch->Describe(path, DescribeTexture(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]));
  }

  // The first of title.png, title_1.png, ... that this image may take: not taken by another
  // texture of this run, not a texture this run reads, not a link, and either free or an image
  // this model already owns (the earlier model at the target path names it, or it holds the very
  // bytes). A name longer than a material record holds is shortened to fit.
  std::string chooseName(const std::string& source, const std::string& key, const char* materialName,
                         const TextureImage& image, bool* keepSource) {
    FileId ownId;
    const bool sourceOnDisk = fileIdOf(source, &ownId);
    const std::string title = KvdExp::GetFileTitle(source);
    const std::string texture = "texture " + source + " of material " + materialName;
    std::vector<std::string> moves;  // why each name before the chosen one was passed over
    bool shortened = false;          // whether fileName had to be shortened
    std::string fileName = fittedName(title, 0, &shortened);
    for (int suffix = 1;; ++suffix) {
      const std::string path = directory + fileName;
      bool nextShortened = false;
      const std::string next = fittedName(title, suffix, &nextShortened);
      auto claim = claimed.find(lowerCase(fileName));
      const bool takenByName = claim != claimed.end() && claim->second != key;
      FileId there;
      const bool exists = fileIdOf(path, &there);
      const bool isOwnSource = exists && sourceOnDisk && there == ownId;
      if (isLink(path))
        moves.push_back("File name " + fileName + " is a link");
      else if (!takenByName && isOwnSource && image.sourceIsReady) {
        *keepSource = true;
        return settled(fileName, moves, texture, title, shortened);
      } else if (!takenByName && isOwnSource)
        moves.push_back(path + " is the texture's own file");
      else if (takenByName || (exists && sourceFiles.count(there) > 0))
        moves.push_back("File name " + fileName + " is taken by another texture");
      else if (exists && isRegularFile(path) && !earlierNames.count(recordText(fileName)) &&
               !sameBytes(path, image.png))
        moves.push_back(path + " holds an image of another model");
      else
        return settled(fileName, moves, texture, title, shortened);
      fileName = next;
      shortened = nextShortened;
    }
  }

  // Logs why the image did not get its title's own name: each name passed over on a line of its
  // own, and the name taken once, as a notice when it is new to the model, and only as a log line
  // when the earlier model at the target path named it already, as then nothing changed since the
  // last export. A name shortened to fit is always a notice, as the file no longer bears its
  // texture's title.
  std::string settled(const std::string& fileName, const std::vector<std::string>& moves,
                      const std::string& texture, const std::string& title, bool shortened) {
    if (shortened)
      log.Printf(
          "! Texture file name %s.png is longer than the %zu characters a material record holds: "
          "written as %s",
          title.c_str(), kLongestFileName, fileName.c_str());
    if (moves.empty()) return fileName;
    for (std::size_t i = 0; i + 1 < moves.size(); ++i) log.Printf("%s", moves[i].c_str());
    const char* mark = earlierNames.count(recordText(fileName)) ? "" : "! ";
    log.Printf("%s%s: %s is written as %s", mark, moves.back().c_str(), texture.c_str(), fileName.c_str());
    return fileName;
  }

  KvdExp& exporter;
  ExportLog& log;
  const std::string& directory;
  FileBatch* const batch;  // where the images wait for the run's end; none: written at once
  TextureImageWork& work;
  std::unordered_set<std::string> earlierNames;          // images the earlier model file names
  std::unordered_map<std::string, Named> images;         // source key -> its image and name
  std::unordered_map<std::string, std::string> claimed;  // lower-case file name -> source key
  std::unordered_set<FileId, FileIdHash> sourceFiles;
};

const char* nonEmpty(const char* text) { return text && *text ? text : nullptr; }

}  // namespace

int textureSide(int width, int height) {
  const int pw = largestPowerOfTwoNotAbove(width);
  const int ph = largestPowerOfTwoNotAbove(height);
  int side;
  if (pw == ph) {
    side = pw;
  } else {
    const int mean = (pw + ph) / 2;
    side = mean == 0 ? kSmallestSide : largestPowerOfTwoNotAbove(mean);
  }
  return std::clamp(side, kSmallestSide, kLargestSide);
}

void KvdExp::ConvertTextures(Kvd2Model* model, const std::string& directory) {
  if (!model || !materialList) return;
  ExportLog& out = Log();

  // The images the walk started are taken from here; DevIL is initialised again for each call.
  if (!textureWork) textureWork = std::make_unique<TextureImageWork>(*this);
  std::unique_ptr<TextureImageWork> work = std::move(textureWork);
  auto sourceOf = [](const MaterialRecord& record) {
    return nonEmpty(record.diffuseMap) ? record.diffuseMap : nonEmpty(record.environmentMap);
  };
  TextureImages images(*this, out, directory, fileBatch, *work);
  std::size_t k = 0;
  for (const auto& record : materialList->materials) {
    if (!record) continue;
    if (const char* source = sourceOf(*record); source && k++ < model->materials.size())
      images.Take(source, record->name ? record->name : "");
  }

  // From here to the end of the run, one run at a time names files in the folder.
  std::string error;
  if (fileBatch && !fileBatch->LockFolder(directory, &error))
    ReportError("!!! Cannot name the texture images in %s: %s", directory.empty() ? "." : directory.c_str(),
                WriterReason(error, directory).c_str());
  images.TakeEarlierModel(exportPath);

  k = 0;
  for (std::size_t i = 0; i < materialList->materials.size(); ++i) {
    MaterialRecord* record = materialList->materials[i].get();
    if (!record) continue;
    const char* name = record->name ? record->name : "";
    const char* source = sourceOf(*record);
    if (!source) {
      out.Printf("!!! Invalid texture file name for material %s\n", name);  // Kept as printed.
      // No record carries it, so no mesh may refer to it.
      record->key = 0;
      continue;
    }
    if (k >= model->materials.size()) break;
    record->key = static_cast<std::uint32_t>(i + 1);
    const std::string fileName = images.NameFor(source, name);
    Kvd2Material& target = model->materials[k];
    CopyFixedName(target.textureFile, fileName);
    target.materialKey = record->key;
    out.Printf("inserting material file [%s]", target.textureFile);
    ++k;
  }
}

void KvdExp::StartTextureImage(const MaterialRecord& record) {
  const char* source = nonEmpty(record.diffuseMap) ? record.diffuseMap : nonEmpty(record.environmentMap);
  if (!source) return;
  if (!textureWork) textureWork = std::make_unique<TextureImageWork>(*this);
  textureWork->Start(sourceKey(source), source, record.name ? record.name : "");
}
