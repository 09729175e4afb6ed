// The notes at the end of an export: what the scene holds that the run did not export (and which
// choices export it), ranges of the model and bone files that differ, skin weights without a bone
// file, a bone file asked of a scene without bones, and a frame rate the file did not name. A note
// changes nothing in the output.
#pragma once

#include <string>
#include <vector>

#include "app/dialog_choices.h"
#include "app/scene_facts.h"
#include "app/written_files.h"

std::vector<std::string> RunNotes(const SceneFacts& scene, const AnsweredDialog& used,
                                  const std::vector<WrittenFile>& written, bool framesPerSecondGiven);
