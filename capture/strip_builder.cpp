// Strip building: the corner list of a captured mesh, after vertex splitting, goes through the
// stripifier, and its groups become the mesh's strips for the model file.
#include "export/kvd_exp.h"
#include "log/export_log.h"
#include "stripifier/nv_tri_strip.h"

bool KvdExp::BuildStrips(const std::vector<std::uint16_t>& corners, int faceCount, MeshObject* object) {
  ExportLog& out = Log();
  out.Print("  + Stripping with NVIDIA");

  // The stripifier keeps its settings process-wide, so they are set before every call. The
  // strip option of the dialog arrives as the minimum strip size, where 0 and 1 both keep every
  // strip a strip.
  SetCacheSize(8);
  SetStitchStrips(false);
  SetMinStripSize(options.stitchStrips);
  SetListsOnly(false);

  PrimitiveGroup* groups = nullptr;
  unsigned short groupCount = 0;
  GenerateStrips(corners.data(), static_cast<unsigned int>(3 * faceCount), &groups, &groupCount);

  object->strips.assign(groupCount, {});
  object->faceCount = 0;
  for (unsigned short g = 0; g < groupCount; ++g) {
    const PrimitiveGroup& group = groups[g];
    object->strips[g].assign(group.indices, group.indices + group.numIndices);
    // Index count minus 3: the count the log and the dump have always shown.
    object->faceCount += static_cast<std::int32_t>(group.numIndices) - 3;
  }
  delete[] groups;
  return true;
}
