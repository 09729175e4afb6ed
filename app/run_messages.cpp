#include "app/run_messages.h"

#include <iostream>
#include <optional>
#include <set>

#include "app/plugin_folder.h"

namespace {

struct Messages {
  Verbosity verbosity = Verbosity::kNormal;
  std::vector<RunMessage> said;
  std::set<std::pair<int, std::string>> seen;
  int errors = 0;
  // A "!!! " log line is held until the next message: the exporter's errors reach the log and
  // then the host, and the user should read each once, as an error.
  std::optional<std::string> heldLogError;
};

Messages& State() {
  static Messages messages;
  return messages;
}

const char* Prefix(RunMessage::Kind kind) {
  switch (kind) {
    case RunMessage::kNote:
      return "kvdexp: note: ";
    case RunMessage::kWarning:
      return "kvdexp: warning: ";
    case RunMessage::kError:
      return "kvdexp: error: ";
  }
  return "kvdexp: ";
}

bool Shown(RunMessage::Kind kind) {
  const Verbosity verbosity = State().verbosity;
  return kind == RunMessage::kError || verbosity != Verbosity::kQuiet;
}

// The plug-in runs in a folder of its own and is given absolute paths; the user reads them as
// given. With printed false the message is kept for the report but not shown again.
void Say(RunMessage::Kind kind, const std::string& message, bool print = true) {
  Messages& state = State();
  const std::string text = AsTheUserNamesIt(message);
  if (kind == RunMessage::kError) ++state.errors;
  if (!state.seen.insert({kind, text}).second) return;
  state.said.push_back({kind, text});
  if (print && Shown(kind)) std::cerr << Prefix(kind) << text << std::endl;
}

// The log's own indentation and mark come off; the terminal line has its own prefix.
enum class LogMark { kNone, kNotice, kSerious };
LogMark MarkOf(const std::string& line, std::string* text) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return LogMark::kNone;
  std::string rest = line.substr(start);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == ' ')) rest.pop_back();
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

void ReleaseHeld(bool print) {
  Messages& state = State();
  if (!state.heldLogError) return;
  const std::string text = *state.heldLogError;
  state.heldLogError.reset();
  Say(RunMessage::kWarning, text, print);
}

}  // namespace

void SetVerbosity(Verbosity verbosity) { State().verbosity = verbosity; }
Verbosity CurrentVerbosity() { return State().verbosity; }

void PrintError(const std::string& message) {
  Messages& state = State();
  std::string text;
  const std::string plain = MarkOf(message, &text) == LogMark::kSerious ? text : message;
  if (state.heldLogError && *state.heldLogError == plain) {
    state.heldLogError.reset();
    // Under -v the log line was shown as written already.
    Say(RunMessage::kError, plain, state.verbosity != Verbosity::kVerbose);
    return;
  }
  ReleaseHeld(state.verbosity != Verbosity::kVerbose);
  Say(RunMessage::kError, plain);
}

void PrintWarning(const std::string& message) {
  ReleaseHeld(State().verbosity != Verbosity::kVerbose);
  Say(RunMessage::kWarning, message);
}

void PrintNote(const std::string& message) {
  ReleaseHeld(State().verbosity != Verbosity::kVerbose);
  Say(RunMessage::kNote, message);
}

void PrintLogLine(const std::string& line) {
  Messages& state = State();
  const bool verbose = state.verbosity == Verbosity::kVerbose;
  ReleaseHeld(!verbose);
  if (verbose) std::cerr << line << '\n' << std::flush;
  std::string text;
  switch (MarkOf(line, &text)) {
    case LogMark::kSerious:
      state.heldLogError = text;
      break;
    case LogMark::kNotice:
      Say(RunMessage::kWarning, text, !verbose);
      break;
    case LogMark::kNone:
      break;
  }
}

void FlushMessages() { ReleaseHeld(State().verbosity != Verbosity::kVerbose); }

const std::vector<RunMessage>& RunMessages() { return State().said; }
int ErrorCount() { return State().errors; }
