#pragma once

// A fixed-size set of bits, one per event description of a controller
// configuration: the controller manager keeps the events matched this frame
// and last frame in two per port. Bit i lives in byte i / 8 at bit i % 8 from
// the least significant; the bits above the size in the last byte are
// padding (SetAll sets them, nothing reads them). The mask owns its bytes.
//
// Every misuse is an assertion after which nothing outside the storage is
// touched: a size of 65536 or more gives an empty mask, a bit operation on an
// empty mask or with an index outside the size reads false and changes
// nothing, and copying from a mask of another size changes nothing. Main
// thread only.

#include <cstdint>

// The engine's name for a signed 32-bit word, as the index checks spell it.
using QvInt32 = int32_t;

class Bitmask {
public:
    enum : uint32_t { INDIVIDUAL_MASK_SIZE = 8, cMaxBitmaskSize = 65536 };

    explicit Bitmask(uint32_t size);
    ~Bitmask();
    Bitmask(const Bitmask&) = delete;
    Bitmask& operator=(const Bitmask&) = delete;

    uint32_t GetSize() const { return m_Size; }
    const uint8_t* GetSets() const { return m_pSets; }
    uint16_t GetNumSets() const { return m_NumSets; }

    // The byte and the bit within it of a bit index.
    void GetIndices(int bitIdx, uint16_t* setNo, uint8_t* setIdx) const;
    // The one-bit mask 1 << setIdx.
    uint8_t GetMask(uint8_t setIdx) const;
    bool IsSet(int bitIdx) const;
    void SetBit(int bitIdx);
    void ClearBit(int bitIdx);
    // Copies every byte of a mask of the same size.
    void Set(const Bitmask* bitmask);
    void SetAll();
    void ClearAll();
    // New storage for the size, every bit 0.
    void Resize(uint32_t size);

private:
    // Builds the storage for an accepted size; an empty mask when the bytes
    // cannot be had.
    void Build(uint32_t size);
    // GetIndices' checks and split; false (reported) when the index is not usable.
    bool Split(int bitIdx, uint16_t* setNo, uint8_t* setIdx) const;

    uint8_t* m_pSets;
    uint32_t m_Size;
    uint16_t m_NumSets;
};
