#include "mesh2scene/MeshImport.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>

#include "image/Descriptor.h"

namespace {

constexpr uint64_t megabyte = uint64_t{1} << 20;

// Triangulated (concave polygons included), validated, and with the points and
// lines a surface renderer cannot show taken out.
constexpr unsigned importSteps = aiProcess_Triangulate | aiProcess_ValidateDataStructure | aiProcess_SortByPType;

// What the child sends back: a kind byte, then for a mesh the three counts,
// the corners, the triangles and the parts; for a failure the reason's text.
enum Reply : uint8_t { MESH_REPLY, FAILURE_REPLY };

struct PartRecord {
    uint64_t firstTriangle;
    uint64_t triangleCount;
    uint32_t hasColor;
    float color[3];
};

bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
    return __has_feature(address_sanitizer);
#else
    return false;
#endif
}

// ---- The child: imports the model and sends what it found.

void writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            _exit(1);
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

void sendFailure(int fd, const std::string& reason)
{
    const uint8_t kind = FAILURE_REPLY;
    writeAll(fd, &kind, 1);
    writeAll(fd, reason.data(), reason.size());
}

std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos ? ""
                                                                                                 : path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// UTF-8 for a text in UTF-16 behind its byte-order mark; empty when the
// bytes do not start with one. An unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(const std::string& bytes)
{
    if (bytes.size() < 2)
        return {};
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool little = at(0) == 0xff && at(1) == 0xfe;
    if (!little && !(at(0) == 0xfe && at(1) == 0xff))
        return {};
    const auto unit = [&](size_t i) -> uint32_t { return little ? at(i) | at(i + 1) << 8 : at(i) << 8 | at(i + 1); };
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xd800 && code < 0xdc00 && i + 3 < bytes.size() && unit(i + 2) >= 0xdc00 && unit(i + 2) < 0xe000) {
            code = 0x10000 + ((code - 0xd800) << 10) + (unit(i + 2) - 0xdc00);
            i += 2;
        } else if (code >= 0xd800 && code < 0xe000) {
            code = 0xfffd;
        }
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xc0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xe0 | code >> 12);
            text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | code >> 18);
            text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return text;
}

// The library's own file access, except that OBJ and MTL files written in
// UTF-16, which its OBJ reader takes for text without a single face, are
// read as UTF-8.
class Utf16TextFiles : public Assimp::DefaultIOSystem {
public:
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        const std::string extension = lowerExtension(file);
        if (extension != "obj" && extension != "mtl")
            return DefaultIOSystem::Open(file, mode);
        std::FILE* stream = std::fopen(file, "rb");
        if (stream == nullptr)
            return nullptr;
        char head[2];
        const bool marked = std::fread(head, 1, 2, stream) == 2 &&
                            ((head[0] == '\xff' && head[1] == '\xfe') || (head[0] == '\xfe' && head[1] == '\xff'));
        std::string bytes(head, marked ? 2 : 0);
        if (marked) {
            char buffer[1 << 16];
            for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
                bytes.append(buffer, count);
        }
        std::fclose(stream);
        if (!marked)
            return DefaultIOSystem::Open(file, mode);
        const std::string& text = texts_.emplace_back(utf8FromUtf16(bytes));
        return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

private:
    std::list<std::string> texts_;  // the converted texts, alive while the import reads them
};

// Formats whose files name no material: the library gives their meshes
// stand-ins of its own colours (white, grey) that are not the model's.
bool namesNoMaterials(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return extension == "stl" || extension == "ply" || extension == "off";
}

// The material's diffuse colour; none for the library's stand-in material of
// a model that names no colour, or a material without one.
std::optional<Vector> diffuseColor(const aiScene* scene, unsigned materialIndex)
{
    if (materialIndex >= scene->mNumMaterials)
        return std::nullopt;
    const aiMaterial* material = scene->mMaterials[materialIndex];
    aiString name;
    if (material->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
        return std::nullopt;
    aiColor4D color;
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, color) != AI_SUCCESS &&
        material->Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS)
        return std::nullopt;
    return Vector{color.r, color.g, color.b};
}

// The imported scene, and whether its materials are the model's own.
struct Source {
    const aiScene* scene;
    bool colors;
};

// The mesh's triangles, its corners placed by transform (null: where they are).
void addMesh(const Source& from, const aiMesh* source, const aiMatrix4x4* transform, Mesh& mesh)
{
    if ((source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0 || source->mNumFaces == 0)
        return;
    const uint64_t offset = mesh.corners.size();
    if (offset + source->mNumVertices > UINT32_MAX)
        throw MeshImportError("the model has more than 4294967295 corners");
    for (unsigned i = 0; i < source->mNumVertices; ++i) {
        const aiVector3D v = transform == nullptr ? source->mVertices[i] : *transform * source->mVertices[i];
        mesh.corners.push_back({v.x, v.y, v.z});
    }
    const uint64_t first = mesh.triangleCount();
    for (unsigned f = 0; f < source->mNumFaces; ++f) {
        const aiFace& face = source->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        for (unsigned k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= source->mNumVertices)
                throw MeshImportError("a face names a corner the mesh does not have");
            mesh.triangles.push_back(static_cast<uint32_t>(offset + face.mIndices[k]));
        }
    }
    if (mesh.triangleCount() > first)
        mesh.parts.push_back({first, mesh.triangleCount() - first,
                              from.colors ? diffuseColor(from.scene, source->mMaterialIndex) : std::nullopt});
}

// Every mesh the node and its children place, each where the nodes above it put it.
void addNode(const Source& from, const aiNode* node, const aiMatrix4x4& above, Mesh& mesh)
{
    const aiMatrix4x4 transform = above * node->mTransformation;
    const bool identity = transform.IsIdentity();
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] < from.scene->mNumMeshes)
            addMesh(from, from.scene->mMeshes[node->mMeshes[i]], identity ? nullptr : &transform, mesh);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        addNode(from, node->mChildren[i], transform, mesh);
}

void sendMesh(int fd, const Mesh& mesh)
{
    const uint8_t kind = MESH_REPLY;
    const uint64_t counts[3] = {mesh.corners.size(), mesh.triangles.size(), mesh.parts.size()};
    writeAll(fd, &kind, 1);
    writeAll(fd, counts, sizeof counts);
    writeAll(fd, mesh.corners.data(), mesh.corners.size() * sizeof(Vector));
    writeAll(fd, mesh.triangles.data(), mesh.triangles.size() * sizeof(uint32_t));
    for (const MeshPart& part : mesh.parts) {
        const Vector color = part.color.value_or(Vector{0, 0, 0});
        const PartRecord record{part.firstTriangle, part.triangleCount, part.color.has_value(),
                                {color.x, color.y, color.z}};
        writeAll(fd, &record, sizeof record);
    }
}

// The process's address space now, in bytes.
uint64_t addressSpaceBytes()
{
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void limitChild(const ImportLimits& limits)
{
    // Past the soft limit SIGXCPU ends the child, past the hard one SIGKILL.
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // The sanitizers' shadow memory reserves more address space than any limit allows.
    if (!sanitizedBuild()) {
        const rlim_t memory = addressSpaceBytes() + limits.memoryBytes;
        const rlimit space{memory, memory};
        setrlimit(RLIMIT_AS, &space);
    }
}

[[noreturn]] void runChild(const std::string& path, const ImportLimits& limits, int fd)
{
    // A crash ends the child as the signal ends a process, even where the
    // sanitizers would catch it and exit, so that the parent can tell.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SIG_DFL);
    // The library prints its own complaints and assertions; the parent alone speaks.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    limitChild(limits);
    try {
        Assimp::Importer importer;
        importer.SetIOHandler(new Utf16TextFiles);
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        const aiScene* scene = importer.ReadFile(path, importSteps);
        if (scene == nullptr) {
            sendFailure(fd, importer.GetErrorString());
            _exit(0);
        }
        const Source source{scene, !namesNoMaterials(path)};
        Mesh mesh;
        if (scene->mRootNode != nullptr) {
            addNode(source, scene->mRootNode, aiMatrix4x4(), mesh);
        } else {
            for (unsigned i = 0; i < scene->mNumMeshes; ++i)
                addMesh(source, scene->mMeshes[i], nullptr, mesh);
        }
        sendMesh(fd, mesh);
    } catch (const MeshImportError& e) {
        sendFailure(fd, e.what());
    } catch (const std::bad_alloc&) {
        sendFailure(fd, "std::bad_alloc");
    }
    _exit(0);
}

// ---- The parent: reads the reply and tells what became of the child.

std::string readAll(int fd)
{
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

int waitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The reason as one line: the library's texts may hold line ends.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class ReplyReader {
public:
    explicit ReplyReader(const std::string& bytes) : bytes_(bytes) {}

    void read(void* to, uint64_t size)
    {
        if (size > bytes_.size() - at_)
            throw MeshImportError("the import ended before it had sent the whole model");
        std::memcpy(to, bytes_.data() + at_, size);
        at_ += size;
    }

    // count items of size bytes each must still be there.
    void expect(uint64_t count, uint64_t size) const
    {
        if (count > (bytes_.size() - at_) / size)
            throw MeshImportError("the import ended before it had sent the whole model");
    }

private:
    const std::string& bytes_;
    size_t at_ = 1;
};

Mesh meshFrom(const std::string& reply)
{
    ReplyReader reader(reply);
    uint64_t counts[3];
    reader.read(counts, sizeof counts);
    Mesh mesh;
    reader.expect(counts[0], sizeof(Vector));
    mesh.corners.resize(counts[0]);
    reader.read(mesh.corners.data(), counts[0] * sizeof(Vector));
    reader.expect(counts[1], sizeof(uint32_t));
    mesh.triangles.resize(counts[1]);
    reader.read(mesh.triangles.data(), counts[1] * sizeof(uint32_t));
    reader.expect(counts[2], sizeof(PartRecord));
    for (uint64_t i = 0; i < counts[2]; ++i) {
        PartRecord record;
        reader.read(&record, sizeof record);
        mesh.parts.push_back({record.firstTriangle, record.triangleCount,
                              record.hasColor ? std::optional<Vector>(Vector{record.color[0], record.color[1],
                                                                             record.color[2]})
                                              : std::nullopt});
    }
    return mesh;
}

[[noreturn]] void raiseFailure(std::string reason, const ImportLimits& limits)
{
    if (reason == "std::bad_alloc")
        reason = "out of memory: the import library asked for more than " +
                 std::to_string(limits.memoryBytes / megabyte) + " MB, more than a file of this size needs";
    throw MeshImportError(oneLine(reason));
}

}  // namespace

ImportLimits MeshImport_limitsFor(uint64_t fileBytes)
{
    // Far beyond what the library takes for a sound file: five seconds and one
    // more for every megabyte; a gigabyte and 64 bytes for every byte.
    return {5 + fileBytes / megabyte, 1024 * megabyte + 64 * fileBytes};
}

Mesh MeshImport_read(const std::string& path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0)
        throw MeshImportError(std::strerror(errno));
    return MeshImport_read(path, MeshImport_limitsFor(static_cast<uint64_t>(file.st_size)));
}

Mesh MeshImport_read(const std::string& path, const ImportLimits& limits)
{
    // The system's reason for a file that cannot be read is clearer than the library's.
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        throw MeshImportError(std::strerror(errno));
    struct stat file;
    const bool directory = fstat(probe, &file) == 0 && S_ISDIR(file.st_mode);
    close(probe);
    if (directory)
        throw MeshImportError(std::strerror(EISDIR));

    // The child puts /dev/null on the standard streams: the pipe must not be one.
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        throw MeshImportError(std::string("cannot start the import: ") + std::strerror(errno));
    channel[0] = Descriptor_moveAboveStandardStreams(channel[0]);
    channel[1] = Descriptor_moveAboveStandardStreams(channel[1]);
    if (channel[0] < 0 || channel[1] < 0) {
        const int reason = errno;
        for (const int end : channel)
            if (end >= 0)
                close(end);
        throw MeshImportError(std::string("cannot start the import: ") + std::strerror(reason));
    }
    const pid_t child = fork();
    if (child < 0) {
        const int reason = errno;
        close(channel[0]);
        close(channel[1]);
        throw MeshImportError(std::string("cannot start the import: ") + std::strerror(reason));
    }
    if (child == 0) {
        close(channel[0]);
        runChild(path, limits, channel[1]);
    }
    close(channel[1]);
    const std::string reply = readAll(channel[0]);
    close(channel[0]);
    const int status = waitFor(child);

    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL)
            throw MeshImportError("the import library did not finish within " + std::to_string(limits.cpuSeconds) +
                                  (limits.cpuSeconds == 1 ? " second" : " seconds") + " of processor time");
        throw MeshImportError(std::string("the import library crashed reading it (") + strsignal(signal) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
        throw MeshImportError("the import library ended without an answer");
    if (static_cast<uint8_t>(reply[0]) == FAILURE_REPLY)
        raiseFailure(reply.substr(1), limits);
    Mesh mesh = meshFrom(reply);
    if (mesh.triangleCount() == 0)
        throw MeshImportError("the model has no faces");
    for (const uint32_t corner : mesh.triangles)
        if (corner >= mesh.corners.size())
            throw MeshImportError("a face names a corner the model does not have");
    uint64_t covered = 0;
    for (const MeshPart& part : mesh.parts) {
        if (part.firstTriangle != covered || part.triangleCount > mesh.triangleCount() - covered)
            throw MeshImportError("the import sent parts that do not cover its triangles");
        covered += part.triangleCount;
    }
    if (covered != mesh.triangleCount())
        throw MeshImportError("the import sent parts that do not cover its triangles");
    return mesh;
}

std::string MeshImport_libraryVersion()
{
    return std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
           std::to_string(aiGetVersionPatch());
}
