// The sanitizer runtime's defaults for the programs of a sanitizer build (kvdexp and the test
// program, which both load the plug-in at run time); ASAN_OPTIONS given at run time add to them
// and win where they name the same flag.
//
// intercept_tls_get_addr=0: GCC 12's runtime (and LLVM's before 17) records each block of
// thread-local storage that __tls_get_addr allocates for a library loaded at run time (the
// plug-in's thread_local variables, Mesa's drivers in the viewer) so that the leak checker scans
// it. To find the block's extent it guesses: a block starting 16 bytes into a page is taken to
// have a glibc 2.19 header before it, whose two words are read as its start and size. glibc
// has put no header there since 2.25; a block that lands there by chance (malloc hands out such
// addresses now and then) is recorded with the neighbouring chunk's bytes as its range, and at the
// program's exit the leak checker's tracer dies reading it ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error"), whatever the program did. Without the
// interception the blocks are still scanned, as the heap blocks they are, reached from the
// thread's vector of blocks; the leak checker then finds everything it found before.
//
// abort_on_error=1: an error the sanitizers catch ends the process with SIGABRT, not with an
// exit status of 1, so that the command, which waits for the export's process, can tell a crash
// from an export that failed and say so.
#ifdef KVDEXP_SANITIZED
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0:abort_on_error=1"; }
#endif
