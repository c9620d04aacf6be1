// The parse on several threads against the parse on one: seeded random scenes
// with syntax errors, multi-line strings, comments, CR LF, NUL bytes, image
// maps good and bad and failing constructors, cut into small chunks so that
// every kind of text falls on a chunk boundary somewhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/CompactScene.h"
#include "geometry/Error.h"
#include "geometry/Object.h"
#include "geometry/ObjectPlace.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "support/Process.h"
#include "support/Redirect.h"
#include "tracer/Tracer.h"

namespace {

// Checks that a scene parsed on several threads, or into a compact scene, gives what the
// one-thread parse gives. SceneWriter makes texts from a seed, ParseThreads writes them and their
// image maps to a temporary directory, and parseWith runs one parse and condenses what it leaves
// behind into an Outcome for expectSame to compare. The parser works on globals (yyin, linecount,
// the lists, the camera, the background), so parseWith resets the scene first, copies the results
// while the globals still hold them, and resets again. The append functions turn a scene into one
// string of bytes, so two scenes compare with ==.
template <typename T>
void appendBits(std::string& out, const T& value)
{
    // Raw bytes make the comparison exact: 0.0 and -0.0 differ here, though == takes them as
    // equal. A type holding pointers or padding would add bytes that can differ between two equal
    // scenes.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendVector(std::string& out, Vector v)
{
    appendBits(out, v.x);
    appendBits(out, v.y);
    appendBits(out, v.z);
}

void appendPigment(std::string& out, const Pigment& pigment)
{
    appendBits(out, pigment.type);
    // Only the member that the type selects goes in; the type itself stands in front of it, so a
    // colour cannot pass for an image map.
    if (pigment.type == PIGMENT_COLOR) {
        appendBits(out, pigment.color);
        return;
    }
    appendBits(out, pigment.bitmap.width);
    appendBits(out, pigment.bitmap.height);
    // Three bytes a pixel: a 2 x 2 map adds 12. The leading size_t has the whole product computed
    // in that type. The pixels go in and not data itself, whose address can change from parse to
    // parse.
    out.append(reinterpret_cast<const char*>(pigment.bitmap.data),
               size_t{pigment.bitmap.width} * pigment.bitmap.height * 3);
}

// What every primitive keeps of its modifiers.
template <typename Primitive>
void appendSurface(std::string& out, const Primitive& primitive)
{
    appendPigment(out, primitive.pigment);
    appendBits(out, primitive.reflection);
    appendBits(out, primitive.diffuse);
}

// Serves plane objects and the supporting plane inside a triangle alike.
void appendPlane(std::string& out, const Plane& plane)
{
    appendVector(out, plane.normal);
    appendVector(out, plane.point);
    appendSurface(out, plane);
    appendBits(out, plane.distanceFromOrigin);
}

// Every bit of an object that means something: the records behind the
// pointers rather than the pointers, field by field (no padding).
void appendObject(std::string& out, const Object* object)
{
    appendBits(out, object->type);
    appendBits(out, object->hitData);
    appendBits(out, object->reflection);
    appendBits(out, object->diffuse);
    appendBits(out, object->bounds);
    // The type decides what primitive is cast to, so it must be tested first. Whatever is neither
    // sphere nor plane is read as a triangle.
    if (object->type == OBJECT_SPHERE) {
        const Sphere& sphere = *static_cast<const Sphere*>(object->primitive);
        appendVector(out, sphere.center);
        appendBits(out, sphere.radius);
        appendBits(out, sphere.radiusSquared);
        appendVector(out, sphere.pole);
        appendVector(out, sphere.equator);
        appendSurface(out, sphere);
    } else if (object->type == OBJECT_PLANE) {
        appendPlane(out, *static_cast<const Plane*>(object->primitive));
    } else {
        const Triangle& triangle = *static_cast<const Triangle*>(object->primitive);
        appendVector(out, triangle.vertex);
        appendVector(out, triangle.edge1);
        appendVector(out, triangle.edge2);
        appendSurface(out, triangle);
        appendPlane(out, *triangle.supportingPlane);
        appendBits(out, triangle.edge1LengthSquared);
        appendBits(out, triangle.edge2LengthSquared);
        appendBits(out, triangle.edgeDot);
    }
}

// Calls visit(object) for each object of the scene the parse built, in the
// order of global_objectList (the last one named first): the list's, or the
// records made again from compact.
template <typename Visit>
void forEachObject(const CompactScene* compact, Visit visit)
{
    if (compact == nullptr) {
        for (ObjectList list = global_objectList; list != nullptr; list = list->next)
            visit(list->object);
        return;
    }
    // This check is not fatal: the walk over the segments goes on even when it fails.
    EXPECT_EQ(global_objectList, nullptr) << "a compact parse leaves the list empty";
    // Both loops run backwards to match the list, which has the last object first. With segments
    // of 3 and 2 objects the visits are 1, 0 of the second, then 2, 1, 0 of the first. Testing k
    // before the decrement keeps the unsigned index from wrapping inside the body, and an empty
    // segment is passed over.
    for (auto segment = compact->segments.rbegin(); segment != compact->segments.rend(); ++segment)
        for (size_t k = segment->count; k-- > 0;) {
            // Lives for one visit only, so visit must copy what it needs and keep no pointer.
            CompactRecords records;
            visit(CompactSegment_records(*segment, CompactSegment_object(*segment, k), records));
        }
}

// Every bit of the scene the parse built that means something.
std::string sceneBits(const CompactScene* compact)
{
    std::string out;
    forEachObject(compact, [&](const Object* object) { appendObject(out, object); });
    // The labels mark where one part ends and the next begins, as the number of objects and lights
    // is not written. Lights go in by list order, so a changed order shows as a difference.
    out += "|lights";
    for (LightList list = global_lightList; list != nullptr; list = list->next)
        appendVector(out, list->light);
    out += "|camera";
    appendBits(out, global_camera);
    out += "|background";
    appendBits(out, global_background);
    return out;
}

// All that a parse shows: its result or fatal error, standard error, the scene.
struct Outcome {
    // Holds "0" after a parse that succeeds, else another return value or the text of the fatal
    // error. expectSame looks at the notes only when it is "0".
    std::string result;
    std::string errors;
    std::string scene;
    int line = 0;
    off_t offsetAfter = 0;  // of the file's descriptor once the parse is done
    // What it noted: the counts, the flags, the place hashes sorted, and the
    // sorted hashes of the objects of the scene it built.
    std::vector<int32_t> noteCounts;
    std::vector<bool> noteFlags;
    std::vector<uint64_t> placeHashes;
    std::vector<uint64_t> objectHashes;
};

// Parses text from a file (or, with inMemory, a stream in memory) as options
// say, into a compact scene when asked; the file from offset on.
Outcome parseWith(const std::string& path, bool inMemory, const std::string& text, ParseOptions options,
                  off_t offset = 0, bool compact = false)
{
    // Declared outside the if because options.compact points to it until the Outcome is filled.
    CompactScene compactScene;
    if (compact)
        options.compact = &compactScene;
    Scene_reset();
    // fmemopen reads from this buffer without copying it, so bytes must outlive the stream. Its
    // size is passed along, so a NUL byte in the text does not end the input.
    std::string bytes = text;
    FILE* input = inMemory ? fmemopen(bytes.data(), bytes.size(), "r") : std::fopen(path.c_str(), "r");
    // Moves the descriptor before the stream has buffered anything, so reading begins at offset. A
    // stream in memory has no descriptor, and offset is ignored for it.
    if (!inMemory)
        lseek(fileno(input), offset, SEEK_SET);
    yyin = input;
    Tracer_prepareScene(Parameters_create(2, 4, 3, 320, 240));
    Outcome outcome;
    SceneNotes notes;
    options.notes = &notes;
    // The catch sits inside the captured call, so a fatal error becomes a result and does not
    // unwind through the redirection of standard error.
    outcome.errors = capturedStderr([&] {
        try {
            outcome.result = std::to_string(yyparseWithOptions(options));
        } catch (const FatalError& error) {
            outcome.result = "fatal " + std::to_string(error.status()) + ": " + error.what();
        }
    });
    // Taken after failed parses too: the objects built before an error must also agree.
    outcome.scene = sceneBits(options.compact);
    outcome.line = linecount;
    outcome.noteCounts = {notes.cameras, notes.backgrounds};
    // The order matters for reading failures: "flag 0" in expectSame is colorOutsideRange, "flag
    // 4" is idlePlaneNumber.
    outcome.noteFlags = {notes.colorOutsideRange.load(), notes.imageMapOnPlane.load(), notes.anySphere.load(),
                         notes.negativeRadius.load(), notes.idlePlaneNumber.load()};
    outcome.placeHashes = notes.placeHashes;
    // Threads may note objects in any order, so the hashes are sorted before they are compared;
    // the order of the objects themselves is checked through scene.
    std::sort(outcome.placeHashes.begin(), outcome.placeHashes.end());
    forEachObject(options.compact,
                  [&](const Object* object) { outcome.objectHashes.push_back(ObjectPlace_hash(object)); });
    std::sort(outcome.objectHashes.begin(), outcome.objectHashes.end());
    // A seek by 0 from the current position only reports it. It has to come before fclose, which
    // closes the descriptor.
    if (!inMemory)
        outcome.offsetAfter = lseek(fileno(input), 0, SEEK_CUR);
    std::fclose(input);
    Scene_reset();
    return outcome;
}

// Seeded scene texts of every construct, with the damage of its mode.
class SceneWriter {
public:
    // Keeps a reference to maps, which must outlive the writer.
    SceneWriter(uint32_t seed, const TempDir& maps) : random_(seed), maps_(maps) {}

    std::string scene()
    {
        // Modes 0 and 1 leave the text as it is, 2 adds a tail, 3 cuts the text short, 4 to 6 put
        // junk into one item, and 7 to 9 ask for one item that fails when built.
        const int mode = pick(10);
        const int items = 5 + pick(120);
        const int brokenItem = pick(items);
        std::string text;
        for (int i = 0; i < items; ++i) {
            text += separator();
            std::string next = item(mode >= 7 && i == brokenItem);
            // The + 1 lets the junk land after the last byte as well as before the first.
            if (mode >= 4 && mode < 7 && i == brokenItem)
                next.insert(pick(static_cast<int>(next.size()) + 1), junk());
            text += next;
        }
        text += separator();
        // Cuts anywhere from nothing left to nothing lost, so the text can end inside a number, a
        // string or a comment.
        if (mode == 3)
            text.resize(pick(static_cast<int>(text.size()) + 1));
        // Ends the text either in a string that is opened and not closed or in a comment without a
        // line end.
        if (mode == 2)
            text += pick(2) ? "\"tail\n of a quote" : "// a last comment";
        return text;
    }

private:
    // The distribution includes both ends, so this gives 0 to n - 1, and n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string separator()
    {
        // Braces, a quote and item names inside comments catch a cut that takes them for real
        // ones. The empty separator puts two items side by side with nothing between.
        static const char* const separators[] = {" ",
                                                 "\n",
                                                 "\r\n",
                                                 "\t",
                                                 "  \n\n",
                                                 "// a comment with } sphere { <0,0,0>, 1 } in it\n",
                                                 "//\"\n",
                                                 "",
                                                 "\n   // } light_source { <1,1,1> }\r\n"};
        return separators[pick(std::size(separators))];
    }

    // A newline 1 time in 8, a tab in 7 of 48, a space in the other 35 of 48.
    std::string blank() { return pick(8) == 0 ? "\n" : pick(6) == 0 ? "\t" : " "; }

    std::string number()
    {
        std::string text = pick(2) ? "-" : "";
        text += std::to_string(pick(100));
        if (pick(4) != 0) {
            text += ".";
            // One fraction in ten gets 21 digits, more than a double can hold; the others get 1 to
            // 7.
            const int digits = 1 + (pick(10) == 0 ? 20 : pick(7));
            for (int i = 0; i < digits; ++i)
                text += static_cast<char>('0' + pick(10));
        }
        return text;
    }

    std::string vector(bool zero = false)
    {
        if (zero)
            return "<0," + blank() + "0, 0.0>";
        return "<" + number() + "," + blank() + number() + "," + blank() + number() + ">";
    }

    std::string color()
    {
        // The components come from number(), anywhere between -100 and 100, so many lie outside
        // the range of a colour.
        if (pick(2))
            return "color rgb " + vector();
        return (pick(2) ? "colour" : "color") + std::string(" red ") + number() + " green " + number() +
               " blue " + number();
    }

    std::string imageMap(bool broken)
    {
        // SetUp writes all of these but missing.ppm. The name with a newline makes a valid string
        // that runs over two lines and so moves the line count.
        static const char* const good[] = {"plain.ppm", "raw.ppm", "two\nlines.ppm"};
        static const char* const bad[] = {"missing.ppm", "empty.ppm", "garbage.ppm"};
        const std::string name = broken ? bad[pick(3)] : good[pick(3)];
        return "image_map {" + blank() + "ppm \"" + maps_.file(name) + "\" }";
    }

    std::string modifiers(bool brokenMap)
    {
        std::string text;
        // A broken map forces the pigment clause; otherwise a third of the items get one, and a
        // quarter of those hold an image map.
        if (brokenMap || pick(3) == 0)
            text += " pigment { " + (brokenMap || pick(4) == 0 ? imageMap(brokenMap) : color()) + " }";
        if (pick(3) == 0)
            text += " finish {" + (pick(2) ? " diffuse " + number() : "") +
                    (pick(2) ? " reflection " + number() : "") + " }";
        return text;
    }

    // An item; a broken one fails when it is built: a zero vector, a
    // degenerate triangle, or an image map that cannot be read.
    std::string item(bool broken)
    {
        const int kind = pick(9);
        // Only kinds 0 to 4 take modifiers, so only they can carry a broken map. Kinds 5 to 8
        // ignore both flags, so 4 in 9 of the items asked to be broken come out whole.
        const bool brokenMap = broken && kind < 5 && pick(2);
        const bool zero = broken && !brokenMap;
        switch (kind) {
        case 0:
        case 1: {
            std::string text = "sphere {" + blank() + vector() + ", " + number();
            if (zero || pick(3) == 0)
                text += " pole " + vector(zero) + " equator " + vector();
            return text + modifiers(brokenMap) + " }";
        }
        case 2:
        case 3: {
            const std::string corner = vector();
            const bool edges = pick(2);
            // When zero, the form with edges gets a zero first edge, while the form with corners
            // repeats one corner three times.
            return (edges ? "triangle_point { " : "triangle { ") + corner + ", " +
                   (zero ? (edges ? vector(true) : corner) : vector()) + "," + blank() +
                   (zero ? (edges ? vector() : corner) : vector()) + modifiers(brokenMap) + " }";
        }
        case 4:
            if (pick(2))
                return "plane { " + vector(zero) + ", " + number() + modifiers(brokenMap) + " }";
            return "plane_point {" + blank() + vector() + ", " + vector(zero) + modifiers(brokenMap) + " }";
        case 5:
            return "light_source { " + vector() + " }";
        case 6:
            return "camera { location " + vector() + blank() + "sky " + vector() + " look_at " + vector() + " }";
        case 7:
            return "background { " + color() + " }";
        default:
            return "triangle {" + vector() + "," + vector() + "," + vector() + "}";
        }
    }

    std::string junk()
    {
        static const char* const junks[] = {"foo", ";", "\"a\nstring\"", "}", "{", "-", ",", "\"", "/",
                                            "sphere"};
        // Built from a count, because a NUL in a plain literal would end the string and leave it
        // empty.
        if (pick(8) == 0)
            return std::string(1, '\0');
        return junks[pick(std::size(junks))];
    }

    std::mt19937 random_;
    const TempDir& maps_;
};

class ParseThreads : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(maps_.file("plain.ppm"), "P3\n2 2\n255\n255 128 0 0 64 255\n0 64 255 255 128 0\n");
        // The length is given since the pixel data holds a zero byte: 11 bytes of header and two
        // pixels of 3 bytes make 17.
        writeFile(maps_.file("raw.ppm"), std::string("P6\n1 2\n255\n\xff\x00\x10\x20\x30\x40", 17));
        writeFile(maps_.file("two\nlines.ppm"), "P3 1 1 255 7 8 9\n");
        writeFile(maps_.file("empty.ppm"), "P6 0 0 255 ");
        writeFile(maps_.file("garbage.ppm"), "not an image");
    }

    // The scene parsed on threadCount threads in chunks of chunkSize gives
    // all that the one-thread parse gives; into a compact scene, the same
    // objects on any number.
    void expectSameAsOneThread(const std::string& text, bool inMemory, int threadCount, size_t chunkSize)
    {
        const std::string path = maps_.file("scene");
        writeFile(path, text);
        const Outcome one = parseWith(path, inMemory, text, {1, chunkSize});
        expectSame(parseWith(path, inMemory, text, {threadCount, chunkSize}), one);
        // The trace stays in force to the end of the function, so it labels both compact parses.
        SCOPED_TRACE("into a compact scene");
        expectSame(parseWith(path, inMemory, text, {threadCount, chunkSize}, 0, true), one);
        expectSame(parseWith(path, inMemory, text, {1, chunkSize}, 0, true), one);
    }

    void expectSame(const Outcome& many, const Outcome& one)
    {
        EXPECT_EQ(many.result, one.result);
        EXPECT_EQ(many.errors, one.errors);
        EXPECT_EQ(many.line, one.line);
        EXPECT_TRUE(many.scene == one.scene) << "the scene globals differ";
        // Read whole, both note every object and item of the scene; the
        // threads may set a flag for text they dropped, never leave one out.
        if (one.result == "0") {
            // Compared as sorted lists, so an object noted twice or not at all fails, even where
            // several objects share a place.
            EXPECT_EQ(one.placeHashes, one.objectHashes);
            EXPECT_EQ(many.placeHashes, one.placeHashes);
            EXPECT_EQ(many.noteCounts, one.noteCounts);
            for (size_t flag = 0; flag < one.noteFlags.size(); flag++)
                EXPECT_TRUE(many.noteFlags[flag] || !one.noteFlags[flag]) << "flag " << flag;
        }
    }

    TempDir maps_;
};

TEST_F(ParseThreads, RandomScenesGiveWhatOneThreadGives)
{
    int parallelSeeds = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SceneWriter writer(seed, maps_);
        const std::string text = writer.scene();
        const int threadCount = seed % 3 == 0 ? 2 : 2 + static_cast<int>(seed % 7);
        // The product is taken first, then the remainder: seed 50 gives 16 + 350 % 300 = 66. As 7
        // and 300 share no factor, the 300 seeds use each size from 16 to 315 once.
        const size_t chunkSize = 16 + seed * 7 % 300;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threadCount) + " threads, chunks of " +
                     std::to_string(chunkSize) + ": " + text);
        expectSameAsOneThread(text, seed % 4 == 0, threadCount, chunkSize);
        // Adds 1 when the text fills at least two chunks; shorter ones would say little about
        // threads.
        parallelSeeds += text.size() >= 2 * chunkSize;
        // Stops at the first bad seed, so the output shows one scene and not hundreds.
        if (HasFailure())
            break;
    }
    EXPECT_GT(parallelSeeds, 200) << "most scenes must be long enough to be cut";
}

TEST_F(ParseThreads, EveryKindOfTextAtAChunkBoundary)
{
    // One scene, cut at every chunk size up to its length.
    const std::string text =
        "camera { location <0, 1, -6> sky <0, 1, 0> look_at <0, 0.5, 0> }\r\n"
        "// } sphere { <0,0,0>, 1 }\n"
        "sphere { <0, 1, 0>, 1 pigment { image_map { ppm \"" + maps_.file("two\nlines.ppm") + "\" } } }\n"
        "light_source { <1, 2, 3> }triangle { <0,0,0>, <1,0,0>, <0,1,0> }\n"
        "sphere { <0,0,0>, 1 pigment { image_map { ppm \"" + maps_.file("plain.ppm") + "\" } } }\n"
        "plane { <0,0,0>, 1 }\n"
        "background { color rgb <1,1,1> }\n";
    // Size 1 puts a boundary after every byte; larger sizes vary what lies together in one chunk.
    for (size_t chunkSize = 1; chunkSize < text.size(); ++chunkSize) {
        SCOPED_TRACE("chunks of " + std::to_string(chunkSize));
        expectSameAsOneThread(text, false, 3, chunkSize);
    }
}

TEST_F(ParseThreads, ASyntaxErrorAfterManyItemsLeavesTheSameScene)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "triangle_point { <" + std::to_string(i) + ", 0, 0>, <1, 0, 0>, <0, 1, 0.5> }\n";
    text += "\"a\nmulti-line string\" where an item belongs\n";
    // Other threads may already have parsed these spheres when the error is found; none of them
    // may reach the scene.
    for (int i = 0; i < 100; ++i)
        text += "sphere { <0,0,0>, 1 }\n";
    expectSameAsOneThread(text, false, 8, 512);
    const Outcome outcome = parseWith(maps_.file("scene"), true, text, {8, 512});
    EXPECT_EQ(outcome.errors, "** line 2002:parse error\n") << outcome.result;
}

// Windows of several megabytes are read in pieces side by side; from an
// offset, they start there, and the file is left at its end.
TEST_F(ParseThreads, AFileReadInPiecesFromAnOffsetGivesWhatOneThreadGives)
{
    std::string scene;
    // Each line has at least 49 bytes, so the text passes 4 MB. The first corner differs for every
    // i, as i % 300 and i / 300 together name it.
    for (int i = 0; i < 90000; ++i)
        scene += "triangle { <" + std::to_string(i % 300) + ".5, 0, " + std::to_string(i / 300) +
                 ">, <1, 0, 0>, <0, 1, 0." + std::to_string(i % 10) + "> }\n";
    // Ten bytes that would be a syntax error if the parse began at the start of the file. They
    // hold no newline, so the line counts still agree.
    const std::string junk = "junk }junk";
    const std::string path = maps_.file("scene");
    writeFile(path, junk + scene);
    const Outcome one = parseWith(path, true, scene, {1, 65536});
    // The text argument goes unused when reading from the file, which was written above with the
    // junk in front.
    const Outcome many = parseWith(path, false, junk + scene, {8, 65536}, static_cast<off_t>(junk.size()));
    EXPECT_EQ(many.result, "0");
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.errors, one.errors);
    EXPECT_EQ(many.line, one.line);
    EXPECT_TRUE(many.scene == one.scene) << "the scene globals differ";
    EXPECT_EQ(many.offsetAfter, static_cast<off_t>(junk.size() + scene.size()));
}

}  // namespace
