// What the command tells the user about a run, on stderr: errors, warnings (the export log's
// "! " and "!!! " lines among them) and notes, each text once, filtered by how much the user asked
// to see. Everything said is also kept, for the run's report.
#pragma once

#include <string>
#include <vector>

enum class Verbosity {
  kQuiet,    // -q: errors only
  kNormal,   // warnings, errors, notes and the summary of files written
  kVerbose,  // -v: the whole export log as it is written, besides
};

struct RunMessage {
  enum Kind { kNote, kWarning, kError };
  Kind kind;
  std::string text;
};

void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

void PrintError(const std::string& message);
void PrintWarning(const std::string& message);
void PrintNote(const std::string& message);
// A line of the export log as the log window received it.
void PrintLogLine(const std::string& line);
// Prints what is still held back (a log line that might yet turn out to be an error).
void FlushMessages();

// Everything said so far, in order, each text once.
const std::vector<RunMessage>& RunMessages();
int ErrorCount();
