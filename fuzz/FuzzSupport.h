// What the fuzz drivers share: their input bytes as a stream, and a scratch
// working directory holding the small image maps the seed scenes name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A read-only stream over the bytes (an empty input gives an empty stream).
FILE* FuzzSupport_openBytes(const uint8_t* data, size_t size);

// Creates a fresh directory with "globe.ppm" (raw, 2 x 2), "checker.ppm" (plain,
// 2 x 2) and a directory "dir.ppm", and makes it the working directory for the
// rest of the process; it is removed at exit. Corpus and artifact paths given to
// the fuzzer must therefore be absolute.
void FuzzSupport_enterScratchDirectory();

// The scene drivers' input: the bytes as the scanner's yyin, or null (and
// nothing opened) when FuzzSupport_namesOnlyScratchFiles refuses them.
FILE* FuzzSupport_beginScene(const uint8_t* data, size_t size);
// Resets the scanner and the scene after one input and closes its stream.
void FuzzSupport_endScene(FILE* input);

// False when a string in the scene text could name a file outside the scratch
// directory (an absolute path or a "..") so the fuzzer never opens devices,
// FIFOs or other files of the machine, which could block or be huge.
bool FuzzSupport_namesOnlyScratchFiles(const uint8_t* data, size_t size);
