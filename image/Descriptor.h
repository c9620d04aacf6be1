// File descriptors for the image files: opened close-on-exec and never in the
// place of a closed standard stream, so a closed stdin stays closed.
#pragma once

#include <sys/types.h>

#include <cstdio>

// open(2) with O_CLOEXEC added; the result is >= 3, or -1 with errno set.
int Descriptor_open(const char* path, int flags, mode_t mode = 0);
// Descriptor_open, then a stream on the descriptor (fdopen with streamMode);
// null when either fails, with nothing left open.
std::FILE* Descriptor_openStream(const char* path, int flags, mode_t mode, const char* streamMode);
// Moves fd to the lowest free descriptor >= 3 (closing fd) when it is 0, 1 or 2;
// returns the descriptor to use, or -1 with errno set (fd closed).
int Descriptor_moveAboveStandardStreams(int fd);
