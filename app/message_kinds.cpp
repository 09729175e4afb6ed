#include "app/message_kinds.h"

#include <regex>
#include <vector>

namespace {

struct MessageForm {
  const char* kind;
  std::regex pattern;  // group 1, when there is one, is the object named
};

// The forms of the texts, the first that matches decides. The plug-in's texts as its log prints
// them without their mark; the command's own as it prints them. Compiled when first asked for,
// not at every start of the program.
const std::vector<MessageForm>& Forms() {
  static const std::vector<MessageForm> forms = {
    {"file", std::regex(R"(^Cannot write (?:model|bone) file (.*?): )")},
    {"file", std::regex(R"(^Bone file path (.*) is \d+ characters)")},
    {"file", std::regex(R"(^Bone file (.*) is the model file)")},
    {"range", std::regex(R"(^(?:Sampled|Bone) range .*no (model file|bone file) written$)")},
    {"memory", std::regex(R"(^Out of memory)")},
    {"object", std::regex(R"(^Object \[(.*?)\])")},
    {"mesh", std::regex(R"(^Mesh \[(.*?)\])")},
    {"tag", std::regex(R"(^Tag (.*) has no (?:mesh|vertex))")},
    {"material", std::regex(R"(^Material (.*) contains itself)")},
    {"material", std::regex(R"(^Invalid texture file name for material (.*)$)")},
    {"texture",
     std::regex(R"(^Cannot (?:load|convert|make the PNG image of|make the stand-in image for) texture (.*?) (?:for|of) material )")},
    {"texture", std::regex(R"(^Cannot write texture image (.*?) for material )")},
    {"texture", std::regex(R"((?:^Texture|: texture) (.*?) of material )")},
    {"texture", std::regex(R"(^Texture (.*?) (?:is|was) )")},
    {"choice", std::regex(R"(^(--[a-z-]+)\b)")},
    {"viewer", std::regex(R"(^"Open 3D Viewer when finished export\.": )")},
  };
  return forms;
}

const char* const kRoutineNotices[] = {
    "WARNING: possbility of wrong mapping",  // a vertex split at a texture seam: nothing is lost
    "material already in list",              // a material shared by several meshes
};

}  // namespace

MessageSubject SubjectOf(const std::string& text, const std::string& currentObject) {
  for (const MessageForm& form : Forms()) {
    std::smatch match;
    if (!std::regex_search(text, match, form.pattern)) continue;
    return {form.kind, match.size() > 1 ? match[1].str() : std::string()};
  }
  if (!currentObject.empty()) return {"object", currentObject};
  return {"export", ""};
}

bool ObjectStartedBy(const std::string& logLine, std::string* object) {
  static const std::regex kImporting(R"(^Importing object \[(.*)\]$)");
  std::smatch match;
  if (std::regex_match(logLine, match, kImporting)) {
    *object = match[1].str();
    return true;
  }
  // A light has no name in the log; a stage marker or the conversion's separator ends the walk.
  if (logLine == "Importing Light" || logLine.rfind("++ [", 0) == 0 || logLine.rfind("-- [", 0) == 0 ||
      logLine == std::string(27, '-')) {
    object->clear();
    return true;
  }
  return false;
}

bool IsRoutineNotice(const std::string& text) {
  for (const char* routine : kRoutineNotices)
    if (text == routine) return true;
  return false;
}
