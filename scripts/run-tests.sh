#!/usr/bin/env bash
# Set up, build and run the whole test suite twice: a plain build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="${KVDEXP_JOBS:-$(nproc)}"  # KVDEXP_JOBS caps the parallel builds and tests on a shared machine
for variant in plain sanitize; do
  dir="build-test-$variant"
  sanitize=OFF
  [ "$variant" = sanitize ] && sanitize=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVDEXP_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests ($variant build)"
  # Stacks are unwound by frame pointers: unwinding in full on every allocation (the
  # fast_unwind_on_malloc=0 that complete leak stacks need) deadlocks the software renderer of the
  # viewer tests, whose JIT allocates while it holds the unwinder's lock. Add it by hand for the
  # other tests when a leak stack stops short; the suppressions hold either way. The programs add
  # defaults of their own (app/sanitizer_defaults.cpp), which keep the leak checker from crashing
  # at their exit.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt" \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done
