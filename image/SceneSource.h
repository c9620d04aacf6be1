// Where a run's scene is read from, so that its output never replaces the
// scene's own file.
#pragma once

#include <sys/types.h>

struct SceneSource {
    bool isFile;         // the scene comes from a regular file, identified by device and inode
    dev_t device;
    ino_t inode;
    bool standardInput;  // the scene is read from standard input, as tracer reads it
};

// The scene on standard input: its file when descriptor 0 is a regular one.
SceneSource SceneSource_standardInput();
// The scene read through fd, opened on a named file, or standard input when
// standardInput is true.
SceneSource SceneSource_ofDescriptor(int fd, bool standardInput);
