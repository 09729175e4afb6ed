// Host value types that are not geometry: time, intervals, class identifiers, the host string.
// The host counts time in ticks; a frame is GetTicksPerFrame() ticks (4800 ticks a second).
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows.h"

using TimeValue = int;
using SClass_ID = ULONG;

constexpr int TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = -0x7fffffff;
constexpr TimeValue TIME_PosInfinity = 0x7fffffff;

// Ticks per frame of the scene in hand (160 at 30 frames a second).
int GetTicksPerFrame();
// Set by the host application when it loads a scene; the plug-in only reads it.
void SetTicksPerFrame(int ticks);

class Interval {
 public:
  Interval() = default;
  Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
  TimeValue Start() const { return start; }
  TimeValue End() const { return end; }
  void Set(TimeValue s, TimeValue e) { start = s; end = e; }
  void SetInfinite() { start = TIME_NegInfinity; end = TIME_PosInfinity; }
  bool InInterval(TimeValue t) const { return t >= start && t <= end; }

 private:
  TimeValue start = 0;
  TimeValue end = 0;
};

#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)

class Class_ID {
 public:
  constexpr Class_ID() = default;
  constexpr Class_ID(ULONG aa, ULONG bb) : a(aa), b(bb) {}
  constexpr ULONG PartA() const { return a; }
  constexpr ULONG PartB() const { return b; }
  constexpr bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
  constexpr bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

 private:
  ULONG a = 0xffffffff;
  ULONG b = 0xffffffff;
};

// Super classes.
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 2;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 16;
constexpr SClass_ID CAMERA_CLASS_ID = 32;
constexpr SClass_ID LIGHT_CLASS_ID = 48;
constexpr SClass_ID HELPER_CLASS_ID = 64;
constexpr SClass_ID OSM_CLASS_ID = 0x810;  // object-space modifier
constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
constexpr SClass_ID SCENE_EXPORT_CLASS_ID = 0xA20;

// Classes the exporter tests.
constexpr ULONG TRIOBJ_CLASS_ID = 9;
constexpr ULONG TARGET_CLASS_ID = 0x1020;
constexpr ULONG DMTL_CLASS_ID = 2;
constexpr ULONG MULTI_CLASS_ID = 0x200;
constexpr ULONG BMTEX_CLASS_ID = 0x240;
constexpr ULONG DERIVOB_CLASS_ID = 0xFEE1DEAD;
constexpr ULONG PRS_CONTROL_CLASS_ID = 0x2005;
constexpr ULONG DUMMY_CLASS_ID = 0x876234;
constexpr ULONG BIPSLAVE_CONTROL_CLASS_ID = 0x9154;
constexpr ULONG BIPBODY_CONTROL_CLASS_ID = 0x9156;
constexpr ULONG FOOTPRINT_CLASS_ID = 0x3011;
constexpr Class_ID BONE_OBJ_CLASSID(0x28BF6E8D, 0x2ECCA840);
constexpr Class_ID SKIN_CLASSID(0x0095C723, 0x00015666);
constexpr ULONG I_SKIN = 0x00010000;

// Standard material map slots.
constexpr int ID_AM = 0;
constexpr int ID_DI = 1;
constexpr int ID_SP = 2;
constexpr int ID_RL = 9;

// The host string class. The plug-in reads it through data().
class CStr : public std::string {
 public:
  using std::string::string;
  CStr() = default;
  CStr(const std::string& s) : std::string(s) {}
  const char* data() const { return c_str(); }
  int Length() const { return static_cast<int>(size()); }
  operator const char*() const { return c_str(); }
};
using TSTR = CStr;
using MSTR = CStr;
