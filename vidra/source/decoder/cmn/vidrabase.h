#pragma once

// The codec side of the video library: the chunk record through which a
// codec receives a movie chunk, the byte-order readers shared with the chunk
// stream, the reference-counted picture (FRAME), the codec interface (CODEC)
// with the frame pool both codecs build on, and the DECODER that owns one codec and fetches its chunks, one chunk
// ahead, from the player's chunk source.
//
// One thread (the one that plays the movie) calls everything here.

#include <cstdint>

namespace Trellis {
class ShapeElement;
}

namespace Vidra {

// The first n bytes (1 to 4) as an unsigned number; any other n gives 0.
uint32_t ReadBigEndian(const uint8_t* bytes, int32_t n);
uint32_t ReadLittleEndian(const uint8_t* bytes, int32_t n);

// Every chunk starts with its tag and its size, which counts these bytes.
constexpr uint32_t kChunkHeaderSize = 8;

// A video chunk held in the streamer's buffer. The payload is the m_Size - 8
// bytes from m_pData + 8.
struct AV_CHUNK {
    void* m_pStreamChunk;    // the streamer's chunk, its release handle
    const uint8_t* m_pData;  // the chunk's first byte, its tag
    uint32_t m_Size;         // the whole chunk, header included
};

// Tags as four characters in file order, read big-endian.
constexpr uint32_t MakeTag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}
constexpr uint32_t kTagVP6Header = MakeTag('M', 'V', 'h', 'd');
constexpr uint32_t kTagVP6Key = MakeTag('M', 'V', '0', 'K');
constexpr uint32_t kTagVP6Inter = MakeTag('M', 'V', '0', 'F');
// Tested in this order.
constexpr uint32_t kZAVTags[3] = {MakeTag('Z', 'A', 'V', 'm'), MakeTag('Z', 'A', 'V', 'e'), MakeTag('Z', 'A', 'V', 'k')};

bool IsVP6HeaderTag(uint32_t tag);
bool IsVP6FrameTag(uint32_t tag);
bool IsZAVTag(uint32_t tag);
// The tag of a chunk (its first four bytes, big-endian).
uint32_t ChunkTag(const AV_CHUNK* chunk);

enum : uint32_t {
    FRAME_ZAV = 1,
    FRAME_VP6 = 3,
};

class FRAME;

struct FRAME_LINK {
    FRAME_LINK* m_pNext;
    FRAME_LINK* m_pPrev;
};

// Where the planes of a frame's picture are: the first visible sample of
// each plane, its row stride and the visible size. Converters read these
// rather than rebuild them from the picture size, which is only right for
// widths that are a multiple of 16 and unscaled pictures.
struct FRAME_PLANES {
    const uint8_t* m_pY;
    const uint8_t* m_pU;
    const uint8_t* m_pV;
    int32_t m_YStride;
    int32_t m_UVStride;
    int32_t m_YWidth;
    int32_t m_YHeight;
    int32_t m_UVWidth;
    int32_t m_UVHeight;
};

// One picture of a codec's pool. m_pShape's texture element describes the
// picture; m_Planes says where its samples are (all null until decoded).
class FRAME {
public:
    uint32_t GetFrameType() const { return m_FrameType; }
    Trellis::ShapeElement* GetShape() const { return m_pShape; }
    const FRAME_PLANES& GetPlanes() const { return m_Planes; }

    uint32_t m_FrameType;
    Trellis::ShapeElement* m_pShape;
    FRAME_LINK m_Link;
    int32_t m_ReferenceCount;
    FRAME_PLANES m_Planes;
};

// A circular list of frames through their links, with its own head.
class FRAME_LIST {
public:
    FRAME_LIST() { m_Head.m_pNext = m_Head.m_pPrev = &m_Head; }
    FRAME_LIST(const FRAME_LIST&) = delete;
    FRAME_LIST& operator=(const FRAME_LIST&) = delete;

    bool IsEmpty() const { return m_Head.m_pNext == &m_Head; }
    FRAME* First() const { return IsEmpty() ? nullptr : FrameOf(m_Head.m_pNext); }
    void PushFront(FRAME* frame) { Insert(&frame->m_Link, &m_Head, m_Head.m_pNext); }
    void PushBack(FRAME* frame) { Insert(&frame->m_Link, m_Head.m_pPrev, &m_Head); }
    // Takes the frame out of whichever list holds it.
    static void Unlink(FRAME* frame);
    bool Contains(const FRAME* frame) const;

private:
    static FRAME* FrameOf(FRAME_LINK* link);
    static void Insert(FRAME_LINK* link, FRAME_LINK* before, FRAME_LINK* after);
    FRAME_LINK m_Head;
};

class DECODER;

// A codec: given its decoder and the chunk that chose it, it takes its
// chunks through the decoder and hands out frames that the caller gives back
// with ReleaseFrame. Objects are built in blocks of vidra_sys.
class CODEC {
public:
    virtual ~CODEC();
    // 2 when the codec accepts the first chunk (which stays pending in the
    // decoder and is read again by the first GetFrame).
    virtual uint32_t Start(DECODER* decoder, AV_CHUNK* first) = 0;
    // The next picture to show, null at the end of the stream.
    virtual FRAME* GetFrame(int32_t wantedFrame) = 0;
    virtual int32_t GetFrameNumber() = 0;
    virtual float GetFrameRate() = 0;
    virtual void ReleaseFrame(FRAME* frame) = 0;

    static void operator delete(void* block);
};

// A zeroed frame of `type` in a block of vidra_sys of `bytes` (the codec's
// frame record, at least a FRAME) tagged `tag`, with a planar texture shape
// of width x height that holds its own pixels unless `noPixelData`; null
// when the block could not be had (the shape alone may be null).
FRAME* CreatePlanarFrame(const char* tag, uint32_t bytes, uint32_t type, uint32_t width, uint32_t height,
                         bool noPixelData);

// What both codecs keep alike: the frame pool (a free and a used list of
// reference-counted frames), the chunks taken through the decoder and their
// count, which is the frame number.
class FRAME_POOL_CODEC : public CODEC {
public:
    // Deletes every frame of both lists.
    ~FRAME_POOL_CODEC() override;

    int32_t GetFrameNumber() override { return m_ChunkCount; }
    // Drops one reference; a frame with none left goes back to the free list.
    void ReleaseFrame(FRAME* frame) override;

    int32_t m_ChunkCount = 0;
    FRAME_LIST m_UsedFrames;
    FRAME_LIST m_FreeFrames;
    DECODER* m_pDecoder = nullptr;

protected:
    // The decoder's next chunk (null at the end or without a decoder); every
    // call counts one chunk.
    AV_CHUNK* TakeChunk();
    void ReturnChunk(AV_CHUNK* chunk);
    // A free frame moved to the used list with `references`, or null with
    // `message` reported when none is free.
    FRAME* TakeFree(int32_t references, const char* message);
};

typedef uint32_t (*AV_GETCHUNK)(DECODER* decoder, void* context, AV_CHUNK** out);
typedef void (*AV_RELEASECHUNK)(DECODER* decoder, void* context, AV_CHUNK* chunk);

// Where a decoder's chunks come from; a codec builds ExtraFrames + 1 frames.
struct AV_CHUNK_SOURCE {
    void* Context;
    AV_GETCHUNK GetChunk;
    AV_RELEASECHUNK ReleaseChunk;
    uint32_t ExtraFrames;
};
constexpr uint32_t kDefaultExtraFrames = 2;

class DECODER {
public:
    explicit DECODER(const AV_CHUNK_SOURCE& source);
    // Releases the codec.
    virtual ~DECODER();
    static void operator delete(void* block);

    // Stores the codec and its first chunk and answers the codec's Start (2:
    // accepted); a null codec answers 0.
    uint32_t SetCodec(CODEC* codec, AV_CHUNK* first);
    void ReleaseCodec();
    bool HasCodec() const { return m_codec != nullptr; }
    // Without a codec or a pending chunk, asks the source for a chunk first
    // (which is where the codec is chosen); null while there is no codec.
    FRAME* GetFrame(int32_t wantedFrame);
    uint32_t GetFrameNumber();
    double GetFrameRate();

    // For codecs: the pending chunk if any, else the source's next one (null
    // at the end of the stream).
    AV_CHUNK* GetChunk();
    void ReleaseChunk(AV_CHUNK* chunk);
    void ReleaseFrame(FRAME* frame);

    const AV_CHUNK_SOURCE& GetSource() const { return m_Source; }

    AV_CHUNK* m_PendingChunk;
    AV_CHUNK_SOURCE m_Source;
    CODEC* m_codec;
};

}  // namespace Vidra
