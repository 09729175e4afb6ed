// The scene as the plug-in sees it: animatables, objects, the evaluated pipeline, nodes and the
// host interface. The plug-in reaches the scene only through these classes.
#pragma once

#include "host/maths.h"
#include "host/max_heap.h"
#include "host/max_types.h"
#include "host/mesh.h"
#include "platform/windows.h"

class Mtl;
class INode;
class Object;

class Animatable {
 public:
  virtual ~Animatable() = default;
  virtual Class_ID ClassID() = 0;
  virtual SClass_ID SuperClassID() = 0;
  // Interfaces by id (I_SKIN on the Skin modifier); null when not offered.
  virtual void* GetInterface(ULONG id) { (void)id; return nullptr; }
  virtual void ReleaseInterface(ULONG id, void* i) { (void)id; (void)i; }
};

class ReferenceTarget : public Animatable {};

class BaseObject : public ReferenceTarget {
 public:
  virtual const char* GetObjectName() { return ""; }
};

// The result of evaluating a node's pipeline at a time. The object belongs to the host and is
// valid until the same node is evaluated at another time. The host may build a triangle mesh only
// when it is first asked for (the plain meshes of a large scene), a few ahead of the asking on its
// workers (workers::LookAhead()); the contents of such a mesh (TriObject::GetMesh) stay until the
// meshes of kMeshesHeld other nodes have been asked for since, and asked for again after that it is
// built again, the same. One: an exporter takes what it needs of a node's mesh before it goes on
// to the next node.
inline constexpr int kMeshesHeld = 1;

class ObjectState {
 public:
  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}
  Object* obj = nullptr;
};

class Object : public BaseObject {
 public:
  virtual int CanConvertToType(Class_ID type) { (void)type; return 0; }
  // The object in the asked class at time t: this object itself when it already is one, or an
  // object the host owns (the caller never deletes it). Null when it cannot convert.
  virtual Object* ConvertToType(TimeValue t, Class_ID type) { (void)t; (void)type; return nullptr; }
};

class GeomObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

class TriObject : public GeomObject {
 public:
  Class_ID ClassID() override { return Class_ID(TRIOBJ_CLASS_ID, 0); }
  int CanConvertToType(Class_ID type) override { return type == Class_ID(TRIOBJ_CLASS_ID, 0); }
  Object* ConvertToType(TimeValue, Class_ID type) override {
    return type == Class_ID(TRIOBJ_CLASS_ID, 0) ? this : nullptr;
  }
  virtual Mesh& GetMesh() = 0;
};

class Modifier : public BaseObject {
 public:
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  virtual const char* GetName() = 0;
};

// A modifier stack over an object. Modifier 0 is the top of the stack (applied last).
class IDerivedObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(DERIVOB_CLASS_ID, 0); }
  virtual int NumModifiers() = 0;
  virtual Modifier* GetModifier(int index) = 0;
  virtual Object* GetObjRef() = 0;
};

// A transform controller. The host knows it by its class (biped controllers are told apart so).
class Control : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
};

class INode {
 public:
  virtual ~INode() = default;
  virtual const char* GetName() = 0;
  virtual int NumberOfChildren() = 0;
  virtual INode* GetChildNode(int i) = 0;
  virtual INode* GetParentNode() = 0;
  virtual int IsRootNode() = 0;
  // Evaluates the node's pipeline (base object and modifiers) at t.
  virtual const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) = 0;
  // World transform of the pivot at t (object offset not included).
  virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) = 0;
  // World transform of the parent at t; the identity for a child of the root.
  virtual Matrix3 GetParentTM(TimeValue t) = 0;
  // Object offset: object space to pivot space, applied before the node transform.
  virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
  virtual Point3 GetObjOffsetPos() = 0;
  virtual Quat GetObjOffsetRot() = 0;
  virtual ScaleValue GetObjOffsetScale() = 0;
  virtual Object* GetObjectRef() = 0;
  virtual Control* GetTMController() = 0;
  virtual Mtl* GetMtl() = 0;
  virtual void GetUserPropBuffer(TSTR& buf) = 0;
  virtual float GetVisibility(TimeValue t, Interval* valid = nullptr) = 0;
  virtual int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) = 0;
  virtual INode* GetTarget() = 0;
  virtual int Selected() = 0;
};

// Message types of the host's system log.
constexpr DWORD SYSLOG_ERROR = 0x00000001;
constexpr DWORD SYSLOG_WARN = 0x00000002;
constexpr DWORD SYSLOG_INFO = 0x00000004;

// The host's system log: how a plug-in reports a failure to the host, whatever windows it shows.
class LogSys {
 public:
  virtual ~LogSys() = default;
  virtual void LogEntry(DWORD type, BOOL dialogue, const char* title, const char* format, ...) = 0;
};

class Interface {
 public:
  virtual ~Interface() = default;
  virtual INode* GetRootNode() = 0;
  virtual HWND GetMAXHWnd() = 0;
  virtual Interval GetAnimRange() = 0;
  virtual LogSys* Log() = 0;
};
