// Materials and texture maps as the host offers them.
#pragma once

#include "host/scene_interfaces.h"

class Texmap;

class MtlBase : public ReferenceTarget {
 public:
  // The name text the material itself holds; valid while the scene is unchanged.
  virtual TSTR& GetName() = 0;
  virtual int NumSubTexmaps() { return 0; }
  virtual Texmap* GetSubTexmap(int i) { (void)i; return nullptr; }
};

class Mtl : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  virtual int NumSubMtls() { return 0; }
  virtual Mtl* GetSubMtl(int i) { (void)i; return nullptr; }
};

class Texmap : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
};

class BitmapTex : public Texmap {
 public:
  Class_ID ClassID() override { return Class_ID(BMTEX_CLASS_ID, 0); }
  // The bitmap's file name as the host stores it; valid while the scene is unchanged.
  virtual const char* GetMapName() = 0;
};
