// The export runs in a child process of the command, started before the scene is read, so that
// a crash inside a library, or input that makes a reader run away with the machine's memory or
// time, ends in one error line from the parent instead of the process vanishing. The parent only
// waits: it passes SIGINT and SIGTERM on, watches the child's memory and the time its scene
// reading takes, and, when the child dies by a signal, removes what the child left (its
// temporary files and private folders) and says what happened, naming the scene, the signal and,
// where the child's stack tells, the library. A child whose run is over tells the parent its
// status and ends on its own: the command does not wait while the kernel takes back the child's
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/commands.h"

namespace CLI {
class App;
}

struct ChildLimits {
  std::uint64_t maxMemory = 0;  // bytes of the child's own memory; 0: half of the machine's
  double readTimeout = 0;       // seconds the reading of a scene may take; 0: no limit
};

// A size as the command line gives it: bytes, or with K, M, G or T (each 1024 of the one before,
// "KiB" and "KB" alike), fractions allowed ("1.5G"); 0 when the text is none.
std::uint64_t ParseMemorySize(const std::string& text);

// Adds --max-memory and --read-timeout to the export command, filling limits when it is parsed.
void AddChildLimitOptions(CLI::App* command, ChildLimits& limits);

// Runs exportRun (the export of request) in a child process and returns the run's exit status:
// the child's own, 1 with one error line when it died by a signal or ran past a limit, 130 or 143
// when it was interrupted. The child ends in here, with exportRun's status.
int RunExportInChild(const ExportRequest& request, const ChildLimits& limits,
                     const std::function<int()>& exportRun);

// What the child is doing, for the parent's line should it die; outside a child, nothing.
enum class RunStage { kPreparing, kReading, kExporting, kFinishing, kEnded };
void MarkRunStage(RunStage stage);
// Some of the run's files are in place (a take of --all-takes, or the run's own).
void MarkFilesWritten();
