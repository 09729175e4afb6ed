#include "app/interrupts.h"

#include <unistd.h>

#include <csignal>

#include "io/atomic_file.h"

namespace {

extern "C" void onInterrupt(int signal) {
  // While the model and the bone file are renamed into place the signal waits; the writer raises
  // it again after the last rename.
  if (RemoveTemporaryFilesForSignal(signal)) _exit(128 + signal);
}

}  // namespace

void HandleInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // A deferred signal returns into the interrupted rename, which must then go on.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}
