#pragma once

// The MT block decoder: turns an MT bit stream into float samples for the MT
// unpack filters, one decoder per voice. Created and deleted through the
// codec memory hooks. The block synthesis is not in yet: a decoder delivers
// silence for the frames of each input.
//
// Inside the library lock. A test may install a factory that builds a
// scripted decoder in place of this one.

#include <cstdint>

class CMTBLKDecf {
public:
    static CMTBLKDecf* Create();
    // Frees the decoder (through the hooks for this class).
    virtual void Delete();

    // 0, or -1 when data is null or the previous input still has frames.
    virtual int32_t SetInput(const uint8_t* data, int32_t bytes, int32_t frames);
    // Frames written at the cursor (0 when no input is left).
    virtual int32_t Decode(float* cursor, int32_t frames);
    virtual void GetPos(uint32_t* bitbuf, int32_t* blockleft, int32_t* headerflag);
    virtual void SetPos(uint32_t bitbuf, int32_t blockleft, int32_t headerflag);
    // 1: marker bytes between blocks (the default); 0: a plain bit stream.
    virtual void SetMarkerMode(int32_t mode);

    typedef CMTBLKDecf* (*Factory)();
    static void SetFactory(Factory factory);

protected:
    CMTBLKDecf() = default;
    virtual ~CMTBLKDecf() = default;

    const uint8_t* m_readpos = nullptr;
    uint32_t m_bitbuf = 0;
    int32_t m_blockleft = 0;
    int32_t m_remaining = 0;
    int32_t m_bytes = 0;
    int32_t m_headerflag = 0;
    int32_t m_markermode = 1;
};
