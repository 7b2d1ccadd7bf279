// The push-buffer writers and the two retargeting helpers of the effect passes.
#include "pyra/xbox/pushbuffer.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"

namespace gfx = platform::gfx;

namespace {

// The end command's two words are kept out of the payload so a run that
// overran still closes its primitive.
constexpr uint32_t kEndWords = 2;
constexpr uint32_t kBeginWords = 2;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

PushBuffer::PushBuffer(uint32_t primitive, uint32_t count) {
    const uint32_t words = count + kBeginWords + kEndWords;
    pPush = gfx::D3DDevice_BeginPush(words);
    ZU_ASSERT_MSG(pPush != nullptr, "depth check");
    // A null pPush marks the run as refused; Room, Good and the destructor all test for it.
    if (pPush == nullptr) return;
    // The end of the whole reservation, end command included, which is why Room has to hold back
    // kEndWords. A count of 10 reserves 14 words: 2 begin, 10 payload, 2 end.
    pPushEnd = pPush + words;
    pPush[0] = PushMethod::Header(PushMethod::kBeginEnd, 1);
    pPush[1] = primitive;
    pPush += kBeginWords;
}

PushBuffer::~PushBuffer() {
    if (pPush == nullptr) return;
    pPush[0] = PushMethod::Header(PushMethod::kBeginEnd, 1);
    pPush[1] = 0;
    pPush += kEndWords;
    // Commits up to where writing stopped, not up to pPushEnd, so a short payload is fine: 5 words
    // written out of 10 commit 2 + 5 + 2 = 9.
    gfx::D3DDevice_EndPush(pPush);
}

bool PushBuffer::Room(uint32_t words, bool registerOk, [[maybe_unused]] const char* condition) {
    if (pPush == nullptr || m_overrun) return false;
    if (registerOk && static_cast<size_t>(pPushEnd - pPush) >= words + kEndWords) return true;
    m_overrun = true;
    ZU_ASSERT_MSG(false, "depth check: %s", condition);
    return false;
}

void PushBuffer::SetVertexData2f(int32_t r, float x, float y) {
    if (!Room(3, r >= 0 && r <= 15, "r>=0 && r<=15 && pPush+3 <= pPushEnd")) return;
    pPush[0] = PushMethod::Header(PushMethod::kAttribute2F + 8 * static_cast<uint32_t>(r), 2);
    pPush[1] = Bits(x);
    pPush[2] = Bits(y);
    pPush += 3;
}

void PushBuffer::SetVertexData4f(int32_t r, float x, float y, float z, float w) {
    if (!Room(5, r >= -1 && r <= 15, "r>=-1 && r<=15 && pPush+5 <= pPushEnd")) return;
    // The position has a method of its own outside the attribute table, hence the branch; r = 3
    // gives 0x1A00 + 48 = 0x1A30.
    const uint32_t method = r < 0 ? PushMethod::kPosition : PushMethod::kAttribute4F + 16 * static_cast<uint32_t>(r);
    pPush[0] = PushMethod::Header(method, 4);
    pPush[1] = Bits(x);
    pPush[2] = Bits(y);
    pPush[3] = Bits(z);
    pPush[4] = Bits(w);
    pPush += 5;
}

void PushBuffer::SetVertexData4fv(int32_t r, const vec4flt* v) { SetVertexData4f(r, v->x, v->y, v->z, v->w); }

void PushBuffer::SetVertexData4ub(int32_t r, uint32_t packed) {
    if (!Room(2, r >= 0 && r <= 15, "r>=0 && r<=15 && pPush+2 <= pPushEnd")) return;
    pPush[0] = PushMethod::Header(PushMethod::kAttribute4UB + 4 * static_cast<uint32_t>(r), 1);
    pPush[1] = packed;
    pPush += 2;
}

void PushBuffer::WriteCommands(const uint32_t* words, uint32_t n) {
    if (!Room(n, true, "pPush+n <= pPushEnd")) return;
    // The words go in unchanged, so they must bring their own headers, and n counts those too.
    std::memcpy(pPush, words, n * sizeof *words);
    pPush += n;
}

uint32_t InlineArray::RunHeaders(uint32_t dwordsPerVertex, uint32_t vertexCount) {
    const uint32_t perRun = PushMethod::kMaxCount / dwordsPerVertex;
    // Rounds up, as a vertex is never split between runs. With 6 words per vertex a run holds 2047
    // / 6 = 341 vertices, so 1000 vertices take 3 headers. The vertex size must be 1 to 2047
    // words, or a division by zero follows.
    return (vertexCount + perRun - 1) / perRun;
}

// The base is built before the members, so its word count has to come from the parameters.
InlineArray::InlineArray(uint32_t primitive, uint32_t words, uint32_t vertexCount)
    : PushBuffer(primitive, RunHeaders(words, vertexCount) + words * vertexCount),
      dwordsPerVertex(words),
      verticesPerRun(PushMethod::kMaxCount / words),
      nverts(static_cast<int32_t>(vertexCount)) {
    WriteRunHeader();
}

void InlineArray::WriteRunHeader() {
    // nverts counts the vertices that no header has announced yet, not those still to be filled:
    // 1000 vertices leave 659 after the first header of 341.
    const uint32_t n = std::min(static_cast<uint32_t>(nverts), verticesPerRun);
    inRun = 0;
    if (n == 0 || !Room(1, true, "pPush+1 <= pPushEnd")) return;
    pPush[0] = PushMethod::kNonIncrementing | PushMethod::Header(PushMethod::kInlineArray, n * dwordsPerVertex);
    ++pPush;
    nverts -= static_cast<int32_t>(n);
}

uint32_t* InlineArray::NextVertex() {
    if (inRun == verticesPerRun) WriteRunHeader();
    // A call past the last vertex finds the payload used up and counts as an overrun, so callers
    // should stop by their own count.
    if (!Room(dwordsPerVertex, true, "pPush+dwordsPerVertex <= pPushEnd")) return nullptr;
    uint32_t* vertex = pPush;
    pPush += dwordsPerVertex;
    ++inRun;
    return vertex;
}

// A run that was refused or overran has reported already.
InlineArray::~InlineArray() { ZU_ASSERT_MSG(!Good() || nverts == 0, "depth check: nverts==0"); }

void Glue_SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const gfx::D3DVIEWPORT8 viewport = {x, y, width, height, 0.0f, 1.0f};
    gfx::D3DDevice_SetViewport(&viewport);
}

void Glue_SetRenderTarget(gfx::D3DSurface* colour, gfx::D3DSurface* depth) { QvXboxSetRenderTarget(colour, depth); }
