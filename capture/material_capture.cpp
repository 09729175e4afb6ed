// Material capture: a mesh's material becomes an entry of the run's material collection when it
// is a standard material with a bitmap in its diffuse or reflection slot. Meshes whose materials
// share a name share one entry; the texture conversion later turns each entry into a PNG.
#include <string>
#include <unordered_set>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

// The bitmap file name in a map slot of a standard material, or null when the slot holds no
// bitmap (empty, or a procedural map, which the engine cannot use).
const char* bitmapName(Mtl* material, int slot) {
  Texmap* map = material->GetSubTexmap(slot);
  if (!map || map->ClassID() != Class_ID(BMTEX_CLASS_ID, 0)) return nullptr;
  auto* bitmap = dynamic_cast<BitmapTex*>(map);
  return bitmap ? bitmap->GetMapName() : nullptr;
}

}  // namespace

MaterialRecord* KvdExp::ImportMaterial(Mtl* material) {
  ExportLog& out = Log();
  // A multi-material gives its first slot, as deep as it nests. A material that contains itself
  // would be followed for ever, so each one is visited once.
  std::unordered_set<Mtl*> visited;
  while (material) {
    out.Print("  + Importing material");
    if (material->NumSubMtls() <= 0) break;
    if (!visited.insert(material).second) {
      out.Printf("    !!! Material %s contains itself, no material used", material->GetName().data());
      return nullptr;
    }
    material = material->GetSubMtl(0);
  }
  if (!material) return nullptr;
  if (material->ClassID() != Class_ID(DMTL_CLASS_ID, 0)) return nullptr;

  if (!materialList) materialList = new MaterialObject();
  if (MaterialRecord* known = FindMaterial(material)) {
    out.Print("    ! material already in list");
    return known;
  }

  auto record = std::make_unique<MaterialRecord>();
  record->name = material->GetName().data();
  out.Printf("    + Name [%s]", record->name);
  if ((record->diffuseMap = bitmapName(material, ID_DI)))
    out.Printf("    + Diffuse map [%s]", record->diffuseMap);
  if ((record->environmentMap = bitmapName(material, ID_RL)))
    out.Printf("    + Env map [%s]", record->environmentMap);
  if (!record->diffuseMap && !record->environmentMap) return nullptr;

  // The key is the record's place in the collection, counted from 1 so that 0 can mean "none".
  record->key = static_cast<std::uint32_t>(materialList->materials.size() + 1);
  MaterialRecord* kept = record.get();
  materialList->materials.push_back(std::move(record));
  materialList->byName.emplace(kept->name, kept);
  StartTextureImage(*kept);
  return kept;
}

MaterialRecord* KvdExp::FindMaterial(Mtl* material) {
  if (!materialList || !material) return nullptr;
  // Names compare as exact byte strings; the first record of a name is the one indexed. Records
  // appended by other hands than ImportMaterial are taken into the index here.
  std::unordered_map<std::string, MaterialRecord*>& index = materialList->byName;
  if (index.size() != materialList->materials.size()) {
    index.clear();
    for (const auto& record : materialList->materials)
      if (record && record->name) index.emplace(record->name, record.get());
  }
  auto found = index.find(material->GetName().data());
  return found == index.end() ? nullptr : found->second;
}
