#include "scene/SceneParse.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "geometry/CompactScene.h"
#include "geometry/ObjectList.h"
#include "scene/SceneInput.h"

// A place between two items, with the line count there: the scene's line, or
// inside a chunk the newlines since the chunk's start, in which case
// lineStart is known only when there are some.
struct Boundary {
    const char* place;
    int32_t line;
    uintptr_t lineStart;
};

namespace {

// What a chunk's items other than its objects do, in scene order. A SERIAL
// item is one with an effect that must come in order, or a failure: its
// image map is read, or its constructor fails, when the join parses it once
// more on the reading thread, after the chunk's objects before it.
struct Event {
    enum Kind { LIGHT, CAMERA, BACKGROUND, SERIAL } kind;
    Light light;
    Camera camera;
    Color color;
    Boundary item;
    // SERIAL: the objects since the serial item before, on a list segment or
    // in a compact segment.
    ObjectListSegment objects;
    CompactSegment compactObjects;
};

}  // namespace

// One chunk of a round: from start, whole items up to end. Unless complete
// the chunk stopped at end, the start of an item it could not take (a syntax
// error, text that goes on past what was read, memory), which the reading
// thread then parses itself.
struct Chunk {
    const char* start = nullptr;
    std::vector<Event> events;
    ObjectListSegment objects;  // since the last serial item
    CompactSegment compactObjects;  // the same, for a compact scene
    std::vector<uint64_t> placeHashes;  // of every object it built, when noted
    Boundary end{};
    bool complete = false;
};

namespace {

// Keeps what a chunk's items build, for the join: nothing here prints, reads
// a file or raises.
struct ChunkBuilder : SilentBuilder {
    Chunk& chunk;
    CompactScene* compact;   // when set, the objects go to chunk.compactObjects, their records dropped
    Boundary item{};         // the item being parsed
    bool hasImageMap = false;  // its image map waits for the join

    Bitmap imageMap(const char*, TokenPosition)
    {
        hasImageMap = true;
        return {};
    }

    template <typename Build>
    void object(const Build& build)
    {
        if (hasImageMap) {
            hasImageMap = false;
            serial();
            return;
        }
        const auto keep = [&](Object* object) {
            // Without memory for it the chunk stops before this item; the
            // reading thread builds it again.
            if (!(compact != nullptr
                      ? CompactSegment_add(chunk.compactObjects, object, CompactScene_entriesFor(*compact))
                      : ObjectListSegment_add(chunk.objects, object)))
                throw std::bad_alloc();
            if (notes != nullptr)
                chunk.placeHashes.push_back(ObjectPlace_hash(object));
        };
        try {
            Scene_buildObject(build, compact != nullptr, keep);
        } catch (const FatalError&) {
            // "0" or out of memory, raised again in order by the join
            serial();
        }
    }

    void serial()
    {
        add(Event{Event::SERIAL, {}, {}, {}, item, chunk.objects, std::move(chunk.compactObjects)});
        chunk.objects = {};
        chunk.compactObjects = {};
    }
    void light(Light position) { add(Event{Event::LIGHT, position, {}, {}, {}, {}, {}}); }
    void camera(Camera camera) { add(Event{Event::CAMERA, {}, camera, {}, {}, {}, {}}); }
    void background(Color color) { add(Event{Event::BACKGROUND, {}, {}, color, {}, {}, {}}); }
    void add(Event&& event) { chunk.events.push_back(std::move(event)); }
};

Boundary boundaryOf(const LexState& lex) { return {lex.cursor, lex.line, lex.lineStart}; }

// Parses whole items from chunk.start until one ends at or past target.
void parseChunk(Chunk& chunk, const char* target, const char* limit, SceneNotes* notes, CompactScene* compact)
{
    LexState lex = Baselex_createForText(chunk.start, limit, 0);
    ChunkBuilder builder{{notes}, chunk, compact};
    Grammar<ChunkBuilder> grammar(lex, builder);
    try {
        do {
            builder.item = boundaryOf(lex);
            grammar.item();
        } while (lex.cursor < target);
        chunk.end = boundaryOf(lex);
        chunk.complete = true;
    } catch (const SceneSyntaxError&) {
        grammar.discard();
        chunk.end = builder.item;
    } catch (const LexTextEnd&) {
        grammar.discard();
        chunk.end = builder.item;
    } catch (const std::bad_alloc&) {
        grammar.discard();
        chunk.end = builder.item;
    }
}

// The objects a chunk put on a segment since its last serial item, after the scene's.
void putObjects(const ObjectListSegment& objects, CompactSegment& compactObjects, CompactScene* compact)
{
    if (compact != nullptr)
        CompactScene_append(*compact, std::move(compactObjects));
    else
        global_objectList = ObjectList_insertSegment(objects, global_objectList);
}

}  // namespace

SceneParse::SceneParse(LexState& lex, ParseOptions options)
    : lex_(lex),
      options_(options),
      builder_{{options.notes}, options.silent ? nullptr : stderr, options.compact},
      grammar_(lex, builder_)
{
}

SceneParse::~SceneParse()
{
    if (pool_ != nullptr)
        lex_.text->shrink(lex_);
}

/* scene -> item { item } */
void SceneParse::scene()
{
    bool anyItem = false;
    for (;;) {
        anyItem |= round();
        if (anyItem && grammar_.at(0))
            return;
        grammar_.item();
        anyItem = true;
    }
}

// At an item boundary: when enough text is at hand, parses up to a
// window of it in chunks side by side and joins them. What has arrived
// is gathered first once the input has brought more. Returns whether any
// item was taken.
bool SceneParse::round()
{
    if (options_.threadCount < 2)
        return false;
    SceneInput* text = lex_.text;
    const size_t window = options_.chunkSize * static_cast<size_t>(options_.threadCount) * 4;
    const size_t leastRound = 2 * options_.chunkSize;
    if (text->reads() != readsSeen_) {
        // The threads start only once a round's worth has arrived; from
        // then on they read the windows too.
        if (pool_ == nullptr)
            text->gather(lex_, leastRound, nullptr);
        if (pool_ == nullptr && static_cast<size_t>(lex_.limit - lex_.cursor) >= leastRound)
            pool_ = std::make_unique<ChunkPool>(options_.threadCount,
                                                options_.compact != nullptr ? &options_.compact->entries : nullptr);
        if (pool_ != nullptr)
            text->gather(lex_, window, pool_.get());
        readsSeen_ = text->reads();
    }
    const char* const begin = lex_.cursor;
    const size_t length = std::min(static_cast<size_t>(lex_.limit - begin), window);
    if (length < leastRound)
        return false;
    // Chunks start within the window; the last one ends with the first
    // item that reaches its end. Every scan may look on to the end of
    // what was read.
    const char* const windowEnd = begin + length;
    const char* const limit = lex_.limit;

    const size_t count = length / options_.chunkSize;
    std::vector<const char*> starts(count);
    pool_->run(
        count,
        [&](size_t i) {
            const char* from = begin + i * options_.chunkSize;
            const char* to = i + 1 == count ? windowEnd : from + options_.chunkSize;
            starts[i] = i == 0 ? begin : Baselex_findItemBoundary(from, to, limit);
        },
        [](size_t) { return true; });
    std::vector<Chunk> chunks;
    for (const char* start : starts)
        if (start != nullptr)
            chunks.emplace_back().start = start;

    // The serial items of the join must not read on while the chunks are
    // being parsed from the same buffer.
    lex_.text = nullptr;
    Boundary at = boundaryOf(lex_);
    bool anyItem = false;
    try {
        pool_->run(
            chunks.size(),
            [&](size_t i) {
                parseChunk(chunks[i], i + 1 < chunks.size() ? chunks[i + 1].start : windowEnd, limit,
                           options_.notes, options_.compact);
            },
            [&](size_t i) { return join(chunks[i], at, anyItem); });
    } catch (...) {
        lex_.text = text;
        throw;
    }
    lex_.text = text;
    lex_.cursor = at.place;
    lex_.line = at.line;
    lex_.lineStart = at.lineStart;
    return anyItem;
}

// Applies a chunk that starts where the scene has got to (at), in scene
// order, and moves at behind it; false when the round ends here.
bool SceneParse::join(Chunk& chunk, Boundary& at, bool& anyItem)
{
    if (chunk.start != at.place)
        return false;
    if (options_.notes != nullptr)
        options_.notes->placeHashes.insert(options_.notes->placeHashes.end(), chunk.placeHashes.begin(),
                                           chunk.placeHashes.end());
    for (Event& event : chunk.events) {
        switch (event.kind) {
        case Event::LIGHT:
            builder_.light(event.light);
            break;
        case Event::CAMERA:
            builder_.camera(event.camera);
            break;
        case Event::BACKGROUND:
            builder_.background(event.color);
            break;
        case Event::SERIAL:
            putObjects(event.objects, event.compactObjects, options_.compact);
            moveTo(event.item, at);
            grammar_.item();
            break;
        }
        anyItem = true;
    }
    anyItem |= chunk.objects.count > 0 || chunk.compactObjects.count > 0;
    putObjects(chunk.objects, chunk.compactObjects, options_.compact);
    at = {chunk.end.place, at.line + chunk.end.line, chunk.end.line > 0 ? chunk.end.lineStart : at.lineStart};
    return chunk.complete;
}

// Puts the scan at a boundary inside the chunk that starts at chunkStart.
void SceneParse::moveTo(const Boundary& place, const Boundary& chunkStart)
{
    lex_.cursor = place.place;
    lex_.line = chunkStart.line + place.line;
    lex_.lineStart = place.line > 0 ? place.lineStart : chunkStart.lineStart;
}
