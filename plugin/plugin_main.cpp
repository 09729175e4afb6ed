// The library's entry point and its exports: what the host calls to load the plug-in and find
// its one class, and the string loader every identity text goes through.
#include "plugin/plugin_main.h"

#include "host/custom_controls.h"
#include "host/plugin.h"
#include "log/export_log.h"
#include "platform/resources.h"
#include "plugin/resource.h"

HINSTANCE hInstance = nullptr;

namespace {

bool controlsInitialized = false;
// Every text GetString hands out lives here until the next call; the host copies what it keeps.
char stringBuffer[256];

}  // namespace

const char* GetString(int id) {
  if (!hInstance) return nullptr;
  int loaded = LoadStringA(hInstance, static_cast<UINT>(id), stringBuffer, sizeof(stringBuffer));
  return loaded > 0 ? stringBuffer : nullptr;
}

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reserved;
  hInstance = instance;
  if (!controlsInitialized) {
    // Once per process: the spinner and custom edit classes of the options dialog, and the
    // tree view of the common controls.
    controlsInitialized = true;
    InitCustomControls(hInstance);
    InitCommonControls();
  }
  // The log window belongs to this library's resources and procedure; it cannot outlive it.
  if (reason == DLL_PROCESS_DETACH) ExportLog::Instance().Close();
  return TRUE;
}

const char* LibDescription() { return GetString(IDS_LIBDESCRIPTION); }

int LibNumberClasses() { return 1; }

ClassDesc* LibClassDesc(int i) { return i == 0 ? GetKvdExpDesc() : nullptr; }

unsigned long LibVersion() { return VERSION_3DSMAX; }

// The host may wait with loading the library until the user exports to "KVD".
int CanAutoDefer() { return 1; }

const ModuleResources* PlatformModuleResources() { return KvdExpResources(); }
}
