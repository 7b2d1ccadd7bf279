/*
 * Passes chunks from the player's source through DECODER to its codec and keeps the codec's
 * pictures circulating between a free and a used list. SetCodec parks the chunk that chose the
 * codec, so the codec's first TakeChunk receives that same chunk before the source is asked for
 * another. TakeFree moves a frame to the used list with a starting reference count, and
 * ReleaseFrame moves it back once the count reaches zero. Frames, codecs and decoders are freed
 * through vidra_sys, so its free hook must stay installed until the last of them is gone.
 */
#include "vidra/source/decoder/cmn/vidrabase.h"

#include <cstddef>
#include <cstring>

#include "trellis/shape/shape.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

// Earlier bytes end up in higher bits: 0x12, 0x34 with n = 2 gives 0x1234, where ReadLittleEndian
// gives 0x3412.
uint32_t ReadBigEndian(const uint8_t* bytes, int32_t n) {
    if (bytes == nullptr || n < 1 || n > 4) return 0;
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

uint32_t ReadLittleEndian(const uint8_t* bytes, int32_t n) {
    if (bytes == nullptr || n < 1 || n > 4) return 0;
    uint32_t value = 0;
    for (int32_t i = n; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

bool IsVP6HeaderTag(uint32_t tag) { return tag == kTagVP6Header; }
bool IsVP6FrameTag(uint32_t tag) { return tag == kTagVP6Inter || tag == kTagVP6Key; }
bool IsZAVTag(uint32_t tag) {
    for (uint32_t zav : kZAVTags)
        if (tag == zav) return true;
    return false;
}

// Reads four bytes without consulting m_Size, so the chunk must be non-null and hold at least its
// tag.
uint32_t ChunkTag(const AV_CHUNK* chunk) { return ReadBigEndian(chunk->m_pData, 4); }

// ---------------------------------------------------------------------------
// Frame lists

FRAME* FRAME_LIST::FrameOf(FRAME_LINK* link) {
    // Steps back from the embedded link to the frame around it. The list head is a bare link
    // inside no frame, so it must never be passed here; First tests for an empty list beforehand.
    return reinterpret_cast<FRAME*>(reinterpret_cast<uint8_t*>(link) - offsetof(FRAME, m_Link));
}

// Overwrites the link's old neighbours without looking at them, so a frame must be unlinked from
// its present list before it is pushed onto another.
void FRAME_LIST::Insert(FRAME_LINK* link, FRAME_LINK* before, FRAME_LINK* after) {
    link->m_pPrev = before;
    link->m_pNext = after;
    before->m_pNext = link;
    after->m_pPrev = link;
}

void FRAME_LIST::Unlink(FRAME* frame) {
    FRAME_LINK* link = &frame->m_Link;
    // A null next pointer marks a frame that is on no list. Frames start zeroed and are nulled
    // again below, so unlinking twice, or before the first push, does nothing.
    if (link->m_pNext == nullptr) return;
    link->m_pPrev->m_pNext = link->m_pNext;
    link->m_pNext->m_pPrev = link->m_pPrev;
    link->m_pNext = link->m_pPrev = nullptr;
}

bool FRAME_LIST::Contains(const FRAME* frame) const {
    for (const FRAME_LINK* l = m_Head.m_pNext; l != &m_Head; l = l->m_pNext)
        if (l == &frame->m_Link) return true;
    return false;
}

// ---------------------------------------------------------------------------
// CODEC

CODEC::~CODEC() = default;

void CODEC::operator delete(void* block) { vidra_sys.Free(block); }

namespace {

// The picture format code of the planar pictures the codecs hand out.
constexpr uint32_t kPlanarTextureType = 108;

// Ignores reference counts, so a frame still held by a caller is destroyed too. Each frame is
// unlinked before it is freed because the loop fetches the new first frame from the list head
// every time.
void DestroyAll(FRAME_LIST& list) {
    while (FRAME* frame = list.First()) {
        FRAME_LIST::Unlink(frame);
        if (frame->m_pShape != nullptr) Trellis::ShapeElement::Destroy(frame->m_pShape);
        vidra_sys.Free(frame);
    }
}

}  // namespace

FRAME* CreatePlanarFrame(const char* tag, uint32_t bytes, uint32_t type, uint32_t width, uint32_t height,
                         bool noPixelData) {
    auto* frame = static_cast<FRAME*>(vidra_sys.Alloc(tag, bytes, 0, 0, kVidraAllocFlags));
    if (frame == nullptr) return nullptr;
    // Clears only the FRAME part. If `bytes` is larger, the rest of the block keeps whatever the
    // allocator left there. No constructor runs, so this is what makes the link, planes and shape
    // start as null.
    std::memset(frame, 0, sizeof *frame);
    frame->m_FrameType = type;
    frame->m_ReferenceCount = 0;
    Trellis::createStruct record;
    record.mElementMask = Trellis::kElementTexture;
    record.mTextureType = kPlanarTextureType;
    record.mWidth = static_cast<int32_t>(width);
    record.mHeight = static_cast<int32_t>(height);
    record.mNoPixelData = noPixelData ? 1 : 0;
    frame->m_pShape = Trellis::Shape::Create(record, kVidraAllocFlags);
    return frame;
}

FRAME_POOL_CODEC::~FRAME_POOL_CODEC() {
    DestroyAll(m_UsedFrames);
    DestroyAll(m_FreeFrames);
}

void FRAME_POOL_CODEC::ReleaseFrame(FRAME* Frame) {
    if (Frame == nullptr) return;
    Frame->m_ReferenceCount -= 1;
    VIDRA_ASSERT(Frame->m_ReferenceCount >= 0, "Trying to release unreferenced frame");
    // A reference picture starts with 2: the first release leaves 1 and the frame stays on the
    // used list, the second leaves 0 and frees it for reuse.
    if (Frame->m_ReferenceCount > 0) return;
    FRAME_LIST::Unlink(Frame);
    // Goes to the back while TakeFree takes from the front, so the frame that has been free the
    // longest is overwritten first.
    m_FreeFrames.PushBack(Frame);
}

AV_CHUNK* FRAME_POOL_CODEC::TakeChunk() {
    AV_CHUNK* chunk = m_pDecoder != nullptr ? m_pDecoder->GetChunk() : nullptr;
    // Counts even when no chunk came, so the frame number also advances on a call made at the end
    // of the stream.
    m_ChunkCount += 1;
    return chunk;
}

void FRAME_POOL_CODEC::ReturnChunk(AV_CHUNK* chunk) {
    if (chunk != nullptr && m_pDecoder != nullptr) m_pDecoder->ReleaseChunk(chunk);
}

FRAME* FRAME_POOL_CODEC::TakeFree(int32_t references, const char* message) {
    FRAME* frame = m_FreeFrames.First();
    if (frame == nullptr) {
        VIDRA_REPORT("", message);
        return nullptr;
    }
    FRAME_LIST::Unlink(frame);
    m_UsedFrames.PushBack(frame);
    frame->m_ReferenceCount = references;
    return frame;
}

// ---------------------------------------------------------------------------
// DECODER

DECODER::DECODER(const AV_CHUNK_SOURCE& source) : m_PendingChunk(nullptr), m_Source(source), m_codec(nullptr) {}

DECODER::~DECODER() { ReleaseCodec(); }

void DECODER::operator delete(void* block) { vidra_sys.Free(block); }

uint32_t DECODER::SetCodec(CODEC* codec, AV_CHUNK* first) {
    m_codec = codec;
    // Stored before Start runs, so the chunk is already pending if Start asks the decoder for it.
    m_PendingChunk = first;
    if (codec == nullptr) return 0;
    return codec->Start(this, first);
}

void DECODER::ReleaseCodec() {
    // The virtual destructor also destroys the codec's frame pool, so no frame obtained from this
    // decoder may be used afterwards.
    delete m_codec;
    m_codec = nullptr;
}

FRAME* DECODER::GetFrame(int32_t wantedFrame) {
    // Asks only while nothing is pending. If the chunk that arrives leads to no codec, it stays
    // pending and later calls return null without fetching more.
    if (m_codec == nullptr && m_PendingChunk == nullptr && m_Source.GetChunk != nullptr)
        m_Source.GetChunk(this, m_Source.Context, &m_PendingChunk);
    if (m_codec == nullptr) return nullptr;
    return m_codec->GetFrame(wantedFrame);
}

uint32_t DECODER::GetFrameNumber() {
    return m_codec != nullptr ? static_cast<uint32_t>(m_codec->GetFrameNumber()) : 0;
}

double DECODER::GetFrameRate() { return m_codec != nullptr ? m_codec->GetFrameRate() : 0.0; }

AV_CHUNK* DECODER::GetChunk() {
    if (m_PendingChunk != nullptr) {
        AV_CHUNK* chunk = m_PendingChunk;
        // Cleared as it is handed over, so the chunk is delivered once and its receiver becomes
        // responsible for releasing it.
        m_PendingChunk = nullptr;
        return chunk;
    }
    AV_CHUNK* chunk = nullptr;
    if (m_Source.GetChunk != nullptr) m_Source.GetChunk(this, m_Source.Context, &chunk);
    return chunk;
}

void DECODER::ReleaseChunk(AV_CHUNK* chunk) {
    if (m_Source.ReleaseChunk != nullptr) m_Source.ReleaseChunk(this, m_Source.Context, chunk);
}

void DECODER::ReleaseFrame(FRAME* frame) {
    if (!VIDRA_CHECK(m_codec != NULL, "Null codec")) return;
    m_codec->ReleaseFrame(frame);
}

}  // namespace Vidra
