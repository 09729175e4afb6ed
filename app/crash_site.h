// Which library a thread is in, from its stack: what the export's child process tells its parent
// when it crashes, or when it is stopped for running past a limit. The first frame that is not
// the C or C++ runtime (or the sanitizers') decides: a frame of a library such as Assimp or
// DevIL names it, a frame of our own code names none.
#pragma once

#include <cstddef>

// Notes the code ranges of the libraries loaded now, for NameLibraryOfStack; called again once
// more are loaded. Not for a signal handler.
void NoteLoadedLibraries();

// For a signal handler (no allocation, no lock): writes into name ("the Assimp library",
// "libfoo.so.1") the library the interrupted code of context (a ucontext_t, as a handler gets it)
// was in, or "" when it was our own code or the stack tells nothing.
void NameLibraryOfStack(const void* context, char* name, std::size_t size);
