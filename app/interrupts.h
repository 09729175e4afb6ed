// How the program ends when it is interrupted: SIGINT and SIGTERM remove the run's temporary
// files and end it with the status a shell gives for them (130, 143), a write past the process's
// file size limit fails with an error instead of ending the program.
#pragma once

void HandleInterrupts();
