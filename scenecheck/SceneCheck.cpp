/*
 * Runs the parser over a scene text with a Checker listening, which judges parts as they are read
 * and then the scene as a whole. The order is fixed in SceneCheck_run: options, parse, a possible
 * syntax error, then the World built from the items read and the picture it would give. Within the
 * parse, the item callback must come before the operands and the result of that item, because it
 * sets the position and clears the operands they rely on. Findings collect in the result through a
 * shared reference, and the scene globals are reset at the end.
 */
#include "scenecheck/SceneCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "geometry/Bounds.h"
#include "geometry/Error.h"
#include "geometry/LightList.h"
#include "geometry/Object.h"
#include "geometry/ObjectList.h"
#include "geometry/ObjectPlace.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "image/Bitmap.h"
#include "render/World.h"
#include "scene/Baseparse.h"
#include "scene/SceneInput.h"
#include "scenecheck/SyntaxHint.h"
#include "scenecheck/TextStream.h"

namespace {

// Limits the scene bytes taken, not the characters shown: 40 unprintable bytes come out as 160
// characters.
constexpr size_t quotedLength = 40;
// A view plane whose width-to-height ratio is off the image's by more than this stretches pixels visibly.
constexpr double stretchTolerance = 0.01;

// The shortest text that reads back as the same value.
template <typename Real>
std::string numberText(Real value)
{
    // The shortest form of a double needs at most 24 characters, so 64 cannot run out and the
    // error code is not looked at. to_chars writes no terminating null; the returned ptr marks the
    // end. The type matters: 0.1 held as a float prints as 0.1, but widened to double first it
    // would print as 0.10000000149011612.
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string vectorText(Vector v)
{
    std::string text = "<";
    text += numberText(v.x);
    text += ", ";
    text += numberText(v.y);
    text += ", ";
    text += numberText(v.z);
    return text += ">";
}

// Scene bytes in single quotes, cut to 40 bytes, unprintable bytes as \xNN.
std::string quoted(std::string_view bytes)
{
    std::string text = "'";
    for (const char c : bytes.substr(0, quotedLength)) {
        // Where char is signed, a byte such as 0xe9 would be negative, grow to ffffffe9 when
        // formatted and be cut to \xff by the small buffer.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            // Four characters, such as \x0a, and the terminating null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        }
    }
    text += "'";
    // Exactly 40 bytes are shown whole, without dots.
    if (bytes.size() > quotedLength)
        text += "...";
    return text;
}

// The scanned text with where each line starts, to find a token's bytes
// from its line and column.
class Source {
public:
    explicit Source(const std::string& text) : text_(text)
    {
        lineStarts_.push_back(0);
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                lineStarts_.push_back(i + 1);
    }

    size_t offsetOf(int32_t line, size_t column) const { return lineStarts_[static_cast<size_t>(line) - 1] + column - 1; }

    // The token the scan returned last, from its position to the scan's cursor.
    TextToken lastToken(const LexState& lex, int token) const
    {
        // position tells where the token began; line, lineStart and cursor tell where the scan
        // stands after it, so a token running over a line end still gets its full length. The
        // cursor less lineStart counts from 0, hence the added 1. Call this before the next scan
        // moves the cursor.
        const size_t start = offsetOf(lex.position.line, static_cast<size_t>(lex.position.column));
        const size_t end = offsetOf(lex.line, reinterpret_cast<uintptr_t>(lex.cursor) - lex.lineStart + 1);
        return {token, start, end - start, lex.position};
    }

    std::string_view bytesOf(const TextToken& token) const
    {
        // An offset equal to the text's size is allowed and gives an empty view, which syntaxError
        // takes as the end of input.
        return std::string_view(text_).substr(token.offset, token.length);
    }

    const std::string& text() const { return text_; }

private:
    // Borrowed: the string must outlive this object and the views that bytesOf hands out.
    const std::string& text_;
    std::vector<size_t> lineStarts_;
};

std::string tokenName(int token)
{
    // Numbers and strings have no fixed spelling, so they are described; a token outside these
    // cases is shown as its own text in quotes.
    switch (token) {
    case 0:
        return "end of input";
    case NUMBER:
        return "a number";
    case STRING:
        return "a string";
    default:
        return std::string("'") + Baselex_tokenText(token) + "'";
    }
}

// "a, b or c" for the tokens of expected; a whole set of item keywords is "an item".
std::string expectedText(uint64_t expected)
{
    std::vector<std::string> names;
    // The keywords are folded only when the whole set is expected. Their bits are then cleared, or
    // the loop below would name them a second time.
    if ((expected & Baseparse_itemKeywords) == Baseparse_itemKeywords) {
        names.push_back("an item");
        expected &= ~Baseparse_itemKeywords;
    }
    // The names follow the order of the token values. End of input is token 0 and is asked for
    // separately, so it comes last.
    for (int token = LBRACE; token <= EQUATOR; ++token)
        if (expected & Baseparse_tokenBit(token))
            names.push_back(tokenName(token));
    if (expected & Baseparse_tokenBit(0))
        names.push_back(tokenName(0));
    std::string text;
    // With two names the second is already the last, so they join with "or" and no comma; a single
    // name stands alone, and an empty set gives an empty text.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// " after" what the grammar read last, as "the sphere's centre" or "'<' of the light's position".
std::string afterText(const SceneSyntaxError& syntax)
{
    // With nothing to name, the message goes straight from what was expected to what was found.
    if (syntax.after == nullptr)
        return "";
    if (syntax.of == Operand::NONE)
        return std::string(" after ") + syntax.after;
    return std::string(" after ") + syntax.after + " " + Operand_name(syntax.of);
}

const char* itemName(int token)
{
    // Both ways of writing a plane share a name, as do those of a triangle. A token not listed
    // reads as a light, so callers must pass the token of an item.
    switch (token) {
    case SPHERE:
        return "sphere";
    case PLANE:
    case PLANE_POINT:
        return "plane";
    case TRIANGLE:
    case TRIANGLE_POINT:
        return "triangle";
    case CAMERA:
        return "camera";
    case BACKGROUND:
        return "background";
    default:
        return "light";
    }
}

// Why a path named by an image map cannot be opened, in the system's words.
std::string openFailure(const char* path)
{
    struct stat status;
    // Called after an open has failed, this looks at the path again. stat and access set errno
    // themselves, but stat succeeds on a directory, so that case supplies its own error number. It
    // comes before access, which a readable directory would pass.
    if (stat(path, &status) != 0)
        return std::strerror(errno);
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    if (access(path, R_OK) != 0)
        return std::strerror(errno);
    // None of the tests found a cause, for instance because the file changed after the open
    // failed; callers must accept an empty text.
    return "";
}

// The token that starts at where and the one before it, scanned anew from
// the start of the text as the tracer scans it.
std::pair<TextToken, TextToken> tokensAt(const Source& source, TokenPosition where)
{
    // A stream and scan state of its own leave the caller's LexState as the parse left it, and
    // syntaxError still needs that for its position.
    const TextStream stream(source.text());
    SceneInput input(stream.get());
    LexState lex = input.begin(1);
    // Returned as it is when the token sought is the first: token 0 and length 0 stand for nothing
    // before it.
    TextToken previous{0, 0, 0, {}};
    for (;;) {
        const int token = Baselex_scan(lex);
        // The scan hands over a malloc'd copy for a STRING. No parser takes it here, so it is
        // freed at once; the token's bytes come from the source text instead.
        if (token == STRING)
            std::free(lex.string);
        const TextToken current = source.lastToken(lex, token);
        // End of input also ends the loop, so a position at which no token starts cannot keep it
        // running.
        if (token == 0 || (lex.position.line == where.line && lex.position.column == where.column))
            return {current, previous};
        previous = current;
    }
}

std::string counted(size_t count, const char* noun)
{
    // Gives "0 spheres", "1 sphere" and "2 spheres", so the noun must form its plural with a plain
    // s.
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// An operand with its place, so that a fault seen only once the item is complete can still point
// at the operand.
struct Placed {
    Vector value;
    TokenPosition at;
};

// Kept as the double the parser reports; checkPlaneNumber narrows it itself where the float
// counts.
struct PlacedNumber {
    double value;
    TokenPosition at;
};

// An object as the scene built it, with the item that made it.
struct SceneObject {
    // Borrowed, not owned: the same object is also in objectList_. The other two members are
    // copied from the item callback that came before it.
    const Object* object;
    int token;
    TokenPosition at;
};

// Copied out of the World, because the handle in judgeScene is gone by the time summary prints
// these.
struct ViewFrame {
    Vector corner;
    Vector right;
    Vector down;
};

struct SceneLight {
    Light position;
    TokenPosition at;
};

// Whether point, or every corner of box, lies behind the plane through the
// camera's eye across forward.
bool liesBehind(const Camera& camera, Vector forward, Vector point)
{
    // Only the sign counts, so forward may have any length but zero. With the eye at the origin
    // and forward <0, 0, -1>, the point <0, 0, 5> gives -5 and lies behind; a point in the plane
    // gives 0 and does not.
    return Vector_dotProduct(Vector_subtract(point, camera.location), forward) < 0;
}

bool boxLiesBehind(const Camera& camera, Vector forward, Bounds box)
{
    // The low three bits of corner choose the upper or lower value of x, y and z: 5 is binary 101,
    // so upper x, lower y, upper z. The box must be finite, since infinity times a zero component
    // of forward is not a number, and such a corner would never count as behind.
    for (int corner = 0; corner < 8; ++corner)
        if (!liesBehind(camera, forward,
                        {corner & 1 ? box.upper.x : box.lower.x, corner & 2 ? box.upper.y : box.lower.y,
                         corner & 4 ? box.upper.z : box.lower.z}))
            return false;
    return true;
}

// The view plane's shape against the image's: the pixels' own shape.
double stretchOf(const Parameters& p)
{
    // A view plane of 4 x 3 with an image of 400 x 400 gives 1.333 / 1, so each pixel is a third
    // wider than high. The casts keep the fraction: as integers 640 / 480 would be 1. Zero sizes
    // can give infinity or not-a-number, which SceneCheck_stretchesPixels filters out.
    return (static_cast<double>(p.worldWidth) / p.worldHeight) / (static_cast<double>(p.pixelWidth) / p.pixelHeight);
}

// Listens to the parse and keeps the scene as the tracer would build it,
// with where each part was written.
class Checker : public SceneObserver {
public:
    // The text, the options and the findings are held by reference and must outlive the Checker;
    // checkOptions is copied.
    Checker(const std::string& text, const CommandLineScan& options, SceneCheckOptions checkOptions,
            std::vector<Finding>& findings)
        : text_(text), options_(options), checkOptions_(checkOptions), findings_(findings)
    {
    }

    void item(int token, TokenPosition at) override
    {
        item_ = token;
        itemAt_ = at;
        // Without this, an operand of the item before could be blamed for a fault in this one, at
        // a position that belongs to the other.
        operands_ = {};
        numbers_ = {};
    }

    void vector(Operand operand, Vector value, TokenPosition at) override
    {
        // The operand's enum value is the slot, and a second value for the same operand within an
        // item replaces the first.
        operands_[static_cast<size_t>(operand)] = Placed{value, at};
        if (operand == Operand::RGB)
            for (const float component : {value.x, value.y, value.z})
                checkColorComponent(component, at);
    }

    void number(Operand operand, double value, TokenPosition at) override
    {
        numbers_[static_cast<size_t>(operand)] = PlacedNumber{value, at};
        if (operand == Operand::RED || operand == Operand::GREEN || operand == Operand::BLUE)
            checkColorComponent(value, at);
    }

    void imageMap(const char* path, TokenPosition at, const char* failure) override
    {
        // Counted before the failure is looked at, so the summary includes image maps that could
        // not be read.
        ++imageMaps_;
        // Once set it stays set, and judgeScene then leaves out the picture.
        stoppedWhileReading_ = stoppedWhileReading_ || failure != nullptr;
        const std::string name = quoted(path);
        // This exact text marks a failed open, the one case in which openFailure can add the
        // system's reason. The two must be kept the same: with other wording the message falls to
        // the plainer branch below.
        if (failure != nullptr && std::strcmp(failure, "Can't open PPM-file for input") == 0)
            error(at, "cannot open image map " + name + ": " + failure + " (" + openFailure(path) + ")");
        else if (failure != nullptr)
            error(at, "cannot read image map " + name + ": " + failure);
        else if (item_ == PLANE || item_ == PLANE_POINT)
            warning(at, "image map " + name + " on a plane: a plane has no image coordinates and shows plain grey");
    }

    void object(Object* object, const char* failure) override
    {
        if (object == nullptr) {
            objectFailed(failure);
            return;
        }
        // objectList_ and objects_ must grow together, one entry each per object, because itemOf
        // turns a place in the World's array into an index of objects_.
        objectList_ = ObjectList_insert(object, objectList_);
        checkSphereRadius(object);
        checkPlaneNumber(object);
        const SceneObject made{object, item_, itemAt_};
        const auto [same, isNew] = places_.emplace(ObjectPlace_of(object), made);
        if (!isNew)
            warning(itemAt_, std::string("the ") + itemName(item_) + " lies in the exact same place as the " +
                                 itemName(same->second.token) + " at line " + std::to_string(same->second.at.line));
        // Duplicates are recorded too: the list for the World holds them, and leaving them out
        // here would shift the indices in itemOf.
        objects_.push_back(made);
    }

    void light(Light position) override
    {
        // As with the objects, both lists take each light, so that pictureFailed can find a
        // light's position in the scene from its index in the World.
        lightList_ = LightList_insert(position, lightList_);
        lights_.push_back({position, itemAt_});
    }

    void camera(Camera camera) override
    {
        // The last camera wins, and each warning names the one just before it: of three cameras,
        // the third names the second.
        if (camera_)
            warning(itemAt_, "this camera replaces the camera at line " + std::to_string(cameraAt_.line));
        camera_ = camera;
        cameraAt_ = itemAt_;
        // Saved now because the next item clears the operands, while cameraFailed needs these
        // places after the parse. Both operands must have been reported for this item, as neither
        // is tested for being empty.
        skyAt_ = operand(Operand::SKY)->at;
        lookAtAt_ = operand(Operand::LOOK_AT)->at;
    }

    void background(Color color) override
    {
        if (background_)
            warning(itemAt_, "this background replaces the background at line " + std::to_string(backgroundAt_.line));
        background_ = color;
        backgroundAt_ = itemAt_;
    }

    void syntaxError(const SceneSyntaxError& syntax, const LexState& lex)
    {
        // Where the lines start is needed only here.
        const Source source(text_);
        // The parse keeps no list of its tokens, so the failing one and its neighbour are found by
        // scanning the text again up to the position where it stopped.
        const auto [offending, previous] = tokensAt(source, lex.position);
        const std::string_view token = source.bytesOf(offending);
        // A mark the text starts with stops the parse at once; what is missing
        // then (the camera) is not a fault of its own.
        startsWithByteOrderMark_ = offending.offset == 0 && SyntaxHint_hasByteOrderMark(text_);
        // The tracer's own message can carry another line than the token's; naming both lets a
        // reader match the two.
        const std::string where = lex.position.errorLine != lex.position.line
                                      ? " (the tracer names line " + std::to_string(lex.position.errorLine) + ")"
                                      : "";
        // A token without bytes is the end of input, which has nothing to quote and is named in
        // words instead.
        error(lex.position,
              "expected " + expectedText(syntax.expected) + afterText(syntax) + ", found " +
                  (token.empty() ? tokenName(0) : quoted(token)) + where,
              SyntaxHint_for(text_, offending, previous));
    }

    // The options come first: refused, or with a view plane of another shape than the picture.
    void judgeOptions()
    {
        // Refused options end the matter here: their sizes are not judged, and judgeScene skips
        // the picture for the same reason.
        if (options_.refusal) {
            unplacedError(std::string("the tracer refuses these options: ") + options_.refusal->what());
            return;
        }
        const Parameters& p = options_.parameters;
        if (!SceneCheck_stretchesPixels(p))
            return;
        // Shown below as a float to keep it short: 4/3 prints as 1.3333334 instead of
        // 1.3333333333333333.
        const double stretch = stretchOf(p);
        unplacedWarning("the view plane is " + numberText(p.worldWidth) + " x " + numberText(p.worldHeight) +
                        " but the image " + std::to_string(p.pixelWidth) + " x " + std::to_string(p.pixelHeight) +
                        " pixels: each pixel is " + numberText(static_cast<float>(stretch)) +
                        " times as wide as it is high");
    }

    // Judges what was read as a whole: the lights, then the World the tracer
    // would create from it, its camera and what the camera sees, and, unless
    // the options are refused, the picture it would render.
    void judgeScene()
    {
        // Needs just the objects and lights read, so it comes before the World, whose failure
        // would return early.
        checkLightsInsideSpheres();
        WorldHandle world;
        try {
            WorldOptions build;
            build.threadCount = checkOptions_.render.threadCount;
            // Without a camera item a zeroed Camera goes in, whose look_at is its location and so
            // gives no line of sight. cameraFailed tells this from a written camera by camera_
            // being empty. The code after the try reads camera_ and so depends on that creation
            // failing.
            world.reset(World_createWithOptions(objectList_, lightList_, camera_.value_or(Camera{}),
                                                background_.value_or(Color{}), build));
        } catch (const FatalError& e) {
            cameraFailed(e.what());
            return;
        }
        // Left empty when the World could not be made, and the summary then says none.
        frame_ = ViewFrame{world->viewCorner, world->viewRight, world->viewDown};
        checkWhatTheCameraSees(world.get(), Vector_normalize(Vector_subtract(camera_->lookAt, camera_->location)));
        // The tracer renders after a syntax error, but never after a fatal one.
        if (!options_.refusal && !stoppedWhileReading_)
            judgePicture(world.get());
    }

    std::optional<PixelFailure> pixelFailure() const { return pixelFailure_; }

    std::string summary() const;

private:
    std::optional<Placed> operand(Operand which) const { return operands_[static_cast<size_t>(which)]; }

    bool isZero(Operand which) const
    {
        // An operand the item did not give counts as not zero, so objectFailed never blames
        // something that was not written.
        const std::optional<Placed> placed = operand(which);
        return placed && Vector_length(placed->value) == 0;
    }

    void error(TokenPosition at, const std::string& message, const std::string& hint = "")
    {
        findings_.push_back({Severity::ERROR, true, at, message, hint});
    }
    void warning(TokenPosition at, const std::string& message)
    {
        findings_.push_back({Severity::WARNING, true, at, message, ""});
    }
    // The position stays zeroed and placed is false, which tells SceneCheck_format to leave out
    // line and column.
    void unplacedError(const std::string& message) { findings_.push_back({Severity::ERROR, false, {}, message, ""}); }
    void unplacedWarning(const std::string& message)
    {
        findings_.push_back({Severity::WARNING, false, {}, message, ""});
    }

    // The sphere's own test takes the radius squared; its normals, scaled by
    // 1 / radius, point inwards, so the surface is in its own shadow.
    void checkSphereRadius(const Object* object)
    {
        if (object->type != OBJECT_SPHERE)
            return;
        // Taken from the finished object, so the message shows the float the tracer uses. The cast
        // holds only after the type test above.
        const float radius = static_cast<const Sphere*>(object->primitive)->radius;
        if (radius < 0)
            warning(numbers_[static_cast<size_t>(Operand::SPHERE_RADIUS)]->at,
                    "the sphere's radius " + numberText(radius) + " is negative: it is drawn as large as with radius " +
                        numberText(-radius) +
                        ", but its surface faces inwards, so lights outside it leave it black (-q shows it as usual)");
    }

    // plane { N, d } passes through (0, 0, d): with no z in N that point lies
    // on the plane through the origin, whatever d is.
    void checkPlaneNumber(const Object* object)
    {
        const std::optional<Placed> normal = operand(Operand::PLANE_NORMAL);
        const std::optional<PlacedNumber> number = numbers_[static_cast<size_t>(Operand::PLANE_Z)];
        // The item is tested first because the two operands are read without a test and are sure
        // to be there only for this kind of plane. A number that narrows to 0 asks for the plane
        // through the origin anyway, so it needs no warning.
        if (item_ != PLANE || normal->value.z != 0 || static_cast<float>(number->value) == 0)
            return;
        // Scaling the object's own normal by d gives the point the suggestion needs: with the
        // normal <0, 1, 0> and d = 3 it is <0, 3, 0>.
        const float d = static_cast<float>(number->value);
        // Adding 0 shows a zero component as 0, not -0.
        const Vector along =
            Vector_add(Vector_multiply(d, static_cast<const Plane*>(object->primitive)->normal), Vector{0, 0, 0});
        warning(number->at, "the number " + numberText(d) +
                                " does not move this plane: it is the z of a point on the plane, and the normal has no z "
                                "component, so the plane passes through the origin; plane_point { " +
                                vectorText(along) + ", " + vectorText(normal->value) + " } is the plane " +
                                numberText(d) + " along the normal");
    }

    // In the type the colour was read in, shown only when it is out of range.
    template <typename Real>
    void checkColorComponent(Real value, TokenPosition at)
    {
        // Both ends are allowed: 0 and 1 pass, 1.5 is reported as clamped to 1 and -0.2 as clamped
        // to 0.
        if (value < 0 || value > 1)
            warning(at, "colour component " + numberText(value) + " lies outside 0..1 and is clamped to " +
                            (value < 0 ? "0" : "1"));
    }

    // The constructors' "0": the first zero vector they normalise, or corners on one line.
    void objectFailed(const char* failure)
    {
        // A failed object ends the tracer's reading, so no picture is judged, though the World is
        // still tried with the objects made so far.
        stoppedWhileReading_ = true;
        const bool zero = std::strcmp(failure, "0") == 0;
        // The text "0" does not say which vector was at fault, so the recorded operands are
        // searched. If pole and equator are both zero, only the pole is named. Any other text is
        // passed on in the last branch.
        if (zero && item_ == SPHERE && isZero(Operand::POLE))
            error(operand(Operand::POLE)->at, "the sphere's pole is a zero vector");
        else if (zero && item_ == SPHERE && isZero(Operand::EQUATOR))
            error(operand(Operand::EQUATOR)->at, "the sphere's equator is a zero vector");
        else if (zero && (item_ == PLANE || item_ == PLANE_POINT) && isZero(Operand::PLANE_NORMAL))
            error(operand(Operand::PLANE_NORMAL)->at, "the plane's normal is a zero vector");
        else if (zero && item_ == TRIANGLE)
            error(itemAt_, "degenerate triangle: its corners lie on one line");
        else if (zero && item_ == TRIANGLE_POINT)
            error(itemAt_, "degenerate triangle: its edges are zero or parallel");
        else
            error(itemAt_, std::string("the ") + itemName(item_) + " cannot be made: " + failure);
    }

    void cameraFailed(const char* failure)
    {
        if (!camera_) {
            if (!startsWithByteOrderMark_)
                unplacedError("no camera: the scene has no complete camera item");
        } else if (std::strcmp(failure, "0") != 0) {
            // A text other than "0" is no fault of the camera's directions and is passed on as it
            // stands.
            error(cameraAt_, std::string("the World cannot be made: ") + failure);
        } else if (Vector_length(Vector_subtract(camera_->lookAt, camera_->location)) == 0) {
            // Tested before the sky is blamed: without a line of sight, nothing can be said about
            // the sky being parallel to it. Once this is ruled out, the sky is the remaining
            // cause.
            error(lookAtAt_, "the camera looks nowhere: its look_at is its location");
        } else {
            error(skyAt_, "the camera looks along its sky: the sky is zero or parallel to the line of sight");
        }
    }

    // What no primary ray can reach: everything on the far side of the plane
    // through the eye, parallel to the view plane.
    void checkWhatTheCameraSees(const World* world, Vector forward)
    {
        if (SceneCheck_everyBoundedObjectBehind(ObjectSource(world->objects), *camera_, forward))
            warning(cameraAt_, "every bounded object lies behind the camera, where no primary ray goes");
        // Only noted here, since a light behind the camera can still light what stands in front of
        // it; judgePicture uses it to word its warning. With no lights all_of gives true, but the
        // flag is then not read.
        everyLightBehind_ = std::all_of(lights_.begin(), lights_.end(), [&](const SceneLight& light) {
            return liesBehind(*camera_, forward, light.position);
        });
    }

    // What the render shows and where it would stop: the picture's memory as
    // the tracer asks for it, then its rays (PictureCheck_run).
    void judgePicture(const World* world)
    {
        const Parameters& p = options_.parameters;
        // With a rectangle given, only part of the picture is looked at, so the memory for the
        // whole is not tried.
        if (!checkOptions_.rectangle) {
            try {
                // Created and deleted at once: only whether the memory can be had counts, and it
                // is given back before the rays are followed.
                Bitmap_delete(
                    Bitmap_create(static_cast<uint32_t>(p.pixelWidth), static_cast<uint32_t>(p.pixelHeight)));
            } catch (const FatalError& e) {
                unplacedError("the picture of " + std::to_string(p.pixelWidth) + " x " +
                              std::to_string(p.pixelHeight) + " pixels does not fit in memory: " + e.what());
                return;
            }
        }
        // In quick mode the eye is the light, so a scene without light items is not dark.
        const bool unlit = !options_.quick && lights_.empty();
        if (unlit && !objects_.empty())
            unplacedWarning("the scene has no light source: every surface is black but for the background that "
                            "mirrors show (-q lights each surface from the eye instead)");
        const bool lookForLight = !options_.quick && !lights_.empty();
        const PictureCheck picture =
            PictureCheck_run(world, checkOptions_.rectangle.value_or(PictureRectangle{0, 0, p.pixelWidth, p.pixelHeight}),
                             options_.reflectionDepth, options_.quick, lookForLight, checkOptions_.render);
        if (picture.failure) {
            // Kept besides the finding, so that SceneCheck_run can hand on the pixel itself and
            // not just the message.
            pixelFailure_ = picture.failure;
            pictureFailed(world, *picture.failure);
            return;
        }
        // Reached only without a failure, as a failing pixel cuts the search short and leaves the
        // flags unsettled. anySurface keeps a picture of nothing but background from being called
        // shadowed.
        if (lookForLight && picture.anySurface && !picture.anyLitSurface) {
            if (everyLightBehind_)
                warning(cameraAt_, "every light lies behind the camera, and no light reaches any surface the camera "
                                   "sees: all of them are in shadow");
            else
                warning(cameraAt_, "no light reaches any surface the camera sees: all of them are in shadow");
        }
    }

    // Where in the scene a failing pixel's ray went wrong, said there.
    void pictureFailed(const World* world, const PixelFailure& failure)
    {
        // Columns and rows count from 0, as the rectangle does.
        const std::string pixel = "the tracer stops with \"0\" at column " + std::to_string(failure.x) + ", row " +
                                  std::to_string(failure.y) + ": ";
        // A primary failure carries an empty shading, so this must return before itemOf looks for
        // its object.
        if (failure.primary) {
            error(cameraAt_, pixel + "the corner of that pixel on the view plane, -z " +
                                 numberText(options_.parameters.zoom) +
                                 " from the eye, lies at the camera's location, so its ray has no direction");
            return;
        }
        const ShadingFailure& shading = failure.shading;
        const SceneObject& hit = itemOf(world, shading.object);
        // Level 0 is the ray from the eye itself; level 2 reads "its ray, reflected 2 times,".
        const std::string ray =
            shading.level == 0 ? "its ray"
                               : "its ray, reflected " + counted(static_cast<size_t>(shading.level), "time") + ",";
        const std::string hitItem =
            std::string("the ") + itemName(hit.token) + " at line " + std::to_string(hit.at.line);
        switch (shading.kind) {
        case ShadingFailure::LIGHT_AT_OFFSET:
            // The index counts through the World's lights, which run opposite to the scene's
            // order: with three lights, index 0 is lights_[2].
            error(lights_[lights_.size() - 1 - static_cast<size_t>(shading.light)].at,
                  pixel + ray + " hits " + hitItem +
                      " where this light stands exactly 0.001 off the surface, so the shadow ray to the light has no "
                      "direction");
            break;
        case ShadingFailure::EYE_AT_OFFSET:
            error(cameraAt_, pixel + "with -q " + ray + " hits " + hitItem +
                                 " where the eye stands exactly 0.001 off the surface, so the light from the eye has "
                                 "no direction");
            break;
        default:
            // The mirrored direction is the kind left over. NONE does not arrive here, because
            // PictureCheck_run reports a pixel only for another kind or for a primary ray.
            error(hit.at, pixel + ray + " hits this " + itemName(hit.token) +
                              " where its mirrored direction has length 0");
            break;
        }
    }

    // The item that made an object of world: the World's arrays hold the
    // objects in the reverse of the scene's order.
    const SceneObject& itemOf(const World* world, const Object* object) const
    {
        const ObjectArray& objects = world->objects;
        Object** const begin = objects.items;
        // The object must be one of this World's: a miss would give an index equal to the count,
        // for which objects_ has no entry. With five objects, index 0 leads to objects_[4], the
        // last one written.
        const auto index = static_cast<size_t>(std::find(begin, begin + objects.count, object) - begin);
        return objects_[objects_.size() - 1 - index];
    }

    // A light strictly inside a sphere, as the sphere's own test has it, is
    // shut in: everything outside is in its shadow.
    void checkLightsInsideSpheres()
    {
        for (const SceneLight& light : lights_) {
            for (const SceneObject& made : objects_) {
                if (made.object->type != OBJECT_SPHERE)
                    continue;
                if (SceneCheck_shutsIn(static_cast<const Sphere*>(made.object->primitive), light.position)) {
                    warning(light.at, "the light lies inside the sphere at line " + std::to_string(made.at.line) +
                                          ", which shuts it in");
                    // One enclosing sphere is enough, so a light gets at most one warning, naming
                    // the first such sphere in the scene.
                    break;
                }
            }
        }
    }

    const std::string& text_;
    const CommandLineScan& options_;
    const SceneCheckOptions checkOptions_;
    std::vector<Finding>& findings_;
    bool startsWithByteOrderMark_ = false;
    bool stoppedWhileReading_ = false;  // a fatal error while the tracer reads the scene
    bool everyLightBehind_ = false;
    int item_ = 0;
    TokenPosition itemAt_{};
    // Indexed by the operand's enum value, so FILE_NAME must remain the largest one; an operand
    // added after it would fall outside both arrays.
    std::array<std::optional<Placed>, static_cast<size_t>(Operand::FILE_NAME) + 1> operands_{};
    std::array<std::optional<PlacedNumber>, static_cast<size_t>(Operand::FILE_NAME) + 1> numbers_{};

    ObjectList objectList_ = ObjectList_createEmpty();
    LightList lightList_ = LightList_createEmpty();
    std::vector<SceneObject> objects_;
    std::vector<SceneLight> lights_;
    // The first object found at each place, against which later ones are compared.
    std::map<ObjectPlace, SceneObject> places_;
    size_t imageMaps_ = 0;
    std::optional<Camera> camera_;
    TokenPosition cameraAt_{};
    TokenPosition skyAt_{};
    TokenPosition lookAtAt_{};
    std::optional<Color> background_;
    TokenPosition backgroundAt_{};
    std::optional<ViewFrame> frame_;  // once the World was made
    std::optional<PixelFailure> pixelFailure_;
};

std::string Checker::summary() const
{
    size_t spheres = 0;
    size_t planes = 0;
    size_t triangles = 0;
    bool anyBounded = false;
    Bounds all{};
    for (const SceneObject& made : objects_) {
        spheres += made.object->type == OBJECT_SPHERE;
        planes += made.object->type == OBJECT_PLANE;
        triangles += made.object->type == OBJECT_TRIANGLE;
        const Bounds box = made.object->bounds(made.object);
        // An infinite box would swallow the others and make the printed bounds useless, so such
        // objects are counted but not measured.
        if (!Bounds_isFinite(box))
            continue;
        // The first finite box starts the union. Growing from the zeroed Bounds would pull the
        // origin in: a lone box from <2, 2, 2> to <3, 3, 3> would be shown as starting at <0, 0,
        // 0>.
        if (!anyBounded) {
            all = box;
            anyBounded = true;
        }
        all.lower = {std::fmin(all.lower.x, box.lower.x), std::fmin(all.lower.y, box.lower.y),
                     std::fmin(all.lower.z, box.lower.z)};
        all.upper = {std::fmax(all.upper.x, box.upper.x), std::fmax(all.upper.y, box.upper.y),
                     std::fmax(all.upper.z, box.upper.z)};
    }
    std::string text = "objects: " + std::to_string(objects_.size()) + " (" + counted(spheres, "sphere") + ", " +
                       counted(planes, "plane") + ", " + counted(triangles, "triangle") + ")\n";
    text += "lights: " + std::to_string(lights_.size()) + "\n";
    text += "image maps: " + std::to_string(imageMaps_) + "\n";
    text += "bounds: " + (anyBounded ? vectorText(all.lower) + " to " + vectorText(all.upper) : "none") + "\n";
    text += "camera: " +
            (camera_ ? "location " + vectorText(camera_->location) + ", look_at " + vectorText(camera_->lookAt) +
                           ", sky " + vectorText(camera_->sky)
                     : "none") +
            "\n";
    // Each of the six lines is written even when its part is missing, so the summary keeps its
    // shape for a scene that failed.
    text += "view frame: " +
            (frame_ ? "corner " + vectorText(frame_->corner) + ", right " + vectorText(frame_->right) +
                          ", down " + vectorText(frame_->down)
                    : "none") +
            "\n";
    return text;
}

// Resets the scene globals whichever way the check ends.
struct SceneResetGuard {
    ~SceneResetGuard() { Scene_reset(); }
};

}  // namespace

SceneCheck SceneCheck_run(const std::string& text, const CommandLineScan& options, SceneCheckOptions checkOptions)
{
    SceneCheck check{};
    // Declared before the stream, the scan and the Checker, so it is destroyed after them and the
    // reset comes last, also when an exception leaves this function.
    const SceneResetGuard reset;
    // Set before the parse and the World, neither of which is handed these options as an argument.
    global_parameters = options.parameters;
    const TextStream stream(text);
    SceneInput input(stream.get());
    LexState lex = input.begin(1);
    Checker checker(text, options, checkOptions, check.findings);
    checker.judgeOptions();
    if (const std::optional<SceneSyntaxError> syntax = Baseparse_observe(lex, checker)) {
        check.syntaxError = true;
        check.syntaxErrorLine = lex.position.errorLine;
        // Must come before judgeScene, which would otherwise report a missing camera for a text
        // that stopped at its byte order mark.
        checker.syntaxError(*syntax, lex);
    }
    // Runs after a syntax error too, on the items completed before it. The two results below are
    // filled in by this call, so they are read after it.
    checker.judgeScene();
    check.pixelFailure = checker.pixelFailure();
    check.summary = checker.summary();
    return check;
}

bool SceneCheck_hasError(const SceneCheck& check)
{
    for (const Finding& finding : check.findings)
        if (finding.severity == Severity::ERROR)
            return true;
    return false;
}

std::string SceneCheck_format(const std::string& file, const Finding& finding)
{
    // A placed finding reads like "scene:3:7: error: message; hint", an unplaced one like "scene:
    // warning: message".
    std::string line = file + ":";
    if (finding.placed)
        line += std::to_string(finding.at.line) + ":" + std::to_string(finding.at.column) + ":";
    line += finding.severity == Severity::ERROR ? " error: " : " warning: ";
    line += finding.message;
    if (!finding.hint.empty())
        line += "; " + finding.hint;
    return line + "\n";
}

bool SceneCheck_stretchesPixels(const Parameters& p)
{
    // The tolerance is a plain difference from 1: a stretch of 1.005 passes, while 1.02 and 0.98
    // are both reported.
    const double stretch = stretchOf(p);
    // A view plane without a shape of its own is beyond this warning.
    return std::isfinite(stretch) && stretch > 0 && std::fabs(stretch - 1) > stretchTolerance;
}

bool SceneCheck_everyBoundedObjectBehind(const ObjectSource& objects, const Camera& camera, Vector forward)
{
    bool anyBounded = false;
    for (int32_t i = 0; i < objects.count(); i++) {
        // The box is returned by value, so no pointer to the object is kept beyond the call.
        const Bounds box = objects.with(i, [](const Object* object) { return object->bounds(object); });
        if (!Bounds_isFinite(box))
            continue;
        // One box reaching the plane or the front settles the answer, and the rest are not looked
        // at.
        if (!boxLiesBehind(camera, forward, box))
            return false;
        anyBounded = true;
    }
    // False when no object has a finite box, so an empty scene or one of unbounded objects alone
    // is not said to lie behind the camera.
    return anyBounded;
}

bool SceneCheck_shutsIn(const Sphere* sphere, Light light)
{
    // Comparing squares needs no root. With radiusSquared 4, a light 1 from the centre gives 4 > 1
    // and is shut in; one exactly on the surface gives 4 > 4 and is not.
    const Vector toCenter = Vector_subtract(sphere->center, light);
    return sphere->radiusSquared > Vector_dotProduct(toCenter, toCenter);
}
