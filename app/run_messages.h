// What the command tells the user about a run, on stderr: errors, warnings (the export log's
// "! " and "!!! " lines among them) and notes, each text once, filtered by how much the user asked
// to see. Everything said in a run is also kept, with what it is about, for the run's report.
#pragma once

#include <string>
#include <vector>

#include "app/message_kinds.h"

enum class Verbosity {
  kQuiet,    // -q: errors only, and the warnings that say the run made nothing
  kNormal,   // warnings, errors, notes and the summary of files written
  kVerbose,  // -v: the whole export log as it is written, besides
};

struct RunMessage {
  enum Severity { kNote, kWarning, kError };
  Severity severity;
  std::string text;
  MessageSubject subject;  // what it is about, for the report
};

void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// A text without a subject gets the one the table of message forms gives it.
void PrintError(const std::string& message);
void PrintError(const std::string& message, const MessageSubject& subject);
void PrintWarning(const std::string& message);
void PrintWarning(const std::string& message, const MessageSubject& subject);
// A warning that the run made nothing of use: -q shows it too.
void PrintLoudWarning(const std::string& message, const MessageSubject& subject);
void PrintNote(const std::string& message);
void PrintNote(const std::string& message, const MessageSubject& subject);
// A line of the export log as the log window received it.
void PrintLogLine(const std::string& line);
// The export log names the dialog's buttons by their captions in double quotes; the command's
// warnings add its own name for each: "Sample Vertex" (--sample-vertex).
void NameButtonsInLog(std::vector<std::pair<std::string, std::string>> captionsAndNames);
// Prints what is still held back (a log line that might yet turn out to be an error).
void FlushMessages();

// The host's reason for a file a scene names and the host could not find: an error of the plug-in
// that it cannot open the file gives this reason instead of the image library's.
void ExplainMissingFile(const std::string& path, const std::string& reason);

// Starts the messages of another run (each take of --all-takes is one): the run's list and its
// error count start empty, while a text the terminal showed already is not shown again.
void BeginRunMessages();
// Everything said so far in the run, in order, each text once.
const std::vector<RunMessage>& RunMessages();
int ErrorCount();
