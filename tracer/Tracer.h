// The tracer's driver: the banner and the run sequence from command line to
// image; the render loop and the scene-to-World step join it here.
#pragma once

// Writes the four banner lines (the box and an empty line) to standard error
// and flushes it.
void printWelcomeMessage();

// One whole run: banner, command line, then the stages from scene to image.
// Returns the exit status; fatal failures leave as FatalError for main.
int Tracer_run(int argc, char** argv);
