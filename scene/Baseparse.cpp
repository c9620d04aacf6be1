#include "scene/Baseparse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "geometry/Arena.h"
#include "geometry/Error.h"
#include "geometry/Finish.h"
#include "geometry/Object.h"
#include "geometry/ObjectMods.h"
#include "geometry/ObjectPlace.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/SphereOptions.h"
#include "geometry/Triangle.h"
#include "image/Bitmap.h"
#include "scene/Baselex.h"
#include "scene/ChunkPool.h"
#include "scene/SceneInput.h"

Parameters global_parameters;
ObjectList global_objectList;
LightList global_lightList;
Color global_background;
Camera global_camera;
PPMFile global_image_file;

namespace {

constexpr int noToken = -1;

// Every image map read, so that none is lost when its item fails and a reset
// can release them; those still held go when the process ends.
struct ImageMaps : std::vector<Bitmap> {
    ~ImageMaps() { release(); }

    void release()
    {
        for (const Bitmap image : *this)
            Bitmap_delete(image);
        std::vector<Bitmap>().swap(*this);
    }
};
ImageMaps imageMaps;

// A colour number times 255 (a double product), truncated toward zero and
// saturated to a byte; NaN gives 0.
unsigned char colorComponent(double value)
{
    const double scaled = value * 255.0;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<unsigned char>(scaled);
}

// What the clauses of the object items hold once their closing brace is read.
struct SphereClause {
    Vector center;
    float radius;
    SphereOptions options;
    ObjectMods mods;
};

struct PlaneClause {
    Vector normal;
    Vector point;
    ObjectMods mods;
};

struct TriangleClause {
    bool fromEdges;  // triangle_point: a corner and the two edges from it
    Vector a;
    Vector b;
    Vector c;
    ObjectMods mods;
};

Object* buildSphere(const SphereClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    return Object_createSphere(Sphere_create(clause.center, clause.radius, clause.options.pole,
                                             clause.options.equator, ObjectMods_pigment(clause.mods),
                                             Finish_reflection(surface), Finish_diffuse(surface)));
}

Object* buildPlane(const PlaneClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    return Object_createPlane(Plane_create(clause.normal, clause.point, ObjectMods_pigment(clause.mods),
                                           Finish_reflection(surface), Finish_diffuse(surface)));
}

Object* buildTriangle(const TriangleClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    const Pigment paint = ObjectMods_pigment(clause.mods);
    Triangle* triangle =
        clause.fromEdges
            ? Triangle_createFromPointAndVectors(clause.a, clause.b, clause.c, paint,
                                                 Finish_reflection(surface), Finish_diffuse(surface))
            : Triangle_createFromPoints(clause.a, clause.b, clause.c, paint, Finish_reflection(surface),
                                        Finish_diffuse(surface));
    return Object_createTriangle(triangle);
}

Camera buildCamera(Vector location, Vector sky, Vector lookAt)
{
    return Camera_create(location, lookAt, sky, Parameters_zoom(global_parameters),
                         Parameters_worldWidth(global_parameters), Parameters_worldHeight(global_parameters),
                         Parameters_pixelWidth(global_parameters), Parameters_pixelHeight(global_parameters));
}

// The recursive descent over one scan. The Builder decides what an item's
// completion does: SceneBuilder builds it into the scene globals at once,
// ChunkBuilder keeps it for a later join, ObserverBuilder tells a
// SceneObserver. The look-ahead token is scanned only when a rule needs it,
// so an item's constructor and insertion (and an image map's reading) run
// before the token after its closing brace is scanned.
//
// For the syntax error's description the grammar keeps, when the Builder
// describes errors, the tokens it has tried at the look-ahead since the last
// one it took, and a phrase for what it took last; the tracer's own parse
// does without (it is a few per cent of the parse).
template <typename Builder>
class Grammar {
public:
    Grammar(LexState& lex, Builder& builder) : lex_(lex), builder_(builder) {}

    int current()
    {
        if (lookahead_ == noToken)
            lookahead_ = Baselex_scan(lex_);
        return lookahead_;
    }

    // Forgets the look-ahead token after a failure, with the string it may hold.
    void discard()
    {
        if (lookahead_ == STRING)
            std::free(lex_.string);
        lookahead_ = noToken;
    }

    // Whether the look-ahead is token; if not, token is one more that could
    // have continued the scene here.
    bool at(int token)
    {
        if (current() == token)
            return true;
        if constexpr (Builder::describesErrors)
            expected_ |= Baseparse_tokenBit(token);
        return false;
    }

    [[noreturn]] void fail() { throw SceneSyntaxError{expected_, after_, of_}; }

    /* item -> sphere | triangle | plane | camera | background | light */
    void item()
    {
        switch (current()) {
        case SPHERE: {
            const SphereClause clause = sphere();
            note(&SceneNotes::anySphere);
            if (clause.radius < 0)
                note(&SceneNotes::negativeRadius);
            builder_.object([&] { return buildSphere(clause); });
            break;
        }
        case TRIANGLE:
        case TRIANGLE_POINT: {
            const TriangleClause clause = triangle();
            builder_.object([&] { return buildTriangle(clause); });
            break;
        }
        case PLANE:
        case PLANE_POINT: {
            const PlaneClause clause = plane();
            if (Pigment_type(clause.mods.pigment) == PIGMENT_BITMAP)
                note(&SceneNotes::imageMapOnPlane);
            builder_.object([&] { return buildPlane(clause); });
            break;
        }
        case CAMERA:
            camera();
            break;
        case BACKGROUND:
            background();
            break;
        case LIGHT_SOURCE:
            builder_.light(light());
            break;
        default:
            if constexpr (Builder::describesErrors)
                expected_ |= Baseparse_itemKeywords;
            fail();
        }
    }

private:
    // Takes the look-ahead, read as after (of the operand of).
    void take(const char* after, Operand of = Operand::NONE)
    {
        lookahead_ = noToken;
        if constexpr (Builder::describesErrors) {
            expected_ = 0;
            after_ = after;
            of_ = of;
        }
    }

    void check(int token)
    {
        if (!at(token))
            fail();
    }

    void expect(int token, const char* after, Operand of = Operand::NONE)
    {
        check(token);
        take(after, of);
    }

    bool accept(int token, const char* after)
    {
        if (!at(token))
            return false;
        take(after);
        return true;
    }

    // Flags for SceneNotes, set the first time; the parse builds the same either way.
    void note(std::atomic<bool> SceneNotes::*flag)
    {
        if (builder_.notes != nullptr && !(builder_.notes->*flag).load(std::memory_order_relaxed))
            (builder_.notes->*flag).store(true, std::memory_order_relaxed);
    }

    // In the type the colour was read in: the rgb vector's floats, the numbers' doubles.
    template <typename Real>
    void noteColor(Real red, Real green, Real blue)
    {
        if (red < 0 || red > 1 || green < 0 || green > 1 || blue < 0 || blue > 1)
            note(&SceneNotes::colorOutsideRange);
    }

    /* number -> NUMBER */
    double number(Operand operand)
    {
        check(NUMBER);
        const double value = lex_.number;
        builder_.number(operand, value, lex_.position);
        take(Operand_name(operand));
        return value;
    }

    /* vector -> '<' number ',' number ',' number '>' */
    Vector vector(Operand operand)
    {
        expect(LANGLE, "'<' of", operand);
        const TokenPosition start = lex_.position;
        // Most vectors are plain text on one line: scanned whole, their
        // tokens cost no trip each through the scanner and the grammar.
        double components[3];
        if (Baselex_scanVectorRest(lex_, components)) {
            lookahead_ = RANGLE;
        } else {
            components[0] = component("the x of", operand);
            expect(COMMA, "',' of", operand);
            components[1] = component("the y of", operand);
            expect(COMMA, "',' of", operand);
            components[2] = component("the z of", operand);
        }
        check(RANGLE);
        const Vector value = Vector_createFromCartesian(
            static_cast<float>(components[0]), static_cast<float>(components[1]), static_cast<float>(components[2]));
        builder_.vector(operand, value, start);
        take(Operand_name(operand));
        return value;
    }

    // A number inside a vector, read as after of the vector's operand.
    double component(const char* after, Operand of)
    {
        check(NUMBER);
        const double value = lex_.number;
        take(after, of);
        return value;
    }

    /* color -> COLOR RED number GREEN number BLUE number | COLOR RGB vector */
    Color color()
    {
        expect(COLOR, "'color'");
        if (accept(RGB, "'rgb'")) {
            // from the components already rounded to float
            const Vector rgb = vector(Operand::RGB);
            noteColor(rgb.x, rgb.y, rgb.z);
            return {colorComponent(rgb.x), colorComponent(rgb.y), colorComponent(rgb.z)};
        }
        expect(RED, "'red'");
        const double red = number(Operand::RED);
        expect(GREEN, "'green'");
        const double green = number(Operand::GREEN);
        expect(BLUE, "'blue'");
        const double blue = number(Operand::BLUE);
        noteColor(red, green, blue);
        return {colorComponent(red), colorComponent(green), colorComponent(blue)};
    }

    /* image_map -> IMAGE_MAP '{' PPM STRING '}' */
    Bitmap imageMap()
    {
        expect(IMAGE_MAP, "'image_map'");
        expect(LBRACE, "'{' of the image map");
        expect(PPM, "'ppm'");
        check(STRING);
        std::unique_ptr<char, decltype(&std::free)> path(lex_.string, &std::free);
        const TokenPosition pathAt = lex_.position;
        take(Operand_name(Operand::FILE_NAME));
        expect(RBRACE, "the image map");
        return builder_.imageMap(path.get(), pathAt);
    }

    /* pigment -> PIGMENT '{' color '}' | PIGMENT '{' image_map '}' */
    Pigment pigment()
    {
        expect(PIGMENT, "'pigment'");
        expect(LBRACE, "'{' of the pigment");
        const Pigment paint = at(IMAGE_MAP) ? Pigment_createBitmap(imageMap()) : Pigment_createColor(color());
        expect(RBRACE, "the pigment");
        return paint;
    }

    /* finish -> FINISH '{' [ DIFFUSE number ] [ REFLECTION number ] '}' */
    Finish finish()
    {
        expect(FINISH, "'finish'");
        expect(LBRACE, "'{' of the finish");
        const double diffuse = accept(DIFFUSE, "'diffuse'") ? number(Operand::DIFFUSE) : 1.0;
        const double reflection = accept(REFLECTION, "'reflection'") ? number(Operand::REFLECTION) : 0.0;
        expect(RBRACE, "the finish");
        return Finish_create(static_cast<float>(diffuse), static_cast<float>(reflection));
    }

    /* modifiers -> [ pigment ] [ finish ] */
    ObjectMods modifiers()
    {
        const Pigment paint = at(PIGMENT) ? pigment() : Pigment_createColor({127, 127, 127});
        const Finish surface = at(FINISH) ? finish() : Finish_create(1.0f, 0.0f);
        return ObjectMods_create(paint, surface);
    }

    /* sphere_options -> [ POLE vector EQUATOR vector ] */
    SphereOptions sphereOptions()
    {
        if (!accept(POLE, "'pole'"))
            return SphereOptions_create({0, 1, 0}, {1, 0, 0});
        const Vector pole = vector(Operand::POLE);
        expect(EQUATOR, "'equator'");
        const Vector equator = vector(Operand::EQUATOR);
        return SphereOptions_create(pole, equator);
    }

    /* sphere -> SPHERE '{' vector ',' number sphere_options modifiers '}' */
    SphereClause sphere()
    {
        expect(SPHERE, "'sphere'");
        expect(LBRACE, "'{' of the sphere");
        const Vector center = vector(Operand::SPHERE_CENTRE);
        expect(COMMA, "',' of the sphere");
        const float radius = static_cast<float>(number(Operand::SPHERE_RADIUS));
        const SphereOptions options = sphereOptions();
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the sphere");
        return {center, radius, options, mods};
    }

    /* plane -> PLANE '{' vector ',' number modifiers '}'
              | PLANE_POINT '{' vector ',' vector modifiers '}' */
    PlaneClause plane()
    {
        const bool throughPoint = current() == PLANE_POINT;
        take(throughPoint ? "'plane_point'" : "'plane'");
        expect(LBRACE, "'{' of the plane");
        const Vector first = vector(throughPoint ? Operand::PLANE_POINT : Operand::PLANE_NORMAL);
        expect(COMMA, "',' of the plane");
        // plane: the normal, then the z of the point (0, 0, z); plane_point: the point, then the normal
        const Vector normal = throughPoint ? vector(Operand::PLANE_NORMAL) : first;
        const Vector point = throughPoint ? first : Vector{0, 0, static_cast<float>(number(Operand::PLANE_Z))};
        if (!throughPoint && normal.z == 0 && point.z != 0)
            note(&SceneNotes::idlePlaneNumber);
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the plane");
        return {normal, point, mods};
    }

    /* triangle -> TRIANGLE '{' vector ',' vector ',' vector modifiers '}'
                 | TRIANGLE_POINT '{' vector ',' vector ',' vector modifiers '}' */
    TriangleClause triangle()
    {
        const bool fromEdges = current() == TRIANGLE_POINT;
        take(fromEdges ? "'triangle_point'" : "'triangle'");
        expect(LBRACE, "'{' of the triangle");
        const Vector a = vector(fromEdges ? Operand::CORNER : Operand::FIRST_CORNER);
        expect(COMMA, "',' of the triangle");
        const Vector b = vector(fromEdges ? Operand::FIRST_EDGE : Operand::SECOND_CORNER);
        expect(COMMA, "',' of the triangle");
        const Vector c = vector(fromEdges ? Operand::SECOND_EDGE : Operand::THIRD_CORNER);
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the triangle");
        return {fromEdges, a, b, c, mods};
    }

    /* camera -> CAMERA '{' LOCATION vector SKY vector LOOK_AT vector '}' */
    void camera()
    {
        expect(CAMERA, "'camera'");
        expect(LBRACE, "'{' of the camera");
        expect(LOCATION, "'location'");
        const Vector location = vector(Operand::LOCATION);
        expect(SKY, "'sky'");
        const Vector sky = vector(Operand::SKY);
        expect(LOOK_AT, "'look_at'");
        const Vector lookAt = vector(Operand::LOOK_AT);
        expect(RBRACE, "the camera");
        builder_.camera(buildCamera(location, sky, lookAt));
    }

    /* background -> BACKGROUND '{' color '}' */
    void background()
    {
        expect(BACKGROUND, "'background'");
        expect(LBRACE, "'{' of the background");
        const Color backgroundColor = color();
        expect(RBRACE, "the background");
        builder_.background(backgroundColor);
    }

    /* light -> LIGHT_SOURCE '{' vector '}' */
    Light light()
    {
        expect(LIGHT_SOURCE, "'light_source'");
        expect(LBRACE, "'{' of the light");
        const Light position = vector(Operand::LIGHT_POSITION);
        expect(RBRACE, "the light");
        return position;
    }

    LexState& lex_;
    Builder& builder_;
    int lookahead_ = noToken;
    uint64_t expected_ = 0;
    const char* after_ = nullptr;
    Operand of_ = Operand::NONE;
};

// What a builder leaves out that only a SceneObserver wants: the operands
// as they are read and the syntax error's description.
struct SilentBuilder {
    static constexpr bool describesErrors = false;
    SceneNotes* notes = nullptr;
    void vector(Operand, Vector, TokenPosition) {}
    void number(Operand, double, TokenPosition) {}
};

// Reads the image map at path as a run reads it: the file opened, read whole
// and closed, and every image kept for Scene_reset. The plain form's pixel
// lines go to progress, none when it is null.
Bitmap readImageMap(const char* path, std::FILE* progress)
{
    global_image_file = PPMFile_openIn(path);
    Bitmap image;
    try {
        image = PPMFile_readBitmap(global_image_file, progress);
    } catch (const FatalError&) {
        PPMFile_close(global_image_file);
        global_image_file = {};
        throw;
    }
    PPMFile_close(global_image_file);
    global_image_file = {};
    imageMaps.push_back(image);
    // Every lookup into an image without pixels would be out of range.
    if (image.width == 0 || image.height == 0)
        Error_raise("Image map has no pixels");
    return image;
}

// Builds every completed item into the scene globals at once, on the thread
// that reads the scene in order.
struct SceneBuilder : SilentBuilder {
    std::FILE* progress;  // the pixel lines of a plain image map, or null

    Bitmap imageMap(const char* path, TokenPosition) { return readImageMap(path, progress); }

    template <typename Build>
    void object(const Build& build)
    {
        Object* object = build();
        if (notes != nullptr)
            notes->placeHashes.push_back(ObjectPlace_hash(object));
        global_objectList = ObjectList_insert(object, global_objectList);
    }

    void light(Light position) { global_lightList = LightList_insert(position, global_lightList); }
    void camera(Camera camera)
    {
        if (notes != nullptr)
            notes->cameras++;
        global_camera = camera;
    }
    void background(Color color)
    {
        if (notes != nullptr)
            notes->backgrounds++;
        global_background = color;
    }
};

// Tells an observer everything, builds nothing into the globals, and goes on
// past a failing image map or constructor as far as the grammar allows.
struct ObserverBuilder {
    static constexpr bool describesErrors = true;
    static constexpr SceneNotes* notes = nullptr;
    SceneObserver& observer;

    void vector(Operand operand, Vector value, TokenPosition at) { observer.vector(operand, value, at); }
    void number(Operand operand, double value, TokenPosition at) { observer.number(operand, value, at); }

    Bitmap imageMap(const char* path, TokenPosition at)
    {
        try {
            const Bitmap image = readImageMap(path, nullptr);
            observer.imageMap(path, at, nullptr);
            return image;
        } catch (const FatalError& e) {
            observer.imageMap(path, at, e.what());
            return {};
        }
    }

    template <typename Build>
    void object(const Build& build)
    {
        Object* object;
        try {
            object = build();
        } catch (const FatalError& e) {
            observer.object(nullptr, e.what());
            return;
        }
        observer.object(object, nullptr);
    }

    void light(Light position) { observer.light(position); }
    void camera(Camera camera) { observer.camera(camera); }
    void background(Color color) { observer.background(color); }
};

// A place between two items, with the line count there: the scene's line, or
// inside a chunk the newlines since the chunk's start, in which case
// lineStart is known only when there are some.
struct Boundary {
    const char* place;
    int32_t line;
    uintptr_t lineStart;
};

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
    ObjectListSegment objects;  // SERIAL: the objects since the serial item before
};

// One chunk of a round: from start, whole items up to end. Unless complete
// the chunk stopped at end, the start of an item it could not take (a syntax
// error, text that goes on past what was read, memory), which the reading
// thread then parses itself.
struct Chunk {
    const char* start = nullptr;
    std::vector<Event> events;
    ObjectListSegment objects;  // since the last serial item
    std::vector<uint64_t> placeHashes;  // of every object it built, when noted
    Boundary end{};
    bool complete = false;
};

// Keeps what a chunk's items build, for the join: nothing here prints, reads
// a file or raises.
struct ChunkBuilder : SilentBuilder {
    Chunk& chunk;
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
        if (!hasImageMap) {
            Object* object;
            try {
                object = build();
            } catch (const FatalError&) {
                // "0" or out of memory, raised again in order by the join
                serial();
                return;
            }
            // The chunk stops before this item; the reading thread builds it again.
            if (!ObjectListSegment_add(chunk.objects, object))
                throw std::bad_alloc();
            if (notes != nullptr)
                chunk.placeHashes.push_back(ObjectPlace_hash(object));
            return;
        }
        hasImageMap = false;
        serial();
    }

    void serial()
    {
        add(Event{Event::SERIAL, {}, {}, {}, item, chunk.objects});
        chunk.objects = {};
    }
    void light(Light position) { add(Event{Event::LIGHT, position, {}, {}, {}, {}}); }
    void camera(Camera camera) { add(Event{Event::CAMERA, {}, camera, {}, {}, {}}); }
    void background(Color color) { add(Event{Event::BACKGROUND, {}, {}, color, {}, {}}); }
    void add(const Event& event) { chunk.events.push_back(event); }
};

Boundary boundaryOf(const LexState& lex) { return {lex.cursor, lex.line, lex.lineStart}; }

// Parses whole items from chunk.start until one ends at or past target.
void parseChunk(Chunk& chunk, const char* target, const char* limit, SceneNotes* notes)
{
    LexState lex = Baselex_createForText(chunk.start, limit, 0);
    ChunkBuilder builder{{notes}, chunk};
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

// The reading thread's parse: the scene globals, the scan of yyin and, with
// more than one thread, rounds in which the text read so far is cut into
// chunks that the pool parses side by side.
class SceneParse {
public:
    SceneParse(LexState& lex, ParseOptions options)
        : lex_(lex),
          options_(options),
          builder_{{options.notes}, options.silent ? nullptr : stderr},
          grammar_(lex, builder_)
    {
    }

    /* scene -> item { item } */
    void scene()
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

    Grammar<SceneBuilder>& grammar() { return grammar_; }

    // Once the scene is read: the threads end and their text goes.
    ~SceneParse()
    {
        if (pool_ != nullptr)
            lex_.text->shrink(lex_);
    }

private:
    // At an item boundary: when enough text is at hand, parses up to a
    // window of it in chunks side by side and joins them. What has arrived
    // is gathered first once the input has brought more. Returns whether any
    // item was taken.
    bool round()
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
                pool_ = std::make_unique<ChunkPool>(options_.threadCount);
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
                               options_.notes);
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
    bool join(const Chunk& chunk, Boundary& at, bool& anyItem)
    {
        if (chunk.start != at.place)
            return false;
        if (options_.notes != nullptr)
            options_.notes->placeHashes.insert(options_.notes->placeHashes.end(), chunk.placeHashes.begin(),
                                               chunk.placeHashes.end());
        for (const Event& event : chunk.events) {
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
                global_objectList = ObjectList_insertSegment(event.objects, global_objectList);
                moveTo(event.item, at);
                grammar_.item();
                break;
            }
            anyItem = true;
        }
        global_objectList = ObjectList_insertSegment(chunk.objects, global_objectList);
        anyItem |= chunk.objects.count > 0;
        at = {chunk.end.place, at.line + chunk.end.line, chunk.end.line > 0 ? chunk.end.lineStart : at.lineStart};
        return chunk.complete;
    }

    // Puts the scan at a boundary inside the chunk that starts at chunkStart.
    void moveTo(const Boundary& place, const Boundary& chunkStart)
    {
        lex_.cursor = place.place;
        lex_.line = chunkStart.line + place.line;
        lex_.lineStart = place.line > 0 ? place.lineStart : chunkStart.lineStart;
    }

    LexState& lex_;
    ParseOptions options_;
    SceneBuilder builder_;
    Grammar<SceneBuilder> grammar_;
    std::unique_ptr<ChunkPool> pool_;  // started at the first round
    size_t readsSeen_ = 0;
};

}  // namespace

int yyparse() { return yyparseWithOptions(ParseOptions_default()); }

int yyparseWithOptions(ParseOptions options)
{
    LexState& lex = Baselex_input();
    // On one thread, the scene's records fill the global arenas' blocks in turn.
    const bool alone = options.threadCount < 2;
    global_sceneArena.setFaultsInBlocks(alone);
    global_listArena.setFaultsInBlocks(alone);
    SceneParse parse(lex, options);
    try {
        parse.scene();
        linecount = lex.line;
        return 0;
    } catch (const SceneSyntaxError&) {
        parse.grammar().discard();
        linecount = lex.line;
        if (!options.silent)
            yyerror("parse error");
        return 1;
    }
}

std::optional<SceneSyntaxError> Baseparse_observe(LexState& lex, SceneObserver& observer)
{
    ObserverBuilder builder{observer};
    Grammar<ObserverBuilder> grammar(lex, builder);
    try {
        /* scene -> item { item } */
        do {
            const int keyword = grammar.current();
            observer.item(keyword, lex.position);
            grammar.item();
        } while (!grammar.at(0));
        return std::nullopt;
    } catch (const SceneSyntaxError& error) {
        grammar.discard();
        return error;
    }
}

const char* Operand_name(Operand operand)
{
    switch (operand) {
    case Operand::NONE:
        break;
    case Operand::SPHERE_CENTRE:
        return "the sphere's centre";
    case Operand::SPHERE_RADIUS:
        return "the sphere's radius";
    case Operand::POLE:
        return "the sphere's pole";
    case Operand::EQUATOR:
        return "the sphere's equator";
    case Operand::PLANE_NORMAL:
        return "the plane's normal";
    case Operand::PLANE_Z:
        return "the plane's z";
    case Operand::PLANE_POINT:
        return "the plane's point";
    case Operand::FIRST_CORNER:
        return "the triangle's first corner";
    case Operand::SECOND_CORNER:
        return "the triangle's second corner";
    case Operand::THIRD_CORNER:
        return "the triangle's third corner";
    case Operand::CORNER:
        return "the triangle's corner";
    case Operand::FIRST_EDGE:
        return "the triangle's first edge";
    case Operand::SECOND_EDGE:
        return "the triangle's second edge";
    case Operand::LOCATION:
        return "the camera's location";
    case Operand::SKY:
        return "the camera's sky";
    case Operand::LOOK_AT:
        return "the camera's look_at";
    case Operand::LIGHT_POSITION:
        return "the light's position";
    case Operand::RGB:
        return "the rgb colour";
    case Operand::RED:
        return "the red";
    case Operand::GREEN:
        return "the green";
    case Operand::BLUE:
        return "the blue";
    case Operand::DIFFUSE:
        return "the diffuse";
    case Operand::REFLECTION:
        return "the reflection";
    case Operand::FILE_NAME:
        return "the image map's file name";
    }
    return "";
}

int yyerror(const char* message)
{
    std::fprintf(stderr, "** line %d:%s\n", linecount, message);
    return 1;
}

void Scene_reset()
{
    Baselex_reset();
    PPMFile_close(global_image_file);
    global_image_file = {};
    imageMaps.release();
    global_sceneArena.clear();
    global_listArena.clear();
    global_parameters = {};
    global_objectList = ObjectList_createEmpty();
    global_lightList = LightList_createEmpty();
    global_background = {0, 0, 0};
    global_camera = {};
}
