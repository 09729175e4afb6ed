// Light capture: a scene light kept as its type, colour and target, and per frame its position
// and its direction towards the target. No file carries lights; the log and the dump show them.
#include <cmath>
#include <cstdint>

#include "export/kvd_exp.h"
#include "log/export_log.h"

namespace {

// component x 255 + 0.5, truncated toward zero, of which the low 8 bits stay: 1.2 wraps to 50.
std::uint32_t colorByte(float component) {
  const float scaled = component * 255.0f + 0.5f;
  if (!std::isfinite(scaled)) return 0;
  const double whole = std::trunc(static_cast<double>(scaled));
  // Beyond 64 bits the low byte is not representable in the float anyway.
  if (std::fabs(whole) >= 9.2e18) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)) & 0xffu;
}

}  // namespace

void LightObject::Dump(FILE* stream) {
  if (!stream) return;
  std::fprintf(stream, "--- OBJECT LIGHT\n");
  std::fprintf(stream, "type\t   : %s\n", lightType == 1 ? "light_directionnal" : "light_omni");
  // The colour line has no line end: the sample count follows on the same line.
  std::fprintf(stream, "color     : %2d %2d %2d", static_cast<int>((color >> 16) & 0xff),
               static_cast<int>((color >> 8) & 0xff), static_cast<int>(color & 0xff));
  std::fprintf(stream, "animation : %2d\n", static_cast<int>(samples.size()));
  for (const LightSample& s : samples) {
    std::fprintf(stream, "\t[%f %f %f]", s.position.x, s.position.y, s.position.z);
    std::fprintf(stream, " dir [%f %f %f]\n", s.direction.x, s.direction.y, s.direction.z);
  }
}

Point3 KvdExp::GetLocalPosition(INode* node, TimeValue t) {
  // Row vectors: the world transform, then back out of the scene root's; the translation row is
  // the position in the root's space, where meshes and tags are placed too.
  const Matrix3 local = node->GetNodeTM(t) * Inverse(GetSceneRootTM(node, t));
  return local.GetTrans();
}

void KvdExp::ImportLight(INode* node, ObjectState& os) {
  auto* light = dynamic_cast<GenLight*>(os.obj);
  if (!node || !light) return;
  ExportLog& out = Log();
  const int ticksPerFrame = GetTicksPerFrame();

  LightObject* object = new LightObject();
  LightState state;
  Interval valid = FOREVER;
  light->EvalLightState(static_cast<TimeValue>(std::int64_t{options.animStart} * ticksPerFrame), valid,
                        &state);
  if (!state.on) {
    delete object;
    return;
  }

  out.Print("Importing Light");
  if (state.type == DIRECT_LGT) {
    object->lightType = 1;
    out.Print("Directional light");
  } else {
    // Spot and ambient lights reach the engine as omnidirectional ones.
    object->lightType = 0;
    out.Print("Omnidirectional light");
  }

  INode* target = node->GetTarget();
  object->hasTarget = target ? 1 : 0;
  object->color = colorByte(state.color.r) | colorByte(state.color.g) << 8 | colorByte(state.color.b) << 16;

  const std::int64_t frames = std::int64_t{options.animEnd} - options.animStart + 1;
  if (frames > 0) object->samples.reserve(static_cast<std::size_t>(frames));
  for (std::int64_t f = options.animStart; f <= options.animEnd; ++f) {
    const TimeValue t = static_cast<TimeValue>(f * ticksPerFrame);
    LightSample sample;
    sample.position = GetLocalPosition(node, t);
    if (target) {
      // A target on the light itself gives no direction rather than a division by zero.
      const Point3 towards = GetLocalPosition(target, t) - sample.position;
      const float length = std::sqrt(towards.LengthSquared());
      sample.direction = length > 0 && std::isfinite(length) ? towards * (1.0f / length) : Point3(0, 0, 0);
    }
    object->samples.push_back(sample);
  }
  objectList.push_back(object);
}
