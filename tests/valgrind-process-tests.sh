#!/usr/bin/env bash
# Runs the process-level tests with tracer and vecdemo under valgrind's
# memcheck: tests/valgrind-process-tests.sh [BUILD_DIR]. Not part of CI (slow).
# The tests start the programs by the paths CMake gave them, so the built
# programs are moved aside and replaced by wrappers that start them under
# valgrind; any memcheck error, a leak included, makes the program exit with
# 99 and print to standard error, which fails the test. The usage-text test is
# left out: getopt's diagnostics there name the program valgrind started; so
# are the runs under a file size limit, which valgrind's own files break.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-valgrind}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${JOBS:-6}"
build="$(cd "$build" && pwd)"
for program in tracer vecdemo; do
    mv "$build/bin/$program" "$build/bin/$program.real"
    cat >"$build/bin/$program" <<WRAPPER
#!/bin/sh
exec valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible "$build/bin/$program.real" "\$@"
WRAPPER
    chmod +x "$build/bin/$program"
done
status=0
ctest --test-dir "$build" --output-on-failure -j "${JOBS:-6}" \
    -R '^(TracerProcess|RenderProcess|ThreadsProcess|HostileInput|Vecdemo|OutputFormatProcess|SignalProcess)' \
    -E 'RejectedOptionsEndWithTheUsageText|AFailedWriteFailsAsForAPPMAndLeavesNothing|AFileSizeLimitEndsTheRunBySIGXFSZ' \
    || status=$?
# Back to the real programs, so the next build does not mistake the wrappers for them.
for program in tracer vecdemo; do
    mv "$build/bin/$program.real" "$build/bin/$program"
done
exit $status
