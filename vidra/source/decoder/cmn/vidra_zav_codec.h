#pragma once

// The ZAV codec: one chunk per picture, "ZAVk" (intra), "ZAVm" (predicted,
// becomes the reference) or "ZAVe" (predicted, never a reference), 16 x 16
// macroblocks of six 8 x 8 blocks, each either a full-pixel copy of the
// reference plus one value or a block of run/level-coded coefficients through
// the inverse transform. Pictures are planar 4:2:0 without borders, in frames
// that own their pixels: Y, then U at width * height, V at 5/4 of it.
//
// Catching up: one or two frames behind, "ZAVe" chunks are dropped undecoded;
// further behind, chunks are skipped up to the next "ZAVk".
//
// The code tables are process-wide and built once; one thread decodes.

#include <cstdint>

#include "vidra/source/decoder/cmn/vidrabase.h"

namespace Vidra {

// Chunk fields (byte offsets from the chunk's tag).
constexpr uint32_t kZAVDurationOffset = 12;
constexpr uint32_t kZAVWidthOffset = 16;
constexpr uint32_t kZAVHeightOffset = 18;
constexpr uint32_t kZAVScaleOffset = 21;
constexpr uint32_t kZAVDataOffset = 24;
// Frame durations count 1/65535 ms.
constexpr double kZAVDurationUnitsPerMs = 65535.0;
// The fewest coded bits an intra macroblock takes: six blocks of a DC byte
// and an end of block. A first chunk shorter than its picture needs is
// refused before any frame is allocated for that picture.
constexpr uint32_t kZAVMinIntraMacroblockBits = 6 * (8 + 2);

constexpr uint32_t kTagZAVIntra = MakeTag('Z', 'A', 'V', 'k');
constexpr uint32_t kTagZAVPredicted = MakeTag('Z', 'A', 'V', 'm');
constexpr uint32_t kTagZAVDroppable = MakeTag('Z', 'A', 'V', 'e');

class ZAV_FRAME : public FRAME {};

// The pool deletes every frame (the reference is among them).
class ZAV_CODEC_INTERNAL : public FRAME_POOL_CODEC {
public:
    ZAV_CODEC_INTERNAL();

    uint32_t Start(DECODER* decoder, AV_CHUNK* first) override;
    FRAME* GetFrame(int32_t wantedFrame) override;
    float GetFrameRate() override { return m_FrameRate; }

    void CreateFrame();
    // A free frame moved to the used list with 2 references (the caller's
    // and the reference's), or null (reported) when none is free.
    FRAME* CreateIorP();
    // The same with 1 reference.
    FRAME* CreateB();
    // The chunk's picture, or null (reported) when it cannot be decoded.
    FRAME* DecodeChunk(const AV_CHUNK* chunk);

    float m_FrameRate;
    uint32_t m_FrameDuration;
    uint32_t m_bFirstFrame;
    uint32_t m_Width;
    uint32_t m_Height;
    FRAME* m_pReference;

private:
    // Reads the picture size and duration of the first chunk and creates the
    // frames; false (reported) when the chunk is refused.
    bool ReadFirstChunk(const AV_CHUNK* chunk);
    void DropReference();
};

// A ZAV codec in a block of vidra_sys, or null.
CODEC* CreateZAVCodec();

// Why a first chunk's header is refused, or null when it is usable.
const char* CheckZAVHeader(const AV_CHUNK* chunk);

// The picture decoder, for the codec, its tests and the benchmark.
namespace Zav {

// A plane: its first sample, row stride and size.
struct Plane {
    uint8_t* data;
    int32_t stride;
    int32_t width;
    int32_t height;
};
struct Picture {
    Plane y, u, v;
};

// Bits of 16-bit little-endian words, most significant first; past the end
// of the coded bytes it reads zeros.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t size);
    uint32_t Peek(uint32_t n) const { return m_Window >> (32 - n); }
    void Skip(uint32_t n);

private:
    uint32_t NextWord();
    uint32_t m_Window;
    int32_t m_BitsLeft;
    const uint8_t* m_pNext;
    const uint8_t* m_pEnd;
};

int32_t FixMul(int32_t a, int32_t b);
int32_t ReadMotionCode(BitReader& bits);

// A coefficient code as read: its run and signed level (an escape already
// resolved), or a run of kCodeEndOfBlock for the end of the block.
struct Code {
    int32_t level;
    int32_t run;
};
constexpr int32_t kCodeEndOfBlock = -1;
// Reads one coefficient code. A bit pattern that is no code (as the zeros
// past the end of the data) ends the block too.
Code ReadCode(BitReader& bits);

// The 512-entry clamp table.
const uint8_t* ClampTable();
// The dequantisation factors of a picture of this quantiser scale.
void BuildDequant(int32_t scale, int32_t dequant[64]);

// Reads one block's coefficients into coeff (storage order); true when
// only the DC was coded.
bool ReadBlock(BitReader& bits, const int32_t dequant[64], int32_t coeff[64]);
// The two-pass inverse transform of coeff into an 8 x 8 block of 16.16
// values, out[row * stride + column].
void InverseTransform(const int32_t coeff[64], int32_t* out, int32_t stride);

// Decodes a coded picture into `out`; `reference` (or null for an intra
// picture) is the prediction source, of the same size.
void DecodePicture(const uint8_t* data, uint32_t size, int32_t scale, bool inter, const Picture* reference,
                   const Picture& out);

}  // namespace Zav

}  // namespace Vidra
