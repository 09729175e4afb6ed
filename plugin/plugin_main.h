// Library-wide values of the plug-in: its module handle and the string loader.
#pragma once

#include "platform/windows.h"

extern HINSTANCE hInstance;

// The text of string resource id in the one shared 256-character buffer (each call overwrites
// it), or null when there is no module handle yet or no such string.
const char* GetString(int id);

class ClassDesc;
ClassDesc* GetKvdExpDesc();

struct ModuleResources;
// The library's resources (string table, dialogs 102, 103, 105, 106, bitmap 104).
const ModuleResources* KvdExpResources();

// The about box's procedure (dialog 102): only OK ends it.
INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The library's exports, unmangled as the host looks them up.
extern "C" {
BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
const char* LibDescription();
int LibNumberClasses();
ClassDesc* LibClassDesc(int i);
unsigned long LibVersion();
int CanAutoDefer();
const ModuleResources* PlatformModuleResources();
}
