// What the host sees of the library before any export: its exports, the class descriptor, the
// exporter's identity texts, and the one string buffer they all share.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "export/kvd_exp.h"
#include "host/max_heap.h"
#include "log/export_log.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"
#include "tests/support/export_harness.h"

namespace {

class PluginExports : public ::testing::Test {
 protected:
  // Most tests read texts through the plugin's module handle; without this call GetString could
  // find that handle null and return null, as MissingTextIsNone shows.
  void SetUp() override { kvdtest::PluginModule(); }
};

TEST_F(PluginExports, ReportTheLibraryToTheHost) {
  EXPECT_EQ(LibVersion(), 0x17700D00ul);
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(CanAutoDefer(), 1);
  EXPECT_STREQ(LibDescription(), "Export to an Ombrin Model file Format (kvd)");
  EXPECT_EQ(PlatformModuleResources(), KvdExpResources());
}

TEST_F(PluginExports, OfferOneClassAtIndexZero) {
  ClassDesc* desc = LibClassDesc(0);
  ASSERT_NE(desc, nullptr);
  // A second request gives the same descriptor and not a new object.
  EXPECT_EQ(LibClassDesc(0), desc);
  for (int index : {1, -1, 2, 1000}) EXPECT_EQ(LibClassDesc(index), nullptr) << index;
  EXPECT_EQ(desc->IsPublic(), 1);
  EXPECT_EQ(desc->SuperClassID(), 0xA20ul);
  EXPECT_EQ(desc->ClassID(), Class_ID(0x026679E2, 0x6B6A040F));
  EXPECT_STREQ(desc->ClassName(), "KvdExp");
  EXPECT_STREQ(desc->Category(), "Standard");
  EXPECT_EQ(desc->BeginCreate(nullptr), 0);
  EXPECT_EQ(desc->EndCreate(nullptr), 0);
}

TEST_F(PluginExports, CreateGivesAnExporterFromTheHostsAllocator) {
  // Blocks are counted against this starting value, so whatever else is alive on the host's heap
  // does not matter. Creating an exporter must add exactly one block, and deleting it must give
  // that one back.
  long before = MAX_liveBlocks();
  auto* exporter = static_cast<SceneExport*>(LibClassDesc(0)->Create(FALSE));
  ASSERT_NE(exporter, nullptr);
  // The cast checks the real type of the object behind the SceneExport interface.
  EXPECT_NE(dynamic_cast<KvdExp*>(exporter), nullptr);
  EXPECT_EQ(MAX_liveBlocks(), before + 1);
  delete exporter;
  EXPECT_EQ(MAX_liveBlocks(), before);
}

TEST_F(PluginExports, ExporterIdentity) {
  std::unique_ptr<KvdExp> exporter(new KvdExp());
  EXPECT_EQ(exporter->ExtCount(), 1);
  EXPECT_STREQ(exporter->LongDesc(), "Ombrin Object Model Exporter");
  EXPECT_STREQ(exporter->ShortDesc(), "KVD Exporter");
  EXPECT_STRNE(exporter->AuthorName(), "");
  EXPECT_STRNE(exporter->CopyrightMessage(), "");
  EXPECT_STREQ(exporter->OtherMessage1(), "");
  EXPECT_STREQ(exporter->OtherMessage2(), "");
  EXPECT_EQ(exporter->Version(), 102u);
  // The index is ignored: even -1 and 5, outside the single extension reported by ExtCount, give
  // "KVD".
  for (int index : {0, 1, -1, 5}) EXPECT_STREQ(exporter->Ext(index), "KVD") << index;
}

TEST_F(PluginExports, SupportsOnlyTheExportSelectedFlag) {
  struct Case {
    DWORD flags;
    BOOL supported;
  };
  // The flags are compared as a whole and not bit by bit: 3 contains the supported 1 and is still
  // refused. The first argument, the extension's index, makes no difference.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  KvdExp exporter;
  for (const auto& c : cases) {
    EXPECT_EQ(exporter.SupportsOptions(0, c.flags), c.supported) << c.flags;
    EXPECT_EQ(exporter.SupportsOptions(3, c.flags), c.supported) << c.flags;
  }
}

// Each text is valid until the next one is asked for: the host copies what it keeps.
TEST_F(PluginExports, TextsShareOneBuffer) {
  const char* first = GetString(IDS_CLASS_NAME);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "KvdExp");
  const char* second = GetString(IDS_SHORTDESC);
  // The same address comes back with new contents, so first now reads as the second text. The
  // identity methods and the class descriptor write to that buffer too, which is why the last
  // request, Category, decides what first shows in the end.
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "KVD Exporter");
  KvdExp exporter;
  EXPECT_EQ(exporter.LongDesc(), first);
  EXPECT_EQ(LibClassDesc(0)->Category(), first);
  EXPECT_STREQ(first, "Standard");
}

TEST_F(PluginExports, MissingTextIsNone) {
  // An id without a string gives null and not an empty text, so callers have to be ready for it.
  EXPECT_EQ(GetString(100), nullptr);
  EXPECT_EQ(GetString(109), nullptr);
  // The handle is saved and put back at the end, since later tests need it. The checks between use
  // EXPECT, because an ASSERT would return before it is restored.
  HINSTANCE module = hInstance;
  hInstance = nullptr;  // as before the library's first DllMain call
  EXPECT_EQ(GetString(IDS_CLASS_NAME), nullptr);
  KvdExp exporter;
  EXPECT_EQ(exporter.Ext(0), nullptr);
  hInstance = module;
}

// The library's resources back every identity text, and the log window goes with the library.
TEST_F(PluginExports, DetachClosesTheLogWindow) {
  HINSTANCE module = kvdtest::PluginModule();
  ASSERT_TRUE(ExportLog::Instance().Open(module, false));
  // Detaching must close the window that was opened just above. Attaching again sets hInstance
  // anew, and the last check proves that texts can be loaded as before, which the following tests
  // rely on.
  DllMain(module, DLL_PROCESS_DETACH, nullptr);
  EXPECT_FALSE(ExportLog::Instance().IsOpen());
  DllMain(module, DLL_PROCESS_ATTACH, nullptr);
  EXPECT_EQ(hInstance, module);
  EXPECT_STREQ(GetString(IDS_EXTENSION), "KVD");
}

}  // namespace
