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

ModelFileAhead::~ModelFileAhead() {
  try {
    job.Wait();
  } catch (...) {
    // What the job threw was for a file nobody finishes now.
  }
}

void KvdExp::WriteModelFileAhead() {
  if (workers::ThreadCount() == 1 || !meshConversions || exportPath.empty()) return;
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  if (frames < 1 || frames > kMaxHeaderCount) return;
  const bool sampleMatrix = options.sampleMatrix != 0;
  // The meshes at the head of the object list whose conversion has started; a mesh still in the
  // walk's hands holds back those behind it.
  std::vector<MeshConversions::Converted*> converted;
  for (ExportObject* object : objectList) {
    if (!object) break;
    if (object->kind != KIND_MESH) continue;
    const auto found = meshConversions->started.find(static_cast<MeshObject*>(object));
    if (found == meshConversions->started.end() || found->second->frameCount != static_cast<std::size_t>(frames) ||
        found->second->sampleMatrix != sampleMatrix)
      break;
    converted.push_back(found->second.get());
  }
  if (converted.empty()) return;

  // The head's size: the material records and the tag sections WriteModelFile will give the model.
  // A model with more than the header counts is refused there.
  const std::size_t materials = materialList ? materialList->materials.size() : 0;
  const std::size_t tags = countKind(objectList, KIND_TAG);
  if (static_cast<std::int64_t>(std::max(materials, tags)) > kMaxHeaderCount) return;
  Kvd2Model head;
  head.frameCount = static_cast<std::uint16_t>(frames);
  head.materials.assign(materials, Kvd2Material{});
  head.tagCount = static_cast<std::uint16_t>(tags);
  ConvertTags(&head);

  auto ahead = std::make_unique<ModelFileAhead>();
  // A file that cannot be begun is reported when the model is written.
  if (ahead->file.Open(exportPath.c_str(), Kvd2HeadSize(head))) {
    Kvd2ModelFile* file = &ahead->file;
    ahead->job = workers::SubmitAside([file, converted = std::move(converted), frames, sampleMatrix] {
      // A conversion still under way holds back the meshes behind it: WriteModelFile writes them.
      for (MeshConversions::Converted* mesh : converted) {
        if (!mesh->task.Done()) return;
        mesh->task.Wait();  // what the conversion threw is thrown again
        if (!file->Add(mesh->records, static_cast<std::size_t>(frames), sampleMatrix)) return;
      }
    });
  }
  modelFileAhead = std::move(ahead);
}

void KvdExp::WriteModelFile(const char* path) {
  ExportLog& runLog = Log();
  // The file the walk began, if it did.
  std::unique_ptr<ModelFileAhead> ahead = std::move(modelFileAhead);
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
  if (ahead) ahead->job.Wait();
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
  if (!WriteKvd2Model(model, path, &error, fileBatch, workers::ForEach, /*releaseMeshes=*/true,
                     ahead ? &ahead->file : nullptr))
    ReportError("!!! Cannot write model file %s: %s", path, WriterReason(error, exportPath).c_str());
  FreeKvd2Model(&model);
}

std::string WriterReason(const std::string& error, const std::string& path) {
  const std::string prefix = path + ": ";
  return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}
