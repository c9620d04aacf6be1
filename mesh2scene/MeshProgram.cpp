/*
 * Carries one conversion from the command line to an exit status. The arguments become a Settings,
 * and wrong usage is refused there, before the model is touched. The imported mesh then goes to
 * writeScene, which places the corners, builds the opening comment lines and, for a framed scene,
 * the text around the model, and only then opens the output. Parsing and import failures arrive in
 * MeshProgram_run as exceptions and leave it as a message and a status. The scene and the messages
 * go to separate streams, so standard output can be piped straight into the tracer.
 */
#include "mesh2scene/MeshProgram.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/Error.h"
#include "image/OutputFile.h"
#include "mesh2scene/MeshFrame.h"
#include "mesh2scene/MeshImport.h"
#include "mesh2scene/MeshScene.h"

namespace {

constexpr int usageStatus = 2;
constexpr const char* version = "1.0";

const char* const usageText =
    "usage: mesh2scene [options] MODEL [-o OUT]\n"
    "\n"
    "Writes the faces of a 3D model as the triangle items of a tracer scene, on\n"
    "standard output or into OUT. MODEL is any file the Open Asset Import Library\n"
    "reads: OBJ, PLY, STL, OFF, glTF 2 and many more; polygons are triangulated.\n"
    "\n"
    "options:\n"
    "  -o OUT           write the scene into OUT, which is replaced once it is whole\n"
    "  --frame          a whole scene: a camera that shows the model in a 4:3\n"
    "                   picture, two lights and a background; its first lines\n"
    "                   give the tracer command line that renders it\n"
    "  --view SIDE      with --frame, look from SIDE: three-quarter (the default),\n"
    "                   front, back, left, right, top or bottom\n"
    "  --floor          with --frame, a floor under the model\n"
    "  --fit            centre the model on the origin, its largest side 2 (the default)\n"
    "  --keep           keep the model's coordinates\n"
    "  --flip-z         negate z, so that a model made right-handed is not seen\n"
    "                   mirrored in the tracer's left-handed view\n"
    "  --color R,G,B    every triangle's colour, components from 0 to 1 (default:\n"
    "                   each mesh's diffuse colour, or the tracer's grey)\n"
    "  --diffuse N      the finish's diffuse coefficient (default: the tracer's, 1)\n"
    "  --reflection N   the finish's reflection coefficient (default: the tracer's, 0)\n"
    "  -h, --help       show this text\n"
    "  --version        show the versions of mesh2scene and the import library\n"
    "\n"
    "Triangles the tracer would stop on once the numbers are written (degenerate\n"
    "in its float arithmetic) are left out and counted on standard error.\n";

// Thrown while the arguments are parsed and caught in MeshProgram_run, which prints the message
// with the usage text after it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The optional fields keep "not given" apart from any given value: a second -o can be refused,
// --view without --frame can be noticed, and the default view is filled in only when the scene is
// written.
struct Settings {
    bool help = false;
    bool version = false;
    std::string model;
    std::optional<std::string> output;
    bool frame = false;
    bool floor = false;
    std::optional<MeshView> view;
    MeshSceneOptions scene;
};

// The whole text must be one number that a float can hold. "0.5x" fails because strtod stops at
// the x, and "1e39" fails because it is finite as a double but above the largest float, about
// 3.4e38.
float numberOption(const std::string& name, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    // Empty text skips strtod and leaves end null, which the next test refuses; strtod itself
    // would report no error for it.
    const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max())
        throw UsageError(name + " takes a number, not '" + text + "'");
    return static_cast<float>(value);
}

// Cuts the text at its commas and keeps empty parts, so "1,,0" still has three parts and the empty
// one is refused as a number. For "1,0.5,0" the commas at 1 and 5 give "1" and "0.5", and the rest
// is "0".
Vector colorOption(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(text.substr(start, comma - start));
    // The loop ends with start just past the last comma, or at 0 without one, so the last part is
    // still to be taken.
    parts.push_back(text.substr(start));
    if (parts.size() != 3)
        throw UsageError("--color takes R,G,B, not '" + text + "'");
    float c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = numberOption("--color", parts[i]);
        if (c[i] < 0 || c[i] > 1)
            throw UsageError("--color components lie from 0 to 1, not '" + text + "'");
    }
    return {c[0], c[1], c[2]};
}

// Goes through the arguments once, then checks what depends on several of them together. A wrong
// option raises UsageError even beside --help, because the loop finishes before help is looked at.
Settings parseArguments(int argc, char** argv)
{
    Settings s;
    bool fitGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option's value follows as the next argument or after '='.
        const size_t equals = argument.find('=');
        // For "--view=top" the name is "--view" and the value "top"; without '=' the position is
        // npos and substr keeps everything. Arguments that do not start with two dashes stay
        // whole, so a model named "a=b.obj" keeps its name.
        const std::string name = argument.starts_with("--") ? argument.substr(0, equals) : argument;
        auto value = [&]() -> std::string {
            if (argument.starts_with("--") && equals != std::string::npos)
                return argument.substr(equals + 1);
            if (i + 1 == argc)
                throw UsageError(name + " needs a value");
            // Advances the loop's own counter, so the value is not read again as an argument. It
            // is taken whatever it looks like, which lets "--diffuse -1" pass a negative number.
            return argv[++i];
        };
        if (name == "-h" || name == "--help") {
            s.help = true;
        } else if (name == "--version") {
            s.version = true;
        } else if (name == "-o") {
            if (s.output.has_value())
                throw UsageError("one -o at most");
            s.output = value();
        } else if (name == "--frame") {
            s.frame = true;
        } else if (name == "--floor") {
            s.floor = true;
        } else if (name == "--view") {
            const std::string side = value();
            s.view = MeshView_named(side);
            if (!s.view.has_value())
                throw UsageError("--view takes three-quarter, front, back, left, right, top or bottom, not '" +
                                 side + "'");
        } else if (name == "--fit" || name == "--keep") {
            // fitGiven is needed because fit is true from the start: without it a lone --keep
            // would look like a conflict with a --fit nobody gave. Repeating the same option is
            // allowed.
            if (fitGiven && s.scene.fit != (name == "--fit"))
                throw UsageError("--fit and --keep exclude each other");
            fitGiven = true;
            s.scene.fit = name == "--fit";
        } else if (name == "--flip-z") {
            s.scene.flipZ = true;
        } else if (name == "--color") {
            s.scene.color = colorOption(value());
        } else if (name == "--diffuse") {
            s.scene.diffuse = numberOption(name, value());
        } else if (name == "--reflection") {
            s.scene.reflection = numberOption(name, value());
        } else if (argument.starts_with("-") && argument != "-") {
            // Reached by any dashed argument not matched above. A lone "-" is let through and
            // becomes the model's name.
            throw UsageError("unknown option '" + argument + "'");
        } else if (!s.model.empty()) {
            throw UsageError("one model file at most");
        } else {
            s.model = argument;
        }
    }
    // Leaves before the checks below, so that asking for help or the version needs no model.
    if (s.help || s.version)
        return s;
    if (s.model.empty())
        throw UsageError("no model file given");
    if (!s.frame && (s.floor || s.view.has_value()))
        throw UsageError(std::string(s.floor ? "--floor" : "--view") + " belongs to --frame");
    // An empty view compares unequal to BOTTOM, so the default view passes.
    if (s.floor && s.view == MeshView::BOTTOM)
        throw UsageError("--floor would hide the model seen from --view bottom");
    return s;
}

// A name as a shell reads it back: as it is when plain, else in single
// quotes. A name holding control characters cannot stand in a comment line.
std::optional<std::string> shellWord(const std::string& name)
{
    // An empty name is not plain: it comes back as two quotes, since with nothing written the
    // shell would see no word at all.
    bool plain = !name.empty();
    for (const char c : name) {
        // The character functions are defined for unsigned char values; a plain char above 0x7f
        // may be negative, and would then also pass for a control character in the next test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return std::nullopt;
        plain = plain && (std::isalnum(byte) || std::strchr("._/+-=,:@%", c) != nullptr);
    }
    if (plain)
        return name;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : name)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string commandLine(int argc, char** argv)
{
    std::string line = "mesh2scene";
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        // An argument with a control character, such as a newline that would end the comment
        // early, is shown as three dots.
        line += shellWord(argv[i]).value_or("...");
    }
    return line;
}

// "house.obj" for "models/house.obj", without its extension when asked.
std::string baseName(const std::string& path, bool withoutExtension)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string name = path.substr(path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, "a.tar.gz" becoming "a.tar", and a name whose only dot comes
    // first, such as ".obj", is kept.
    if (withoutExtension && dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// The first lines of the scene: what it is, and for a framed one the tracer
// command line that renders it.
std::string headerText(const Settings& s, int argc, char** argv)
{
    std::string text = "// The triangles of " + shellWord(s.model).value_or("the model") + ", written by " +
                       commandLine(argc, argv) + "\n";
    if (!s.frame)
        return text;
    // Standard output has no name to quote, so one is made up from the model: "models/house.obj"
    // gives "house.scene" and the picture "house.png". With -o out/a.scene the command reads that
    // path and renders "a.png" in the current directory.
    const std::string scene = s.output.value_or(baseName(s.model, true) + ".scene");
    const std::string image = baseName(scene, true) + ".png";
    text = "// A framed scene: render it with\n//   tracer " + MeshFrame_tracerOptions() + " " +
           shellWord(image).value_or("out.png") + " < " + shellWord(scene).value_or("scene") + "\n" + text;
    return text;
}

// Rewrites one terminal line by ending it with a carriage return, and ends it with a newline at
// the last call. It keeps its own copy of the model's name and the last percentage shown, so
// repeated calls within one percent print nothing.
class ProgressLine {
public:
    ProgressLine(std::FILE* err, const std::string& model) : err_(err), model_(model) {}

    void operator()(uint64_t done, uint64_t total)
    {
        // The division rounds down, so 100 appears only when done equals total and the closing
        // newline is not skipped. It needs a total above 0, which holds because writeScene sets up
        // progress only for a mesh with more triangles than progressAbove.
        const int percent = static_cast<int>(100 * done / total);
        if (percent == shown_)
            return;
        shown_ = percent;
        std::fprintf(err_, "mesh2scene: %s: %d%% of the triangles written%s", model_.c_str(), percent,
                     done == total ? "\n" : "\r");
        std::fflush(err_);
    }

private:
    std::FILE* err_;
    std::string model_;
    int shown_ = -1;
};

void reportLeftOut(std::FILE* err, const std::string& model, uint64_t count, const char* what)
{
    if (count > 0)
        std::fprintf(err, "mesh2scene: %s: left out %llu %s%s\n", model.c_str(), static_cast<unsigned long long>(count),
                     count == 1 ? "triangle" : "triangles", what);
}

// Everything that depends on the mesh alone is computed before the output is opened. After that,
// each step that writes reports to check, and the outcome is judged once at the end.
int writeScene(const Settings& s, const Mesh& mesh, int argc, char** argv, const MeshProgramStreams& streams)
{
    const std::vector<Vector> placed = MeshScene_place(mesh, s.scene);
    std::string head = headerText(s, argc, argv);
    if (s.frame)
        head += MeshFrame_sceneText(MeshFrame_fit(placed, s.view.value_or(MeshView::THREE_QUARTER)), s.floor);

    std::optional<OutputFile> file;
    if (s.output.has_value()) {
        try {
            file.emplace(*s.output, "mesh2scene");
        } catch (const FatalError&) {
            std::fprintf(streams.err, "mesh2scene: %s: cannot be written: %s\n", s.output->c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::FILE* out = file.has_value() ? file->stream() : streams.out;
    MeshSceneCounts counts;
    MeshSceneProgress progress;
    // Otherwise progress stays an empty function, which MeshScene_writeTriangles tests for before
    // calling it.
    if (streams.errIsTerminal && mesh.triangleCount() > streams.progressAbove)
        progress = ProgressLine(streams.err, s.model);
    // The reason of the first write that fails; a stream's error stays set,
    // so what follows it fails too and changes nothing.
    int failure = 0;
    const auto check = [&failure](bool done) {
        // EIO stands in when errno says nothing, since a failure of 0 would read as success.
        if (!done && failure == 0)
            failure = errno != 0 ? errno : EIO;
    };
    // Clears what earlier calls left in errno, so that it cannot be reported as the reason of a
    // failed write.
    errno = 0;
    check(std::fputs(head.c_str(), out) >= 0);
    check(MeshScene_writeTriangles(mesh, placed, s.scene, out, counts, progress));
    // The count closes the scene because it is known only once the triangles have been tried.
    check(std::fprintf(out, "// %llu %s\n", static_cast<unsigned long long>(counts.written),
                       counts.written == 1 ? "triangle" : "triangles") > 0);
    if (file.has_value()) {
        try {
            file->commit();
        } catch (const FatalError&) {
            check(false);
        }
    } else {
        // Stdio may still hold the last bytes, so a full disk can show itself first in this flush.
        check(std::fflush(out) == 0 && !std::ferror(out));
    }
    if (failure != 0) {
        std::fprintf(streams.err, "mesh2scene: %s: cannot be written: %s\n",
                     s.output.value_or("standard output").c_str(), std::strerror(failure));
        return 1;
    }
    // Triangles left out are reported but do not change the status.
    reportLeftOut(streams.err, s.model, counts.degenerate, " the tracer would stop on (degenerate once written)");
    reportLeftOut(streams.err, s.model, counts.notFinite, " with a corner that is not a finite number");
    return 0;
}

// Whether path resolves, through links, to the model's own file: writing the
// scene there would destroy the model it was made from.
bool isTheModel(const std::string& path, const std::string& model)
{
    struct stat target;
    struct stat source;
    // Device and inode together identify a file, so hard links and other spellings of the path are
    // caught too. An output that does not exist yet fails its stat and is allowed.
    return ::stat(path.c_str(), &target) == 0 && ::stat(model.c_str(), &source) == 0 &&
           target.st_dev == source.st_dev && target.st_ino == source.st_ino;
}

}  // namespace

int MeshProgram_run(int argc, char** argv, const MeshProgramStreams& streams)
{
    Settings settings;
    try {
        settings = parseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(streams.err, "mesh2scene: %s\n%s", e.what(), usageText);
        return usageStatus;
    }
    if (settings.help) {
        std::fputs(usageText, streams.out);
        return 0;
    }
    if (settings.version) {
        std::fprintf(streams.out, "mesh2scene %s (Open Asset Import Library %s)\n", version,
                     MeshImport_libraryVersion().c_str());
        return 0;
    }
    // Asked before the import, so that a refusal does not wait for a large model to be read.
    if (settings.output.has_value() && isTheModel(*settings.output, settings.model)) {
        std::fprintf(streams.err, "mesh2scene: %s: is the model itself; it is not replaced\n",
                     settings.output->c_str());
        return 1;
    }
    Mesh mesh;
    try {
        mesh = MeshImport_read(settings.model);
    } catch (const MeshImportError& e) {
        std::fprintf(streams.err, "mesh2scene: %s: %s\n", settings.model.c_str(), e.what());
        return 1;
    }
    return writeScene(settings, mesh, argc, argv, streams);
}
