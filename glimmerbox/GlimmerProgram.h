// glimmerbox as a program: its command line, the scene checked, rendered and
// written, and what the run tells its user.
#pragma once

// One whole run; returns the exit status: 0 with the picture written, 1 for
// an error in the scene or the render, or a picture that cannot be written
// (nothing is written then), 2 for a command line that cannot be run or a
// scene that cannot be read.
int GlimmerProgram_run(int argc, char** argv);
