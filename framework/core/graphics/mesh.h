#pragma once

// A mesh: the framework's model object built from a "TOVU_MESH" resource. It
// owns one clump read from an engine chunk stream whose chunks may sit in
// named chunk groups, and the UV-animation dictionaries that stream carried,
// and advances its clump's animated materials.
//
// A read fails at once, destroying the clump it read, on a header it cannot
// read, a chunk that runs past the resource's size, a body it cannot read or
// skip, or groups nested deeper than kMaxGroupNesting; each failure is
// reported under "Stream". A second clump chunk in a read is passed over; a
// clump read after a nested group already gave the mesh its clump is
// reported and destroyed. Main thread only.

#include <cstdint>
#include <vector>

#include "vandre/tool/dict/qzdict.h"

struct QpClump;
struct QpWorld;
struct QvStream;
struct QvTexDictionary;

namespace TOVU {

class Mesh {
public:
    enum : uint32_t {
        FLAG_UV_ANIMATED = 0x1,
        CHUNK_TOC = 0x24,
        CHUNK_GROUP_START = 0x29,
        CHUNK_GROUP_END = 0x2A,
        CHUNK_CLUMP = 0x10,
        CHUNK_UV_ANIM_DICT = 0x2B,
        CHUNK_HEADER_SIZE = 12,
        kMaxGroupNesting = 32,
    };

    Mesh() = default;
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Reads `size` bytes; on failure the mesh is emptied again.
    bool Load(QvStream* stream, uint32_t size);
    // Reads the chunks of one group (none: the whole resource) within
    // `size` bytes; `bytesRead` gets what was taken from the stream.
    bool ReadGroup(const char* groupName, QvStream* stream, uint32_t size, uint32_t* bytesRead);
    void Destroy();

    QpClump* GetClump() const { return m_Clump; }
    uint32_t GetFlags() const { return m_flags; }
    bool AddToWorld(QpWorld* world);
    void RemoveFromWorld();
    // Advances every animated material of the clump by `timeStep` seconds.
    void UpdateUVAnimation(float timeStep);

private:
    bool ReadGroupAt(const char* groupName, QvStream* stream, uint32_t size, uint32_t* bytesRead, uint32_t nesting);

    QpClump* m_Clump = nullptr;
    std::vector<QvTexDictionary*> m_texDictionaries;
    // By handle: the engine's close destroys the dictionaries still in their
    // schema, and a mesh kept past it finds its own gone.
    std::vector<QzDictHandle> m_uvAnimDictionaries;
    uint32_t m_flags = 0;
};

// Fits one bounding sphere around the spheres of the clump's skinned
// atomics and gives every skinned atomic (and its first morph target) its
// radius, keeping their centres.
void FitSkinnedBoundingSpheres(QpClump* clump);

}  // namespace TOVU
