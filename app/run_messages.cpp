#include "app/run_messages.h"

#include <iostream>
#include <optional>
#include <set>

#include "app/plugin_folder.h"

namespace {

struct Messages {
  Verbosity verbosity = Verbosity::kNormal;
  std::vector<RunMessage> said;                   // this run's
  std::set<std::pair<int, std::string>> seen;     // this run's
  std::set<std::pair<int, std::string>> printed;  // the process's
  int errors = 0;
  // A "!!! " log line is held until the next message: the exporter's errors reach the log and
  // then the host, and the user should read each once, as an error.
  std::optional<std::string> heldLogError;
  std::string logObject;  // the scene object the log is importing
  std::vector<std::pair<std::string, std::string>> missingFiles;  // path, the host's reason
  std::vector<std::pair<std::string, std::string>> buttonNames;   // caption, command-line name
};

Messages& State() {
  static Messages messages;
  return messages;
}

const char* Prefix(RunMessage::Severity severity) {
  switch (severity) {
    case RunMessage::kNote:
      return "kvdexp: note: ";
    case RunMessage::kWarning:
      return "kvdexp: warning: ";
    case RunMessage::kError:
      return "kvdexp: error: ";
  }
  return "kvdexp: ";
}

bool Shown(RunMessage::Severity severity, bool loud) {
  return severity == RunMessage::kError || loud || State().verbosity != Verbosity::kQuiet;
}

// The plug-in runs in a folder of its own and is given absolute paths; the user reads them as
// given. With print false the message is kept for the report but not shown again.
// "Cannot load texture P for material M: could not open file", where the host knows why.
std::string WithHostReason(const std::string& message) {
  static const std::string kUnopened = ": could not open file";
  if (message.size() < kUnopened.size() || message.compare(message.size() - kUnopened.size(), kUnopened.size(), kUnopened) != 0)
    return message;
  for (const auto& [path, reason] : State().missingFiles)
    if (message.rfind("Cannot load texture " + path + " for material ", 0) == 0)
      return message.substr(0, message.size() - kUnopened.size()) + ": " + reason;
  return message;
}

void Say(RunMessage::Severity severity, const std::string& message, const MessageSubject* subject,
         bool print = true, bool loud = false) {
  Messages& state = State();
  const std::string text = AsTheUserNamesIt(WithHostReason(message));
  if (severity == RunMessage::kError) ++state.errors;
  const std::pair<int, std::string> key{severity, text};
  if (!state.seen.insert(key).second) return;
  MessageSubject about = subject ? *subject : SubjectOf(text, state.logObject);
  about.object = AsTheUserNamesIt(about.object);
  state.said.push_back({severity, text, about});
  if (print && Shown(severity, loud) && state.printed.insert(key).second)
    std::cerr << Prefix(severity) << text << std::endl;
}

// The log's own indentation and mark come off; the terminal line has its own prefix.
enum class LogMark { kNone, kNotice, kSerious };
LogMark MarkOf(const std::string& line, std::string* text) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return LogMark::kNone;
  std::string rest = line.substr(start);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.pop_back();
  *text = rest;
  if (rest.compare(0, 4, "!!! ") == 0) {
    *text = rest.substr(4);
    return LogMark::kSerious;
  }
  if (rest.compare(0, 2, "! ") == 0) {
    *text = rest.substr(2);
    return LogMark::kNotice;
  }
  return LogMark::kNone;
}

// "Sample Vertex" becomes "Sample Vertex" (--sample-vertex) wherever the text quotes a caption.
std::string WithButtonNames(std::string text) {
  for (const auto& [caption, name] : State().buttonNames) {
    const std::string quoted = '"' + caption + '"', named = quoted + " (" + name + ")";
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + named.size()))
      if (text.compare(at, named.size(), named) != 0) text.replace(at, quoted.size(), named);
  }
  return text;
}

void ReleaseHeld(bool print) {
  Messages& state = State();
  if (!state.heldLogError) return;
  const std::string text = *state.heldLogError;
  state.heldLogError.reset();
  Say(RunMessage::kWarning, text, nullptr, print);
}

bool NotVerbose() { return State().verbosity != Verbosity::kVerbose; }

void Error(const std::string& message, const MessageSubject* subject) {
  Messages& state = State();
  std::string text;
  const std::string plain = WithButtonNames(MarkOf(message, &text) == LogMark::kSerious ? text : message);
  if (state.heldLogError && *state.heldLogError == plain) {
    state.heldLogError.reset();
    // Under -v the log line was shown as written already.
    Say(RunMessage::kError, plain, subject, NotVerbose());
    return;
  }
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kError, plain, subject);
}

}  // namespace

void SetVerbosity(Verbosity verbosity) { State().verbosity = verbosity; }
Verbosity CurrentVerbosity() { return State().verbosity; }

void PrintError(const std::string& message) { Error(message, nullptr); }
void PrintError(const std::string& message, const MessageSubject& subject) { Error(message, &subject); }

void PrintWarning(const std::string& message) {
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kWarning, message, nullptr);
}

void PrintWarning(const std::string& message, const MessageSubject& subject) {
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kWarning, message, &subject);
}

void PrintLoudWarning(const std::string& message, const MessageSubject& subject) {
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kWarning, message, &subject, true, true);
}

void PrintNote(const std::string& message) {
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kNote, message, nullptr);
}

void PrintNote(const std::string& message, const MessageSubject& subject) {
  ReleaseHeld(NotVerbose());
  Say(RunMessage::kNote, message, &subject);
}

void PrintLogLine(const std::string& line) {
  Messages& state = State();
  const bool verbose = state.verbosity == Verbosity::kVerbose;
  ReleaseHeld(!verbose);
  if (verbose) std::cerr << line << '\n' << std::flush;
  std::string text;
  const LogMark mark = MarkOf(line, &text);
  if (mark == LogMark::kNone) {
    ObjectStartedBy(text, &state.logObject);
    return;
  }
  // What the log says as a matter of course stays in the log.
  if (IsRoutineNotice(text)) return;
  if (mark == LogMark::kSerious)
    state.heldLogError = WithButtonNames(text);
  else
    Say(RunMessage::kWarning, WithButtonNames(text), nullptr, !verbose);
}

void NameButtonsInLog(std::vector<std::pair<std::string, std::string>> captionsAndNames) {
  State().buttonNames = std::move(captionsAndNames);
}

void FlushMessages() { ReleaseHeld(NotVerbose()); }

void ExplainMissingFile(const std::string& path, const std::string& reason) {
  State().missingFiles.emplace_back(path, reason);
}

void BeginRunMessages() {
  Messages& state = State();
  state.said.clear();
  state.seen.clear();
  state.errors = 0;
  state.heldLogError.reset();
  state.logObject.clear();
  state.missingFiles.clear();
  state.buttonNames.clear();
}

const std::vector<RunMessage>& RunMessages() { return State().said; }
int ErrorCount() { return State().errors; }
