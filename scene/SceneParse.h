// The reading thread's parse: the scene globals, the scan of yyin and, with
// more than one thread, rounds in which the text read so far is cut into
// chunks that a pool parses side by side and the reading thread joins.
#pragma once

#include <cstddef>
#include <memory>

#include "scene/Baselex.h"
#include "scene/ChunkPool.h"
#include "scene/Grammar.h"
#include "scene/ParseOptions.h"
#include "scene/SceneBuilders.h"

struct Boundary;
struct Chunk;

class SceneParse {
public:
    SceneParse(LexState& lex, ParseOptions options);
    // Once the scene is read: the threads end and their text goes.
    ~SceneParse();
    SceneParse(const SceneParse&) = delete;
    SceneParse& operator=(const SceneParse&) = delete;

    /* scene -> item { item } */
    void scene();

    Grammar<SceneBuilder>& grammar() { return grammar_; }

private:
    bool round();
    bool join(Chunk& chunk, Boundary& at, bool& anyItem);
    void moveTo(const Boundary& place, const Boundary& chunkStart);

    LexState& lex_;
    ParseOptions options_;
    SceneBuilder builder_;
    Grammar<SceneBuilder> grammar_;
    std::unique_ptr<ChunkPool> pool_;  // started at the first round
    size_t readsSeen_ = 0;
};
