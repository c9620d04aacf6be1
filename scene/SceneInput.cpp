#include "scene/SceneInput.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Small enough to stay in the cache while one thread scans it; a parse on
// several threads gathers far more at a time.
constexpr size_t initialCapacity = 65536;

// A piece of a file read on a thread of its own: large enough that the call
// costs nothing next to the copy, and at most maxPieces of them at a time.
constexpr size_t pieceSize = size_t{1} << 20;
constexpr size_t maxPieces = 64;

// Reads up to size bytes at offset, as far as the file goes: the bytes read,
// -1 on failure.
long readAt(int descriptor, char* into, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(descriptor, into + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    return static_cast<long>(done);
}

}  // namespace

SceneInput::SceneInput(FILE* input) : input_(input), descriptor_(fileno(input))
{
    struct stat status {};
    if (descriptor_ < 0)
        kind_ = STREAM;
    else if (isatty(descriptor_) == 1)
        kind_ = TERMINAL;
    else if (fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode))
        kind_ = REGULAR_FILE;
    else
        kind_ = DESCRIPTOR;
    data_ = static_cast<char*>(std::malloc(initialCapacity + 1 + Baselex_padding));
    if (data_ == nullptr)
        yy_fatal_error("out of dynamic memory in yy_create_buffer()");
    capacity_ = initialCapacity;
    std::memset(data_, 0, 1 + Baselex_padding);
}

SceneInput::~SceneInput() { std::free(data_); }

LexState SceneInput::begin(int32_t line)
{
    LexState state = Baselex_createForText(data_, data_ + end_, line);
    state.text = this;
    return state;
}

void SceneInput::moveToFront(LexState& state, const char*& tokenStart)
{
    const size_t keep = static_cast<size_t>(tokenStart - data_);
    if (keep == 0)
        return;
    std::memmove(data_, tokenStart, end_ - keep);
    end_ -= keep;
    data_[end_] = '\0';
    state.cursor = data_ + (state.cursor - tokenStart);
    state.limit = data_ + end_;
    state.lineStart -= keep;
    tokenStart = data_;
}

void SceneInput::reserve(LexState& state, const char*& tokenStart, size_t capacity)
{
    if (capacity > capacity_ && !resize(state, tokenStart, capacity))
        yy_fatal_error("fatal error - scanner input buffer overflow");
}

bool SceneInput::resize(LexState& state, const char*& tokenStart, size_t capacity)
{
    char* data = static_cast<char*>(std::realloc(data_, capacity + 1 + Baselex_padding));
    if (data == nullptr)
        return false;
    // Integers, so that nothing computes with a pointer to the freed block.
    const uintptr_t moved = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(data_);
    state.cursor = data + (state.cursor - data_);
    state.limit = data + (state.limit - data_);
    tokenStart = data + (tokenStart - data_);
    state.lineStart += moved;
    data_ = data;
    capacity_ = capacity;
    return true;
}

// A terminal delivers what has been typed, up to and including the newline;
// everything else what has arrived, up to the room there is.
long SceneInput::readSome(size_t limit)
{
    char* into = data_ + end_;
    const size_t room = std::min(capacity_ - end_, limit);
    switch (kind_) {
    case TERMINAL: {
        size_t count = 0;
        int c;
        while (count < room && (c = std::getc(input_)) != EOF) {
            into[count++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return count == 0 && std::ferror(input_) ? -1 : static_cast<long>(count);
    }
    case DESCRIPTOR:
    case REGULAR_FILE:
        for (;;) {
            const ssize_t count = read(descriptor_, into, room);
            if (count >= 0 || errno != EINTR)
                return count;
        }
    case STREAM: {
        const size_t count = std::fread(into, 1, room, input_);
        return count == 0 && std::ferror(input_) ? -1 : static_cast<long>(count);
    }
    }
    return -1;
}

void SceneInput::received(LexState& state, size_t count)
{
    end_ += count;
    data_[end_] = '\0';
    state.limit = data_ + end_;
    ++reads_;
}

bool SceneInput::fill(LexState& state, const char*& tokenStart)
{
    state.cursor = tokenStart;
    moveToFront(state, tokenStart);
    while (!ended_) {
        if (end_ == capacity_)
            reserve(state, tokenStart, capacity_ * 2);
        const long count = readSome(initialCapacity);
        if (count < 0) {
            failed_ = ended_ = true;
        } else if (count == 0) {
            ended_ = true;
        } else {
            received(state, static_cast<size_t>(count));
            return true;
        }
    }
    if (failed_)
        yy_fatal_error("input in flex scanner failed");
    return false;
}

// Whether a read now would return at once: a regular file and a stream in
// memory always, a terminal never (it is read a line at a time, as the scan
// asks), a pipe or FIFO when data or its end is there.
bool SceneInput::hasArrived() const
{
    switch (kind_) {
    case REGULAR_FILE:
    case STREAM:
        return true;
    case TERMINAL:
        return false;
    case DESCRIPTOR: {
        pollfd ready{descriptor_, POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    }
    }
    return false;
}

long SceneInput::readPieces(ChunkPool& pool)
{
    const off_t offset = lseek(descriptor_, 0, SEEK_CUR);
    if (offset < 0)
        return readSome(capacity_);
    char* into = data_ + end_;
    const size_t room = capacity_ - end_;
    const size_t size = std::max(pieceSize, (room + maxPieces - 1) / maxPieces);
    const size_t pieces = (room + size - 1) / size;
    long got[maxPieces];
    pool.run(
        pieces,
        [&](size_t i) {
            const size_t begin = i * size;
            got[i] = readAt(descriptor_, into + begin, std::min(size, room - begin), offset + static_cast<off_t>(begin));
        },
        [](size_t) { return true; });
    // The pieces count up to the first that failed or came short.
    size_t total = 0;
    for (size_t i = 0; i < pieces; ++i) {
        if (got[i] < 0)
            return total > 0 ? static_cast<long>(total) : -1;
        total += static_cast<size_t>(got[i]);
        if (static_cast<size_t>(got[i]) < std::min(size, room - i * size))
            break;
    }
    lseek(descriptor_, offset + static_cast<off_t>(total), SEEK_SET);
    return static_cast<long>(total);
}

void SceneInput::gather(LexState& state, size_t bytes, ChunkPool* pool)
{
    const char* cursor = state.cursor;
    moveToFront(state, cursor);
    reserve(state, cursor, bytes);
    while (!ended_ && end_ < bytes && hasArrived()) {
        const long count = kind_ == REGULAR_FILE && pool != nullptr ? readPieces(*pool) : readSome(capacity_);
        if (count <= 0) {
            failed_ = count < 0;
            ended_ = true;
            break;
        }
        received(state, static_cast<size_t>(count));
    }
    state.cursor = cursor;
}

void SceneInput::shrink(LexState& state)
{
    const char* cursor = state.cursor;
    moveToFront(state, cursor);
    const size_t capacity = std::max(initialCapacity, end_);
    // When no smaller block is to be had the text stays where it is.
    if (capacity < capacity_)
        resize(state, cursor, capacity);
    state.cursor = cursor;
}
