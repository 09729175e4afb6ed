// A module's resources as data: string table, dialog templates and bitmaps. A plug-in library
// defines one ModuleResources and exports it as "PlatformModuleResources"; LoadLibraryA finds it,
// so that LoadStringA, DialogBoxParamA and LoadBitmapA work on the module's handle.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

struct StringResource {
  UINT id;
  const char* text;
};

struct ControlTemplate {
  int id;  // -1 for controls without id (static texts, group boxes)
  const char* className;  // "BUTTON", "EDIT", "STATIC", "CustEdit", "SpinnerControl", "SysTreeView32"
  const char* text;
  DWORD style;
  int x, y, cx, cy;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int x, y, cx, cy;
  const char* fontName;
  int fontSize;
  DWORD style;
  std::vector<ControlTemplate> controls;
};

struct BitmapResource {
  int id;
  int width, height, bitsPerPixel;
  std::vector<unsigned char> pixels;  // one palette index a pixel, row by row
};

struct ModuleResources {
  std::vector<StringResource> strings;
  std::vector<DialogTemplate> dialogs;
  std::vector<BitmapResource> bitmaps;
};

using PlatformModuleResourcesFn = const ModuleResources* (*)();

// A module built into the running program (tests link the plug-in's code directly): a handle
// whose resources are the given ones. Lives until the process ends.
HINSTANCE RegisterStaticModule(const ModuleResources* resources, const char* name);
const ModuleResources* GetModuleResources(HINSTANCE instance);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id);
