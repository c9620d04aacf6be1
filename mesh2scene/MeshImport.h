// Reads a model file through the Open Asset Import Library, triangulated and
// validated by it, into a Mesh; the library runs in a child process of its own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mesh2scene/Mesh.h"

// Why a model could not be read: the system's or the library's reason.
class MeshImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the import may take before it is stopped. The library loops forever on
// some malformed files and believes the counts others claim, so the child is
// held to processor time and memory in proportion to the file's size.
struct ImportLimits {
    uint64_t cpuSeconds;
    uint64_t memoryBytes;  // address space beyond what the process holds already
};
ImportLimits MeshImport_limitsFor(uint64_t fileBytes);

// The model at path, its nodes' placements applied to their meshes. A child
// that crashes, outgrows its limits or finds nothing to read raises
// MeshImportError; so does a model without a single triangle.
Mesh MeshImport_read(const std::string& path);
Mesh MeshImport_read(const std::string& path, const ImportLimits& limits);

// "5.2.0": the version of the library linked in.
std::string MeshImport_libraryVersion();
