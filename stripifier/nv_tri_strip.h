// The stripifier the mesh capture calls: four settings (per thread) and one entry that turns a
// triangle list into primitive groups. Built on meshoptimizer.
#pragma once

enum PrimType { PT_LIST = 0, PT_STRIP = 1, PT_FAN = 2 };

struct PrimitiveGroup {
  PrimType type = PT_STRIP;
  unsigned int numIndices = 0;
  unsigned short* indices = nullptr;  // owned

  PrimitiveGroup() = default;
  ~PrimitiveGroup() { delete[] indices; }
  PrimitiveGroup(const PrimitiveGroup&) = delete;
  PrimitiveGroup& operator=(const PrimitiveGroup&) = delete;
};

// The vertex cache size to optimise for (default 16).
void SetCacheSize(unsigned int cacheSize);
// Join all strips into one strip with degenerate triangles (default true).
void SetStitchStrips(bool stitch);
// Strips with fewer triangles than this go into a separate list group (default 0).
void SetMinStripSize(unsigned int minSize);
// One list group instead of strips (default false).
void SetListsOnly(bool listsOnly);

// Strips for inIndices (inNumIndices / 3 triangles). Every strip keeps each input triangle's
// orientation: triangle i of a strip is (i, i+1, i+2), reversed on every second one. The caller
// releases the groups with delete[] on *primGroups.
void GenerateStrips(const unsigned short* inIndices, unsigned int inNumIndices, PrimitiveGroup** primGroups,
                    unsigned short* numGroups);
