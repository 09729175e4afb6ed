// The plug-in contract: class descriptors and the scene-export base class.
#pragma once

#include "host/scene_interfaces.h"

class ExpInterface;  // the host's export interface; not read by this plug-in

// Release, API number and SDK revision of the host, as LibVersion reports them.
constexpr unsigned long MAX_RELEASE = 6000;
constexpr unsigned long MAX_API_NUM = 13;
constexpr unsigned long MAX_SDK_REV = 0;
constexpr unsigned long VERSION_3DSMAX = (MAX_RELEASE << 16) | (MAX_API_NUM << 8) | MAX_SDK_REV;

// SupportsOptions flag: the host exports only the selected nodes.
constexpr DWORD SCENE_EXPORT_SELECTED = 1;

class ClassDesc {
 public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual int BeginCreate(Interface* i) { (void)i; return 0; }
  virtual int EndCreate(Interface* i) { (void)i; return 0; }
  virtual const char* ClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const char* Category() = 0;
};

class SceneExport : public MaxHeapOperators {
 public:
  virtual ~SceneExport() = default;
  virtual int ExtCount() = 0;
  virtual const char* Ext(int n) = 0;
  virtual const char* LongDesc() = 0;
  virtual const char* ShortDesc() = 0;
  virtual const char* AuthorName() = 0;
  virtual const char* CopyrightMessage() = 0;
  virtual const char* OtherMessage1() = 0;
  virtual const char* OtherMessage2() = 0;
  virtual unsigned int Version() = 0;
  virtual void ShowAbout(HWND hWnd) = 0;
  virtual int DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                       DWORD options = 0) = 0;
  virtual BOOL SupportsOptions(int ext, DWORD options) { (void)ext; (void)options; return FALSE; }
};

// The exports every plug-in library offers, looked up by name after the library is loaded.
using LibDescriptionFn = const char* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = unsigned long (*)();
using CanAutoDeferFn = int (*)();
