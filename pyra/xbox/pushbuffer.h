#pragma once

// Primitives written straight into the device's command stream: a scope
// that reserves a run of words for one primitive (begin command, the
// caller's attribute and position writes, end command, commit), typed
// attribute writers, and an inline array that streams whole vertices in
// runs of at most 2047 words per header. Render thread only; one run is
// open at a time.
//
// Failures: every writer checks its room before it writes. A write that
// would pass the reserved payload (or name a register outside 0..15, -1 for
// the position) is reported once per run ("depth check" and the condition)
// and writes nothing; every later write of that run is dropped silently, and
// the destructor still ends the primitive in the two words kept for it. When
// the device refuses the run (another is open, no room) nothing is written
// and nothing is committed.

#include <cstdint>

#include "rt_math/umatflt.h"

// Command words: method address in bits 0..12, data count in 18..28, bit 30
// for a non-incrementing method.
namespace PushMethod {
constexpr uint32_t kBeginEnd = 0x17FC;
constexpr uint32_t kIndexPairs = 0x1800;
constexpr uint32_t kInlineArray = 0x1818;
constexpr uint32_t kPosition = 0x1518;
constexpr uint32_t kAttribute2F = 0x1880;   // + 8 r
constexpr uint32_t kAttribute4UB = 0x1940;  // + 4 r
constexpr uint32_t kAttribute4F = 0x1A00;   // + 16 r
constexpr uint32_t kNonIncrementing = 0x40000000;
constexpr uint32_t kMaxCount = 2047;

constexpr uint32_t Header(uint32_t method, uint32_t count) { return count << 18 | method; }
}  // namespace PushMethod

// Primitive types the effects draw.
constexpr uint32_t kPushPointList = 1;
constexpr uint32_t kPushTriangleStrip = 6;
constexpr uint32_t kPushQuadList = 8;

class PushBuffer {
public:
    // Reserves `count` payload words plus the two begin and two end words
    // and writes the begin command for `primitive`.
    PushBuffer(uint32_t primitive, uint32_t count);
    ~PushBuffer();
    PushBuffer(const PushBuffer&) = delete;
    PushBuffer& operator=(const PushBuffer&) = delete;

    void SetVertexData2f(int32_t r, float x, float y);
    // r = -1 writes the position, which emits a vertex.
    void SetVertexData4f(int32_t r, float x, float y, float z, float w);
    void SetVertexData4fv(int32_t r, const vec4flt* v);
    void SetVertexData4ub(int32_t r, uint32_t packed);

    // True while nothing was refused: the run is open and no write overran.
    bool Good() const { return pPush != nullptr && !m_overrun; }

    uint32_t* pPush = nullptr;
    uint32_t* pPushEnd = nullptr;

protected:
    // Room for `words` more payload words (the end command's two stay
    // reserved); reports the first refusal of the run with `condition`.
    bool Room(uint32_t words, bool registerOk, const char* condition);

private:
    bool m_overrun = false;
};

class InlineArray : public PushBuffer {
public:
    InlineArray(uint32_t primitive, uint32_t dwordsPerVertex, uint32_t vertexCount);
    ~InlineArray();

    // The next vertex's words, for the caller to fill; null once the run is
    // refused or every announced vertex was written.
    uint32_t* NextVertex();

    // Header words the inline array needs for `vertexCount` vertices.
    static uint32_t RunHeaders(uint32_t dwordsPerVertex, uint32_t vertexCount);

    uint32_t dwordsPerVertex;
    uint32_t verticesPerRun;
    int32_t nverts;
    uint32_t inRun = 0;

private:
    void WriteRunHeader();
};

namespace platform::gfx {
struct D3DSurface;
}
// The device viewport to that rectangle, depth range 0..1.
void Glue_SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// The device's colour and depth targets.
void Glue_SetRenderTarget(platform::gfx::D3DSurface* colour, platform::gfx::D3DSurface* depth);
