// The scene a program reads: a file, or standard input, which is read whole
// first so that its text can be read again.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "image/SceneSource.h"
#include "scenecheck/TextStream.h"

class SceneText {
public:
    // Opens the file at path, or standard input when path is "-" (a file of
    // that name is "./-"). Raises a FatalError of status 2, "cannot read
    // <path or standard input>: <reason>", when it cannot be opened or read.
    explicit SceneText(const std::string& path);
    ~SceneText();
    SceneText(const SceneText&) = delete;
    SceneText& operator=(const SceneText&) = delete;

    // The path, or "<stdin>": the file name of the checker's messages.
    const std::string& name() const { return name_; }
    // The file read, for an output that must not replace it.
    SceneSource source() const { return source_; }
    // A stream over the scene from its start, this object's to close; each
    // call starts it again.
    std::FILE* stream();
    // The whole text, read again from the start for a file.
    std::string text();

private:
    std::string name_;
    SceneSource source_{};
    std::FILE* stream_ = nullptr;  // the file's
    bool fromStandardInput_;
    std::string standardInput_;    // standard input's text
    std::optional<TextStream> standardInputStream_;
};
