/*
 * Turns a movie's chunks into pictures through the VP6 library and lends that library its memory.
 * The constructor installs the process-wide allocator and starts the library; the first successful
 * GetFrame reads the header chunk, fills the frame pool and starts the decoder instance, and later
 * calls go straight to picture chunks. GetFrame settles which chunk is due, DecodeChunk pairs it
 * with a pool frame, and coded bytes enter the library through DecodePayload. Start and ReadHeader
 * both rely on CheckVP6Header, so they refuse the same headers. Every chunk taken is given back
 * before GetFrame returns.
 */
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"

#include <cstring>

#include "trellis/shape/shape.h"
#include "videodecoder/vp6decoder.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

// The texture element is pointed at the decoder's buffer for every picture.
FRAME* CreateVP6Frame(uint32_t width, uint32_t height) {
    return CreatePlanarFrame("Vidra::VP6_FRAME", static_cast<uint32_t>(sizeof(FRAME)), FRAME_VP6, width, height, true);
}

// A chunk shorter than its own header counts as empty; a plain unsigned subtraction would wrap to
// nearly 4 GB.
uint32_t PayloadSize(const AV_CHUNK* chunk) {
    return chunk->m_Size >= kChunkHeaderSize ? chunk->m_Size - kChunkHeaderSize : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// MyAllocator

MyAllocator g_vp6Allocator;

MyAllocator::MyAllocator() : m_RefCount(1), m_PeakBytes(0), m_CurrentBytes(0), m_AllocCount(0) {}

MyAllocator::~MyAllocator() = default;

void* MyAllocator::Alloc(uint32_t size, Zu::Allocator::AllocParam* /*params*/) {
    // Without this test the sum below would wrap and a huge request would get a tiny block:
    // 0xFFFFFFF8 + 16 is 8 in 32 bits.
    if (size > UINT32_MAX - kMyAllocatorHeader) return nullptr;
    // The address after the header is the aligned one.
    auto* block = static_cast<uint8_t*>(
        vidra_sys.Alloc("MyAllocator::Alloc", size + kMyAllocatorHeader, 0, kMyAllocatorHeader, kVidraAllocFlags));
    if (block == nullptr) return nullptr;
    // Only blocks handed out count, so the figures stay what is held.
    m_CurrentBytes += static_cast<int32_t>(size);
    // The peak never falls: Free lowers the current figure and leaves this one and m_AllocCount
    // alone.
    if (m_CurrentBytes > m_PeakBytes) m_PeakBytes = m_CurrentBytes;
    m_AllocCount += 1;
    std::memcpy(block, &size, sizeof size);
    return block + kMyAllocatorHeader;
}

// Takes the size from the hidden word, not from the parameter, so the byte count drops by exactly
// what Alloc added. The pointer must have come from Alloc, because the heap block is assumed to
// begin 16 bytes before it.
void MyAllocator::Free(void* pointer, uint32_t /*size*/) {
    if (pointer == nullptr) return;
    uint8_t* block = static_cast<uint8_t*>(pointer) - kMyAllocatorHeader;
    uint32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    m_CurrentBytes -= static_cast<int32_t>(size);
    vidra_sys.Free(block);
}

uint32_t MyAllocator::AddRef() { return static_cast<uint32_t>(++m_RefCount); }

// The allocator is a static object: the last release leaves it in place
// rather than deleting what was never allocated.
uint32_t MyAllocator::Release() {
    // Stops at 0, so a surplus release cannot make the count negative.
    if (m_RefCount > 0) --m_RefCount;
    return static_cast<uint32_t>(m_RefCount);
}

// ---------------------------------------------------------------------------
// VP6_CODEC_INTERNAL

const char* CheckVP6Header(const AV_CHUNK* chunk) {
    if (chunk == nullptr || chunk->m_pData == nullptr) return "no header chunk";
    if (!IsVP6HeaderTag(ChunkTag(chunk))) return "the first chunk is not a header";
    // The field that ends last is the two-byte denominator at offset 28, so 30 bytes must be
    // present before the reads below.
    if (chunk->m_Size < kMVhdMinSize) return "the header chunk is too short";
    const uint8_t* data = chunk->m_pData;
    const uint32_t width = ReadLittleEndian(data + kMVhdWidthOffset, 2);
    const uint32_t height = ReadLittleEndian(data + kMVhdHeightOffset, 2);
    if (width == 0 || height == 0 || width > kVP6MaxSide || height > kVP6MaxSide) return "bad picture size";
    if (ReadLittleEndian(data + kMVhdRateNumeratorOffset, 4) == 0 ||
        ReadLittleEndian(data + kMVhdRateDenominatorOffset, 2) == 0)
        return "bad frame rate";
    return nullptr;
}

VP6_CODEC_INTERNAL::VP6_CODEC_INTERNAL()
    : m_pPB_INST(nullptr),
      m_Width(0),
      m_Height(0),
      m_FrameRate(0.0f),
      m_bFirstFrame(1) {
    // The allocator goes in before the library starts, so that memory taken during start-up
    // already comes from it and can be freed through it.
    Vp6::VP6_SetAllocator(&g_vp6Allocator);
    Vp6::VP6_InitLibrary();
}

VP6_CODEC_INTERNAL::~VP6_CODEC_INTERNAL() {
    // Undoes the start-up in reverse: the instance is stopped while the library is still running.
    const int bRet = Vp6::VP6_StopDecoder(&m_pPB_INST);
    VIDRA_ASSERT(bRet, "VP6_StopDecoder() failed");
    Vp6::VP6_ExitLibrary();
}

uint32_t VP6_CODEC_INTERNAL::Start(DECODER* decoder, AV_CHUNK* first) {
    m_ChunkCount = 0;
    m_pDecoder = decoder;
    // A header that is too short, or whose size or rate is 0, would be read
    // past its end or divide by 0: the movie is refused instead.
    if (CheckVP6Header(first) != nullptr) return 0;
    return 2;
}

void VP6_CODEC_INTERNAL::CreateFrame() {
    if (FRAME* frame = CreateVP6Frame(m_Width, m_Height)) m_FreeFrames.PushFront(frame);
}

FRAME* VP6_CODEC_INTERNAL::GetFrameFromList() {
    return TakeFree(1,
                    "VP6_CODEC_INTERNAL::GetFrameFromList() out of frames did you call CODEC::ReleaseFrame( FRAME "
                    "*Frame )\n");
}

bool VP6_CODEC_INTERNAL::ReadHeader(const AV_CHUNK* chunk) {
    if (CheckVP6Header(chunk) != nullptr) return false;
    const uint8_t* data = chunk->m_pData;
    m_Width = ReadLittleEndian(data + kMVhdWidthOffset, 2);
    m_Height = ReadLittleEndian(data + kMVhdHeightOffset, 2);
    const uint32_t numerator = ReadLittleEndian(data + kMVhdRateNumeratorOffset, 4);
    const uint32_t denominator = ReadLittleEndian(data + kMVhdRateDenominatorOffset, 2);
    // Divides in double, which holds any 32-bit numerator exactly; 30000 over 1001 gives about
    // 29.97.
    m_FrameRate = static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
    return true;
}

int32_t VP6_CODEC_INTERNAL::DecodePayload(const AV_CHUNK* chunk) {
    return Vp6::VP6_DecodeFrameToYUV(m_pPB_INST, chunk->m_pData + kChunkHeaderSize, PayloadSize(chunk), m_Width,
                                     m_Height);
}

FRAME* VP6_CODEC_INTERNAL::DecodeChunk(AV_CHUNK* chunk) {
    FRAME* frame = GetFrameFromList();
    if (!VIDRA_CHECK(m_pPB_INST != NULL, "Null VP6 instance")) return frame;
    const int32_t iRet = DecodePayload(chunk);
    VIDRA_ASSERT(iRet==0, "VP6_DecodeFrameToYUV() error");
    // After a failed decode the frame still goes to the caller, with the planes and texture it had
    // before.
    if (iRet != 0 || frame == nullptr) return frame;

    Vp6::YUV_FRAME_DESC desc{};
    Vp6::VP6_GetOutputFrame(m_pPB_INST, &desc);
    const uint8_t* pBuf = desc.frameBase;
    VIDRA_ASSERT((reinterpret_cast<uintptr_t>(pBuf) + 15) / 16 * 16 == reinterpret_cast<uintptr_t>(pBuf),
                 "Y-Buffer not 16-byte aligned");
    frame->m_Planes = {desc.yPlane,  desc.uPlane,  desc.vPlane,   desc.yStride, desc.uvStride,
                       desc.yWidth,  desc.yHeight, desc.uvWidth, desc.uvHeight};
    if (Trellis::ShapeElement* texture = Trellis::Shape::FindTextureElement(frame->m_pShape)) {
        // The buffer from its base to the last visible sample of V.
        uint32_t size = 0;
        // Example: V starting 90000 bytes after the base, with 120 rows, a stride of 200 and a
        // width of 160, gives 90000 + 119 * 200 + 160 = 113960. The last row counts by its width,
        // not its stride.
        if (pBuf != nullptr && desc.vPlane != nullptr && desc.uvHeight > 0)
            size = static_cast<uint32_t>(desc.vPlane + static_cast<intptr_t>(desc.uvHeight - 1) * desc.uvStride +
                                         desc.uvWidth - pBuf);
        Trellis::TextureElement::SetData(texture, pBuf, size);
        Trellis::TextureElement::SetWidth(texture, static_cast<uint16_t>(m_Width));
        Trellis::TextureElement::SetHeight(texture, static_cast<uint16_t>(m_Height));
    }
    return frame;
}

FRAME* VP6_CODEC_INTERNAL::GetFrame(int32_t wantedFrame) {
    AV_CHUNK* chunk = TakeChunk();
    if (m_bFirstFrame == 1) {
        AV_CHUNK* NextChunk = chunk;
        if (!VIDRA_CHECK(NextChunk != NULL, "Null chunk")) return nullptr;
        // A refused header leaves m_bFirstFrame at 1, so the next call tries the next chunk as a
        // header.
        if (!ReadHeader(chunk)) {
            VIDRA_REPORT("CheckVP6Header(NextChunk) == NULL", "This file is not a VP6 file");
            ReturnChunk(chunk);
            return nullptr;
        }
        // The pool can be filled only now, because CreateFrame needs the size that ReadHeader has
        // just stored.
        for (uint32_t i = 0; i < m_pDecoder->GetSource().ExtraFrames + 1; ++i) CreateFrame();
        m_bFirstFrame = 0;
        const int bRet = Vp6::VP6_StartDecoder(&m_pPB_INST, m_Width, m_Height);
        VIDRA_ASSERT(bRet, "VP6_StartDecoder() failed");
        if (m_pPB_INST != nullptr) Vp6::VP6_SetParameter(m_pPB_INST, 0, 0);
        ReturnChunk(chunk);
        // The header chunk holds no picture, so this call goes on to the chunk after it.
        chunk = TakeChunk();
    } else {
        const int32_t behind = wantedFrame - m_ChunkCount;
        if (behind > kVP6MaxDropBehind) {
            // Gives back the chunk in hand even if it is a key frame, then passes over chunks
            // until the next key frame, where decoding can resume without the skipped pictures. If
            // the stream ends first, chunk is null and the call returns no frame.
            do {
                ReturnChunk(chunk);
                chunk = TakeChunk();
            } while (chunk != nullptr && ChunkTag(chunk) != kTagVP6Key);
        } else if (behind >= 1 && chunk != nullptr && IsVP6FrameTag(ChunkTag(chunk))) {
            if (VIDRA_CHECK(m_pPB_INST != NULL, "VP6 libs not initialized?")) {
                // Later inter pictures build on this one, so it must go through the library
                // although its output is not fetched and no pool frame is spent on it.
                const int32_t iRet = DecodePayload(chunk);
                VIDRA_ASSERT(iRet==0, "VP6_DecodeFrameToYUV() failed");
            }
            ReturnChunk(chunk);
            chunk = TakeChunk();
        }
    }
    if (chunk == nullptr) return nullptr;
    FRAME* frame = DecodeChunk(chunk);
    ReturnChunk(chunk);
    return frame;
}

CODEC* CreateVP6Codec() { return VidraNew<VP6_CODEC_INTERNAL>("Vidra::VP6_CODEC_INTERNAL"); }

}  // namespace Vidra
