// Light objects and the state the host evaluates for them.
#pragma once

#include "host/scene_interfaces.h"

typedef int RefResult;
constexpr RefResult REF_SUCCEED = 1;
constexpr RefResult REF_FAIL = 0;

constexpr int OMNI_LGT = 0;
constexpr int SPOT_LGT = 1;
constexpr int DIRECT_LGT = 2;
constexpr int AMBIENT_LGT = 3;

struct Color {
  float r = 0, g = 0, b = 0;
  Color() = default;
  constexpr Color(float rr, float gg, float bb) : r(rr), g(gg), b(bb) {}
};

struct LightState {
  int type = OMNI_LGT;
  Matrix3 tm;
  Color color;
  float intens = 1.0f;
  float hotsize = 0, fallsize = 0;
  float attenStart = 0, attenEnd = 0;
  BOOL useAtten = FALSE;
  BOOL on = TRUE;
  BOOL shadow = FALSE;
};

// The host's light object (a GenLight). Its super class is LIGHT_CLASS_ID.
class GenLight : public Object {
 public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  virtual RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) = 0;
};
