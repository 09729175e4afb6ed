// The class descriptor: how the host lists the exporter among its scene exporters and creates
// one for each export.
#include <new>

#include "export/kvd_exp.h"
#include "host/plugin.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"

namespace {

class KvdExpClassDesc : public ClassDesc {
 public:
  int IsPublic() override { return 1; }
  // The host owns the exporter and deletes it through SceneExport; it comes from the host's
  // allocator, and a failed allocation gives the host none rather than an exception.
  void* Create(BOOL loading) override {
    (void)loading;
    return static_cast<SceneExport*>(new (std::nothrow) KvdExp());
  }
  const char* ClassName() override { return GetString(IDS_CLASS_NAME); }
  SClass_ID SuperClassID() override { return SCENE_EXPORT_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x026679E2, 0x6B6A040F); }
  const char* Category() override { return GetString(IDS_CATEGORY); }
};

KvdExpClassDesc kvdExpDesc;

}  // namespace

ClassDesc* GetKvdExpDesc() { return &kvdExpDesc; }
