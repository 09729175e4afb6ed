// The model file step of a run: gathers the captured objects into a Kvd2Model (textures first, so
// that mesh material keys can be matched, then meshes and tags), writes it and releases it.
#include "format/model_conversion.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/kvd_exp.h"
#include "format/kvd2_model.h"
#include "format/mesh_conversion.h"
#include "host/worker_pool.h"
#include "log/export_log.h"

namespace {

// The header counts frames, meshes, materials and tags in unsigned 16-bit fields.
constexpr std::int64_t kMaxHeaderCount = 65535;

std::size_t countKind(const std::vector<ExportObject*>& objects, ObjectKind kind) {
  std::size_t count = 0;
  for (const ExportObject* object : objects)
    if (object && object->kind == kind) ++count;
  return count;
}


}  // namespace

void MakeKvd2Matrix(Kvd2Matrix& target, const Matrix3& source) {
  for (int r = 0; r < 4; ++r) {
    const Point3 row = source.GetRow(r);
    target.m[r][0] = row.x;
    target.m[r][1] = row.y;
    target.m[r][2] = row.z;
    target.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

std::string KvdExp::GetFileDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string KvdExp::GetFileTitle(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void ModelFileAhead::Open(const std::string& path, std::size_t headSize) {
  std::lock_guard<std::mutex> guard(lock);
  // A file that cannot be begun holds its reason, and nothing goes in.
  failed = !file.Open(path.c_str(), headSize);
  opened = true;
  head = headSize;
}

void ModelFileAhead::Feed(MeshConversions::Converted* mesh) {
  std::lock_guard<std::mutex> guard(lock);
  fed.push_back(mesh);
  startWhenDue();
}

void ModelFileAhead::Made(MeshConversions::Converted* mesh) {
  std::lock_guard<std::mutex> guard(lock);
  mesh->made = true;
  startWhenDue();
}

void ModelFileAhead::Hold() {
  std::lock_guard<std::mutex> guard(lock);
  held = true;
}

void ModelFileAhead::Resume(std::size_t headSize) {
  std::lock_guard<std::mutex> guard(lock);
  head = headSize;
  held = false;
  startWhenDue();
}

Kvd2ModelFile* ModelFileAhead::Close() {
  workers::Task last{nullptr};
  {
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
    last = job;
  }
  last.Wait();
  return opened ? &file : nullptr;
}

void ModelFileAhead::Abandon() {
  try {
    (void)Close();
  } catch (...) {
    // What the job threw was for a file nobody finishes now.
  }
}

void ModelFileAhead::startWhenDue() {
  if (writing || held || failed || closed || next >= fed.size() || !fed[next]->made) return;
  writing = true;
  job = workers::SubmitAside([self = shared_from_this()] { self->writeDue(); });
}

void ModelFileAhead::writeDue() {
  for (;;) {
    MeshConversions::Converted* mesh = nullptr;
    std::size_t headSize = 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (held || failed || closed || next >= fed.size() || !fed[next]->made) {
        writing = false;
        return;
      }
      mesh = fed[next];
      headSize = head;
    }
    // Outside the lock: the meshes converting meanwhile only mark themselves made.
    bool written = false;
    try {
      written = file.Rehead(headSize) && file.Add(mesh->records, frames, sampleMatrix);
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock);
      writing = false;
      failed = true;
      throw;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (!written) {
      // The file has failed: WriteKvd2Model tells why.
      writing = false;
      failed = true;
      return;
    }
    ++next;
  }
}

namespace {

// The model's head as WriteModelFile will make it from what is captured now: the material records
// and the tag sections.
std::size_t headSizeNow(KvdExp& exporter, std::size_t frames, std::size_t materials, std::size_t tags) {
  Kvd2Model head;
  head.frameCount = static_cast<std::uint16_t>(frames);
  head.materials.assign(materials, Kvd2Material{});
  head.tagCount = static_cast<std::uint16_t>(tags);
  exporter.ConvertTags(&head);
  return Kvd2HeadSize(head);
}

}  // namespace

std::shared_ptr<ModelFileAhead> FeedModelFileAhead(KvdExp& exporter, MeshObject* mesh,
                                                   MeshConversions::Converted* conversion) {
  const ExportOptions& options = exporter.options;
  std::vector<ExportObject*>& objectList = exporter.objectList;
  std::shared_ptr<ModelFileAhead>& modelFileAhead = exporter.modelFileAhead;
  // Meshes go in ahead during the walk, with more than one thread, for a range the header holds.
  if (!exporter.meshQueue || workers::ThreadCount() == 1 || exporter.exportPath.empty()) return nullptr;
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  if (frames < 1 || frames > kMaxHeaderCount || conversion->frameCount != static_cast<std::size_t>(frames) ||
      conversion->sampleMatrix != (options.sampleMatrix != 0))
    return nullptr;
  const std::size_t materials = exporter.materialList ? exporter.materialList->materials.size() : 0;
  if (!modelFileAhead) {
    // A model with more than the header counts is refused by WriteModelFile; nothing is begun.
    const std::size_t tags = countKind(objectList, KIND_TAG);
    if (static_cast<std::int64_t>(std::max(materials, tags)) > kMaxHeaderCount) return nullptr;
    auto ahead =
        std::make_shared<ModelFileAhead>(static_cast<std::size_t>(frames), options.sampleMatrix != 0);
    ahead->materials = materials;
    ahead->listSize = objectList.size();
    ahead->Open(exporter.exportPath,
                headSizeNow(exporter, static_cast<std::size_t>(frames), materials, tags));
    modelFileAhead = std::move(ahead);
  }
  ModelFileAhead& ahead = *modelFileAhead;
  if (ahead.stopped) return nullptr;
  // The file's meshes are those of the object list, in its order: every object between the mesh
  // fed last and this one is a tag, a light or the place of a mesh left out.
  std::size_t slot = ahead.nextSlot;
  for (; slot < objectList.size() && objectList[slot] != mesh; ++slot) {
    if (objectList[slot] && objectList[slot]->kind == KIND_MESH) break;
  }
  if (slot >= objectList.size() || objectList[slot] != mesh) {
    ahead.stopped = true;
    return nullptr;
  }
  ahead.nextSlot = slot + 1;
  // A material or a tag captured since the file was begun makes a longer head.
  if (!ahead.headKnown) {
    bool longer = materials != ahead.materials;
    for (std::size_t i = ahead.listSize; i < objectList.size() && !longer; ++i)
      longer = objectList[i] && objectList[i]->kind == KIND_TAG;
    ahead.listSize = objectList.size();
    if (longer) ahead.Hold();
  }
  ahead.Feed(conversion);
  return modelFileAhead;
}

void KvdExp::WriteModelFileAhead() {
  if (!modelFileAhead || modelFileAhead->headKnown) return;
  ModelFileAhead& ahead = *modelFileAhead;
  ahead.headKnown = true;
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  const std::size_t materials = materialList ? materialList->materials.size() : 0;
  const std::size_t tags = countKind(objectList, KIND_TAG);
  // A model with more than the header counts is refused by WriteModelFile; nothing more goes in.
  if (static_cast<std::int64_t>(std::max(materials, tags)) > kMaxHeaderCount) {
    ahead.Hold();
    return;
  }
  ahead.Resume(headSizeNow(*this, static_cast<std::size_t>(frames), materials, tags));
}

void KvdExp::WriteModelFile(const char* path) {
  ExportLog& runLog = Log();
  // The file the walk began, if it did; closed on the way out whatever happens, before the
  // conversions that feed it go.
  std::shared_ptr<ModelFileAhead> ahead = std::move(modelFileAhead);
  struct Closing {
    ModelFileAhead* file;
    ~Closing() {
      if (file) file->Abandon();
    }
  } closing{ahead.get()};
  if (!path || !*path) {
    ReportError("!!! Cannot write model file %s: no path was given", path ? path : "(none)");
    return;
  }
  exportPath = path;

  Kvd2Model model;
  model.sampleMatrix = options.sampleMatrix ? 1 : 0;
  runLog.Print("---------------------------");
  const std::string title = GetFileTitle(exportPath);
  runLog.Printf("Object name = %s", title.c_str());
  const std::string directory = GetFileDirectory(exportPath);
  runLog.Printf("Path = %s", directory.c_str());
  CopyFixedName(model.name, title);

  // The run checked the range before the walk (KvdExp::RangeFits): 1 to 65535 frames.
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  model.frameCount = static_cast<std::uint16_t>(frames);

  // Counts the header cannot hold would give a file whose sections disagree with its header, so
  // such a model is refused before any texture is converted.
  const std::size_t materials = materialList ? materialList->materials.size() : 0;
  const std::size_t tags = countKind(objectList, KIND_TAG);
  const std::size_t meshes = countKind(objectList, KIND_MESH);
  if (static_cast<std::int64_t>(std::max({materials, tags, meshes})) > kMaxHeaderCount) {
    ReportError(
        "!!! Cannot write model file %s: %zu materials, %zu tags and %zu meshes, the file holds at most %lld "
        "of each",
        path, materials, tags, meshes, static_cast<long long>(kMaxHeaderCount));
    return;
  }
  // Conversion may cut a mesh too large for one record into several, so this is the count the
  // mesh array starts from, not its final size.
  model.meshCount = static_cast<std::uint16_t>(meshes);

  if (materialList) {
    model.materialCount = static_cast<std::uint16_t>(materials);
    model.materials.assign(materials, Kvd2Material{});
    ConvertTextures(&model, directory);
  }
  model.tagCount = static_cast<std::uint16_t>(tags);
  model.reservedCount = 0;

  // The meshes written ahead are taken with the others once the job that writes them is done.
  Kvd2ModelFile* begun = ahead ? ahead->Close() : nullptr;
  ConvertMeshes(&model);
  ConvertTags(&model);

  if (static_cast<std::int64_t>(model.meshes.size()) > kMaxHeaderCount) {
    ReportError("!!! Cannot write model file %s: %zu meshes, the file holds at most %lld", path,
                model.meshes.size(), static_cast<long long>(kMaxHeaderCount));
    FreeKvd2Model(&model);
    return;
  }
  model.meshCount = static_cast<std::uint16_t>(model.meshes.size());

  std::string error;
  if (!WriteKvd2Model(model, path, &error, fileBatch, workers::ForEach, /*releaseMeshes=*/true, begun))
    ReportError("!!! Cannot write model file %s: %s", path, WriterReason(error, exportPath).c_str());
  FreeKvd2Model(&model);
}

std::string WriterReason(const std::string& error, const std::string& path) {
  const std::string prefix = path + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}
