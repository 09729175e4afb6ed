// Mesh conversion: captured meshes become Kvd2Mesh records. Positions and normals leave the
// host's axes with Y and Z exchanged, v is flipped, colours are packed, and each frame is stored
// as one matrix or as transformed vertices. A mesh too large for one record is cut into several.
#include <algorithm>
#include <string>
#include <vector>

#include "format/mesh_conversion.h"

#include "export/kvd_exp.h"
#include "format/kvd2_model.h"
#include "format/model_conversion.h"
#include "host/release_memory.h"
#include "host/worker_pool.h"
#include "log/export_log.h"

namespace {

// What one record can hold: the vertex count is a signed 16-bit field, strip counts and index
// counts unsigned 16-bit ones.
constexpr std::size_t kMaxRecordVertices = 32767;
constexpr std::size_t kMaxRecordStrips = 65535;
constexpr std::size_t kMaxStripIndices = 65535;

const Point3 kWhite(1, 1, 1);

Point3 exchangeYZ(const Point3& p) { return {p.x, p.z, p.y}; }

// c x 255 truncated toward zero. Values outside 0..1 are held at the ends instead of wrapping
// around in the byte, so an over-bright colour stays bright.
std::uint32_t colorByte(float c) {
  const double scaled = static_cast<double>(c) * 255.0;
  if (!(scaled > 0.0)) return 0;  // also not-a-number
  if (scaled >= 255.0) return 255;
  return static_cast<std::uint32_t>(scaled);
}

std::uint32_t packColor(const Point3& c) {
  return colorByte(c.x) << 16 | colorByte(c.y) << 8 | colorByte(c.z);
}

Kvd2Vertex makeVertex(const Point3& position, const Point3& normal, const MapVertex& mapping,
                      const Point3& color) {
  Kvd2Vertex vertex;
  vertex.position[0] = position.x;
  vertex.position[1] = position.y;
  vertex.position[2] = position.z;
  vertex.uv[0] = mapping.uvw.x;
  vertex.uv[1] = 1.0f - mapping.uvw.y;  // the engine's images run top down
  vertex.normal[0] = normal.x;
  vertex.normal[1] = normal.y;
  vertex.normal[2] = normal.z;
  vertex.color = packColor(color);
  return vertex;
}

// The per-vertex influences of a skin, gathered in one pass over its entries: bones in map
// order, each bone's entries in array order, which is the order a scan per vertex would give.
std::vector<Kvd2VertexWeights> gatherWeights(const SkinObject& skin, std::size_t vertexCount) {
  std::vector<Kvd2VertexWeights> weights(vertexCount);
  for (const auto& [bone, influence] : skin.influences) {
    (void)bone;
    for (const SkinWeight& entry : influence.weights) {
      if (entry.vertex < 0 || static_cast<std::size_t>(entry.vertex) >= vertexCount) continue;
      weights[entry.vertex].items.push_back(Kvd2Weight{entry.weight, influence.boneIndex});
    }
  }
  return weights;
}

std::uint32_t countWeights(const std::vector<Kvd2VertexWeights>& weights) {
  std::uint32_t total = 0;
  for (const Kvd2VertexWeights& w : weights) total += static_cast<std::uint32_t>(w.items.size());
  return total;
}

// A part of an oversized mesh: the whole mesh's vertices it uses, in the order it numbers them,
// and its strips over that numbering.
struct MeshPart {
  std::vector<std::uint32_t> vertices;
  Kvd2Strips strips;
};

// Cuts the strips of a mesh of vertexCount vertices into parts that fit a record. The strips are
// taken in order, and a strip is cut where a part runs out of vertices or the strip out of
// indices; a piece that starts on a reversed triangle begins with a repeated index so that every
// triangle keeps its orientation.
class PartCutter {
 public:
  explicit PartCutter(std::size_t vertexCount) : mark(vertexCount, -1), local(vertexCount, 0) {
    parts.emplace_back();
  }

  void addStrip(std::span<const std::uint32_t> s) {
    if (s.size() < 3) return;
    bool open = false;
    std::size_t first = 0;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
      if (open) {
        const std::size_t length = i - first + 3 + (first & 1);
        if (part().vertices.size() + missing(s, i + 2, i + 3) > kMaxRecordVertices ||
            length > kMaxStripIndices) {
          closePiece(s, first, i - 1);
          open = false;
        }
      }
      if (!open) {
        if (part().vertices.size() + missing(s, i, i + 3) > kMaxRecordVertices ||
            part().strips.size() >= kMaxRecordStrips) {
          startPart();
        }
        open = true;
        first = i;
        for (std::size_t j = i; j < i + 3; ++j) use(s[j]);
      } else {
        use(s[i + 2]);
      }
    }
    closePiece(s, first, s.size() - 3);
  }

  std::vector<MeshPart> take() {
    if (parts.back().strips.empty()) parts.pop_back();
    return std::move(parts);
  }

 private:
  MeshPart& part() { return parts.back(); }
  int partId() const { return static_cast<int>(parts.size()) - 1; }

  void startPart() { parts.emplace_back(); }

  std::size_t missing(std::span<const std::uint32_t> s, std::size_t from, std::size_t to) const {
    std::size_t n = 0;
    for (std::size_t j = from; j < to; ++j) {
      bool seenBefore = false;
      for (std::size_t k = from; k < j; ++k) seenBefore = seenBefore || s[k] == s[j];
      n += !seenBefore && mark[s[j]] != partId();
    }
    return n;
  }

  void use(std::uint32_t v) {
    if (mark[v] == partId()) return;
    mark[v] = partId();
    local[v] = static_cast<std::uint16_t>(part().vertices.size());
    part().vertices.push_back(v);
  }

  void closePiece(std::span<const std::uint32_t> s, std::size_t first, std::size_t last) {
    const std::size_t lead = first & 1;
    const std::span<std::uint16_t> piece = part().strips.AddRoom(lead + last + 3 - first);
    if (lead) piece[0] = local[s[first]];
    for (std::size_t j = first; j < last + 3; ++j) piece[lead + j - first] = local[s[j]];
  }

  std::vector<int> mark;             // the part a vertex was last given to
  std::vector<std::uint16_t> local;  // its number in that part
  std::vector<MeshPart> parts;
};

// "name", "name#1", "name#2"...; the name gives way so that the number always fits the field.
std::string partName(const std::string& name, std::size_t part) {
  if (part == 0) return name;
  const std::string suffix = "#" + std::to_string(part);
  return name.substr(0, 63 - suffix.size()) + suffix;
}

Kvd2Mesh makePart(const Kvd2Mesh& whole, const std::string& name, std::size_t vertexCount, MeshPart& part) {
  Kvd2Mesh record;
  CopyFixedName(record.name, name);
  record.vertexCount = static_cast<std::int16_t>(part.vertices.size());
  record.materialKey = whole.materialKey;
  record.hasSkin = whole.hasSkin;
  record.properties = whole.properties;
  record.matrices = whole.matrices;
  const std::size_t sets = vertexCount ? whole.vertices.size() / vertexCount : 0;
  record.vertices.reserve(sets * part.vertices.size());
  for (std::size_t set = 0; set < sets; ++set)
    for (std::uint32_t v : part.vertices) record.vertices.push_back(whole.vertices[set * vertexCount + v]);
  record.strips = std::move(part.strips);
  if (whole.hasSkin) {
    record.weights.reserve(part.vertices.size());
    for (std::uint32_t v : part.vertices) record.weights.push_back(whole.weights[v]);
    record.weightCount = countWeights(record.weights);
  }
  return record;
}

// The key of the mesh's material as it is now; 0 without one.
std::uint32_t materialKeyOf(const MeshObject& mesh) { return mesh.material ? mesh.material->key : 0; }

// Whether the vertices move under the node over the frames (a morph, or any mesh whose vertices
// change): one matrix a frame carries the node's motion only.
bool verticesMove(const MeshObject& mesh) {
  const std::vector<Point3>& first = mesh.frames[0].positions;
  for (const MeshFrame& frame : mesh.frames)
    for (std::size_t i = 0; i < first.size(); ++i)
      if (!(frame.positions[i] == first[i])) return true;
  return false;
}

// One captured mesh into its record, or several when it is too large for one; false when it is
// left out before a record is made. Pure computation, so that meshes convert side by side; its
// lines go to the log of the thread it runs on. The captured arrays are released as soon as the
// record holds what they held: nothing reads a mesh's frames after its conversion. The records
// carry materialKey, read by the caller: the texture conversion may give the material another
// while a conversion ahead runs.
bool convertMesh(KvdExp& exporter, MeshObject& capturedMesh, std::size_t frameCount, bool sampleMatrix,
                 std::uint32_t materialKey, std::vector<Kvd2Mesh>& records) {
  ExportLog& out = exporter.Log();
  MeshObject* mesh = &capturedMesh;
  // Every mesh of a run is sampled over the model's frames; one that is not cannot fill them.
  if (mesh->frames.empty() || mesh->frames.size() != frameCount) {
    exporter.ReportError("!!! Mesh [%s] has %d frames where the model has %d, left out", mesh->name.c_str(),
                         static_cast<int>(mesh->frames.size()), static_cast<int>(frameCount));
    return false;
  }
  const std::size_t vertexCount = mesh->frames[0].positions.size();
  bool complete =
      mesh->mapVertices.size() >= vertexCount && (mesh->colors.empty() || mesh->colors.size() >= vertexCount);
  for (const MeshFrame& frame : mesh->frames)
    complete = complete && frame.positions.size() == vertexCount && frame.normals.size() == vertexCount;
  for (std::uint32_t index : mesh->strips.AllIndices()) complete = complete && index < vertexCount;
  if (!complete) {
    exporter.ReportError("!!! Mesh [%s] has vertex arrays of unequal length, left out", mesh->name.c_str());
    return false;
  }

  Kvd2Mesh whole;
  CopyFixedName(whole.name, mesh->name);
  if (mesh->skin) whole.hasSkin = 1;
  whole.properties = mesh->properties;
  whole.materialKey = materialKey;

  // A mesh without colours is white.
  const auto colorOf = [mesh](std::size_t i) { return mesh->colors.empty() ? kWhite : mesh->colors[i]; };
  // The axes are exchanged on the way into the records; the captured frames stay in the
  // host's axes.
  if (sampleMatrix) {
    // A skinned mesh's vertices are moved by its bones in the engine; any other motion of the
    // vertices is lost, and the artist must hear of it.
    if (!mesh->skin && verticesMove(*mesh))
      out.Printf(
          "! Mesh [%s]: its vertices move under its node, which one matrix a frame cannot carry: only "
          "the first frame's are stored; \"Sample Vertex\" stores them all",
          mesh->name.c_str());
    const MeshFrame& first = mesh->frames[0];
    // Each vertex is written once, as it is made: the array is not filled with zeros first.
    whole.vertices.reserve(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
      whole.vertices.push_back(makeVertex(exchangeYZ(first.positions[i]), exchangeYZ(first.normals[i]),
                                          mesh->mapVertices[i], colorOf(i)));
    }
    whole.matrices.resize(frameCount);
    for (std::size_t f = 0; f < frameCount; ++f) MakeKvd2Matrix(whole.matrices[f], mesh->frames[f].transform);
  } else {
    // The frames convert side by side, each into its own stretch of the array. Sizing the array
    // writes nothing: each byte is written once, by its frame's worker, which also takes the page
    // faults of a fresh block (a large one is mostly that of a mesh already written, kept for this).
    whole.vertices.resize(frameCount * vertexCount);
    workers::ForEach(frameCount, [&](std::size_t f) {
      MeshFrame& frame = mesh->frames[f];
      Matrix3 turn = frame.transform;
      turn.NoTrans();  // normals turn with the frame but do not move
      Kvd2Vertex* vertices = whole.vertices.data() + f * vertexCount;
      for (std::size_t i = 0; i < vertexCount; ++i)
        vertices[i] = makeVertex(exchangeYZ(frame.positions[i]) * frame.transform,
                                 exchangeYZ(frame.normals[i]) * turn, mesh->mapVertices[i], colorOf(i));
      ReleaseMemory(frame.positions);
      ReleaseMemory(frame.normals);
    });
  }
  ReleaseMemory(mesh->frames);
  ReleaseMemory(mesh->mapVertices);
  ReleaseMemory(mesh->colors);

  if (mesh->skin) {
    whole.weights = gatherWeights(*mesh->skin, vertexCount);
    whole.weightCount = countWeights(whole.weights);
  }

  std::size_t longest = 0;
  for (const auto& strip : mesh->strips) longest = std::max(longest, strip.indices.size());
  if (vertexCount <= kMaxRecordVertices && mesh->strips.size() <= kMaxRecordStrips &&
      longest <= kMaxStripIndices) {
    whole.vertexCount = static_cast<std::int16_t>(vertexCount);
    whole.strips.Reserve(mesh->strips.size(), mesh->strips.IndexCount());
    for (const auto& strip : mesh->strips) whole.strips.Add(strip.indices.begin(), strip.indices.end());
    mesh->strips.Release();
    records.push_back(std::move(whole));
    return true;
  }

  // Too large for the record's 16-bit counts: several records that each fit, side by side.
  PartCutter cutter(vertexCount);
  for (const auto& strip : mesh->strips) cutter.addStrip(strip.indices);
  std::vector<MeshPart> parts = cutter.take();
  if (parts.empty()) {
    out.Printf("! Mesh [%s] has %d vertices and no triangle to draw, left out", mesh->name.c_str(),
               static_cast<int>(vertexCount));
  } else if (parts.size() == 1) {
    out.Printf(
        "! Mesh [%s] (%d vertices, %d strips, up to %d indices a strip) does not fit one record as it is: "
        "kept as %d vertices in %d strips",
        mesh->name.c_str(), static_cast<int>(vertexCount), static_cast<int>(mesh->strips.size()),
        static_cast<int>(longest), static_cast<int>(parts[0].vertices.size()),
        static_cast<int>(parts[0].strips.size()));
  } else {
    out.Printf(
        "! Mesh [%s] (%d vertices, %d strips, up to %d indices a strip) does not fit one record: split "
        "into %d meshes",
        mesh->name.c_str(), static_cast<int>(vertexCount), static_cast<int>(mesh->strips.size()),
        static_cast<int>(longest), static_cast<int>(parts.size()));
  }
  mesh->strips.Release();
  for (std::size_t p = 0; p < parts.size(); ++p)
    records.push_back(makePart(whole, partName(mesh->name, p), vertexCount, parts[p]));
  return true;
}

}  // namespace

void KvdExp::ConvertMeshes(Kvd2Model* model) {
  model->anySkin = 0;
  std::vector<MeshObject*> captured;
  for (ExportObject* listed : objectList)
    if (listed && listed->kind == KIND_MESH) captured.push_back(static_cast<MeshObject*>(listed));

  // Meshes convert side by side; their lines and records are taken up in the list's order.
  struct Converted {
    std::vector<Kvd2Mesh> records;
    HeldLines lines;
    bool skinned = false;
  };
  std::vector<Converted> converted(captured.size());
  const std::size_t frameCount = model->frameCount;
  const bool sampleMatrix = model->sampleMatrix != 0;
  // Meshes the walk had converted ahead for these frames are taken as they are; the others are
  // converted now.
  std::vector<std::size_t> now;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    std::unique_ptr<MeshConversions::Converted> ahead =
        meshConversions ? meshConversions->Take(captured[i], frameCount, sampleMatrix) : nullptr;
    if (!ahead) {
      now.push_back(i);
      continue;
    }
    converted[i].records = std::move(ahead->records);
    converted[i].lines = std::move(ahead->lines);
    converted[i].skinned = ahead->kept && captured[i]->skin != nullptr;
  }
  workers::ForEach(now.size(), [&](std::size_t n) {
    const std::size_t i = now[n];
    LineHold hold(&converted[i].lines);
    const bool skinned = captured[i]->skin != nullptr;
    converted[i].skinned = convertMesh(*this, *captured[i], frameCount, sampleMatrix,
                                       materialKeyOf(*captured[i]), converted[i].records) &&
                           skinned;
  });
  // The key is read again: the texture conversion has given every material its key by now.
  for (std::size_t i = 0; i < captured.size(); ++i)
    for (Kvd2Mesh& record : converted[i].records) record.materialKey = materialKeyOf(*captured[i]);

  std::vector<Kvd2Mesh> meshes;
  meshes.reserve(model->meshCount);
  for (Converted& mesh : converted) {
    PrintHeld(mesh.lines);
    if (mesh.skinned) model->anySkin = 1;
    for (Kvd2Mesh& record : mesh.records) meshes.push_back(std::move(record));
  }
  ExportLog& out = Log();

  // The count the model was given was the number of mesh objects; a mesh cut into parts makes
  // the array longer, and the count follows the array.
  model->meshes = std::move(meshes);
  model->meshCount = static_cast<std::uint16_t>(model->meshes.size());

  // The one step of the conversion that goes back to the host: the header counts every bone
  // node of the scene, whether or not bones are exported, so the scene is walked once more.
  INode* root = hostInterface ? hostInterface->GetRootNode() : nullptr;
  model->boneCount = CountBones(root);
  out.Printf("End converting to kvd2, Num bones = %d", model->boneCount);  // Kept as printed.
}

MeshConversions::~MeshConversions() {
  for (auto& [mesh, converted] : started) {
    (void)mesh;
    try {
      converted->task.Wait();
    } catch (...) {
      // A conversion nobody takes now.
    }
  }
}

std::unique_ptr<MeshConversions::Converted> MeshConversions::Take(const MeshObject* mesh, std::size_t frameCount,
                                                                  bool sampleMatrix) {
  auto found = started.find(mesh);
  if (found == started.end()) return nullptr;
  std::unique_ptr<Converted> converted = std::move(found->second);
  started.erase(found);
  // What the work threw is thrown here, on the run's thread, as converting now would.
  converted->task.Wait();
  if (converted->frameCount != frameCount || converted->sampleMatrix != sampleMatrix) return nullptr;
  return converted;
}

void KvdExp::ConvertMeshAhead(MeshObject* mesh) {
  if (workers::ThreadCount() == 1 || !mesh) return;
  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  // A range the model file cannot hold is refused before any mesh is converted.
  if (frames < 1 || frames > 65535) return;
  if (!meshConversions) meshConversions = std::make_unique<MeshConversions>();
  auto converted = std::make_unique<MeshConversions::Converted>();
  MeshConversions::Converted* out = converted.get();
  out->frameCount = static_cast<std::size_t>(frames);
  out->sampleMatrix = options.sampleMatrix != 0;
  // The model file ahead takes the records as soon as they are made, and the meshes before it are in.
  std::shared_ptr<ModelFileAhead> file = FeedModelFileAhead(*this, mesh, out);
  meshConversions->started.emplace(mesh, std::move(converted));
  const std::uint32_t key = materialKeyOf(*mesh);
  out->task = workers::Submit([this, mesh, out, file, key] {
    LineHold hold(&out->lines);
    out->kept = convertMesh(*this, *mesh, out->frameCount, out->sampleMatrix, key, out->records);
    if (file) file->Made(out);
  });
}
