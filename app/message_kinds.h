// What a message of a run is about, for the report: its kind ("texture", "mesh", "file",
// "choice"...) and the object it names (a texture's path, a mesh's name, a file, an option). One
// table holds the forms of the texts the plug-in and the command print; a plug-in line that
// names nothing is about the scene object the log was importing.
#pragma once

#include <string>

struct MessageSubject {
  std::string kind;
  std::string object;
};

// The subject of text; currentObject is the scene object the log was at (empty: none).
MessageSubject SubjectOf(const std::string& text, const std::string& currentObject);

// Whether a log line moves the log to another scene object: "Importing object [Hero]" to "Hero", a
// light or a stage marker to none (an empty object). False when the line changes nothing.
bool ObjectStartedBy(const std::string& logLine, std::string* object);

// A log notice that says nothing the user can act on (a texture seam split, a material shared by
// meshes): kept in the log, shown with -v, neither printed by default nor a warning of the report.
bool IsRoutineNotice(const std::string& text);
