// The scenecheck program's run: the tracer's options and a scene file or
// standard input in, diagnostics on standard error and a summary on standard output.
#pragma once

// Returns the exit status: 0 without errors, 1 with one, 2 for a usage error
// or an input that cannot be read.
int CheckProgram_run(int argc, char** argv);
