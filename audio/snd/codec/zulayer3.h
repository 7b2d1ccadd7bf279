#pragma once

// The ZuLayer3 decoder: turns a stream of self-contained layer III granule
// records (a prefix byte, a one-byte record header, the side information
// and main data of one granule, padded to a byte) and raw-sample patches
// (0xEE, big-endian start-from-end a and frame count b, then b frames of
// big-endian 16-bit samples) into planar float samples for the ZuLayer3
// unpack filters. Created and deleted through the codec memory hooks
// ("CZuLayer3DecF"). After every Reset the first 1,105 decoded frames are
// dropped (the start delay of the decoding).
//
// Reads stay inside the byte count given with each input: a record that
// runs past it decodes as silence, with one report per input; a patch that
// does not fit the record or the input is skipped with a report. Decode
// zero-fills nothing of its own: it answers the frames it wrote.
//
// Inside the library lock. A test may install a factory that builds a
// scripted decoder in place of this one.

#include <cstdint>

#include "audio/snd/codec/mpegl3.h"

namespace Snd {

inline constexpr uint8_t ZUL3_PATCHMARK = 0xEE;
inline constexpr int32_t ZUL3_SKIPFRAMES = 1105;
inline constexpr int32_t ZUL3_MINBYTES = 10;

class CZuLayer3 : public CMpegLayer3Base {
public:
    // Null when the hooks give no memory.
    static CZuLayer3* Create();
    // Frees the decoder and its buffers (through the hooks).
    virtual void Delete();

    // Forgets the input and the frames available; the next record opens
    // the stream again (and its first 1,105 frames are skipped).
    virtual void Reset();
    // 0; -1 while the previous input still has bytes (no frame limit) or
    // frames (frames >= 0) left; -2 when bytes is below 10 or data is null.
    // frames < 0: no frame limit. Frames still available are dropped. bytes
    // is what may be read at data.
    virtual int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames);
    // Frames written to outputs[0] (and outputs[1] for a two-channel
    // stream; a one-channel stream leaves outputs[1] untouched).
    virtual int32_t Decode(float* const outputs[2], int32_t frames);

    // Channels of the stream opened (0 before the first record).
    int32_t Channels() const { return m_channels; }

    typedef CZuLayer3* (*Factory)();
    static void SetFactory(Factory factory);

    int32_t ParseHeader(uint32_t header) override;
    int32_t Open(const uint8_t* data) override;
    // Decodes the record at the reader into the decoded frame.
    virtual void DecodeRecord();

protected:
    CZuLayer3() = default;
    ~CZuLayer3() override;

    void Patch();
    void Short(const char* what);

    float* m_decoded = nullptr;
    const uint8_t* m_input = nullptr;
    int32_t m_bytesLeft = 0;
    int32_t m_frameLimit = 0;
    int32_t m_available = 0;
    int32_t m_readPos = 0;
    int32_t m_skip = 0;
    uint8_t m_first = 1;
    uint8_t m_decodedChannels = 0;
    int32_t m_bytes = 0;
    bool m_shortReported = false;
    bool m_patchReported = false;
};

}  // namespace Snd
