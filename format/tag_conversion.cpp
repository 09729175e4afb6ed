// Tag records of the model file: name, properties text and one point a frame, copied as the
// capture left them (already in the file's axes).
#include "export/kvd_exp.h"
#include "format/kvd2_model.h"

void KvdExp::ConvertTags(Kvd2Model* model) {
  if (!model) return;
  model->tags.assign(model->tagCount, Kvd2Tag{});
  std::size_t next = 0;
  for (ExportObject* object : objectList) {
    if (next >= model->tags.size()) break;
    if (!object || object->kind != KIND_TAG) continue;
    const auto* tag = static_cast<const TagObject*>(object);
    Kvd2Tag& record = model->tags[next++];
    CopyFixedName(record.name, tag->name);
    record.properties = tag->properties;
    // The file holds a point for each frame of the model; a tag sampled over fewer frames keeps
    // its last point for the rest.
    record.positions.reserve(std::size_t{model->frameCount} * 3);
    Point3 last(0, 0, 0);
    for (std::size_t f = 0; f < model->frameCount; ++f) {
      if (f < tag->positions.size()) last = tag->positions[f];
      record.positions.insert(record.positions.end(), {last.x, last.y, last.z});
    }
  }
}
