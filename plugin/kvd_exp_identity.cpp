// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

int KvdExp::ExtCount() { return 1; }
const char* KvdExp::Ext(int) { return ""; }
const char* KvdExp::LongDesc() { return ""; }
const char* KvdExp::ShortDesc() { return ""; }
const char* KvdExp::AuthorName() { return ""; }
const char* KvdExp::CopyrightMessage() { return ""; }
const char* KvdExp::OtherMessage1() { return ""; }
const char* KvdExp::OtherMessage2() { return ""; }
unsigned int KvdExp::Version() { return 102; }
void KvdExp::ShowAbout(HWND) {}
BOOL KvdExp::SupportsOptions(int, DWORD options) { return options == 1; }
// STUB exports until the plug-in shell lands.
#include "platform/resources.h"
#include "plugin/plugin_main.h"
HINSTANCE hInstance = nullptr;
const char* GetString(int) { return nullptr; }
ClassDesc* GetKvdExpDesc() { return nullptr; }
const ModuleResources* KvdExpResources() { static ModuleResources r; return &r; }
extern "C" {
BOOL DllMain(HINSTANCE instance, DWORD, void*) { hInstance = instance; return TRUE; }
const char* LibDescription() { return ""; }
int LibNumberClasses() { return 1; }
ClassDesc* LibClassDesc(int) { return nullptr; }
unsigned long LibVersion() { return VERSION_3DSMAX; }
int CanAutoDefer() { return 1; }
const ModuleResources* PlatformModuleResources() { return KvdExpResources(); }
}
