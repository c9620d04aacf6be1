// The scene text as it arrives on the scanner's input: one buffer holding what
// has been read and not yet scanned, read on when the scan reaches its end.
#pragma once

#include <cstddef>
#include <cstdio>

#include "scene/Baselex.h"
#include "scene/ChunkPool.h"

class SceneInput {
public:
    // Reads input: a terminal a line at a time, a descriptor (file, pipe,
    // FIFO) with plain reads that return what has arrived, starting at its
    // current offset, and a stream without one (in memory) with fread. The
    // stream's own buffer is never used: nothing else reads the input.
    explicit SceneInput(FILE* input);
    ~SceneInput();
    SceneInput(const SceneInput&) = delete;
    SceneInput& operator=(const SceneInput&) = delete;

    // A scan of the text from its start, on line.
    LexState begin(int32_t line);

    // Reads more behind the scan's limit, first moving the token in progress,
    // from tokenStart, to the front so that it stays contiguous; a token that
    // fills the whole buffer doubles it. One read takes at most what the
    // initial buffer holds, so that a large buffer is filled by gather. Every
    // pointer of state and tokenStart follow the move. False at the end of
    // the input; raises the scanner's "input in flex scanner failed" once
    // nothing read is left.
    bool fill(LexState& state, const char*& tokenStart);

    // Reads what has already arrived, without waiting for more, until at
    // least bytes lie unscanned from state.cursor or the input has nothing
    // more at hand. A failed read waits for fill to report it. With a pool,
    // a regular file is read in pieces at their offsets on its threads, and
    // its offset then set behind what was read, as one read would leave it.
    void gather(LexState& state, size_t bytes, ChunkPool* pool);

    // Gives back what gather took beyond what the unscanned text needs: the
    // text read ahead for threads is not held while the scene is rendered.
    void shrink(LexState& state);

    // How many reads have brought text so far.
    size_t reads() const { return reads_; }

private:
    enum Kind { TERMINAL, DESCRIPTOR, REGULAR_FILE, STREAM };

    void moveToFront(LexState& state, const char*& tokenStart);
    void reserve(LexState& state, const char*& tokenStart, size_t capacity);
    // Moves the text into a block of capacity bytes; every pointer of state
    // and tokenStart follow it. False, with nothing changed, when there is no
    // such block.
    bool resize(LexState& state, const char*& tokenStart, size_t capacity);
    bool hasArrived() const;
    // One read into the free room, of at most limit bytes: the bytes read, 0
    // at the end, -1 on failure.
    long readSome(size_t limit);
    // The free room of a regular file read as readSome reads it, in pieces
    // side by side; what follows a piece that came short is left unread.
    long readPieces(ChunkPool& pool);
    // Puts count bytes just read into the free room behind the text.
    void received(LexState& state, size_t count);

    FILE* input_;
    Kind kind_;
    int descriptor_;
    char* data_;
    size_t capacity_;  // bytes of text it holds, not counting the sentinel and padding
    size_t end_ = 0;   // text lies in data_[0, end_)
    bool ended_ = false;
    bool failed_ = false;
    size_t reads_ = 0;
};
