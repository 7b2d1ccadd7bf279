// Bit masks of event matches.
#include "framework/modules/controllermanager/bitmask.h"

#include <cstring>
#include <new>

#include "common/assert.h"

namespace {

// Stores the bits in a byte array and guards each access to it. Operations on a single bit go
// through one split of the index into byte and bit, which also does the range check; whole-mask
// operations work on the byte count. A size of 0 stands for "no storage", so the size and the
// pointer must change together: every path that leaves no bytes also leaves the size 0.
constexpr const char* kNullMask = "Bitmask - The bitmask is NULL!";
constexpr const char* kBadIndex = "Bitmask::GetIndices() -- bitIdx is INVALID";

}  // namespace

// The members start out empty, so a refused size leaves a valid empty mask for the destructor.
Bitmask::Bitmask(uint32_t size) : m_pSets(nullptr), m_Size(0), m_NumSets(0) {
    ZU_CHECK_MSG(size < 65536, , "Bitmask: Error - Requested bitmask size: %d is beyond the current limit.",
                 static_cast<int>(size));
    Build(size);
}

Bitmask::~Bitmask() { delete[] m_pSets; }

void Bitmask::Build(uint32_t size) {
    m_Size = size;
    m_pSets = nullptr;
    m_NumSets = 0;
    if (size == 0) return;
    // Rounds up to whole bytes: 10 bits need 1 + 1 = 2 bytes, 16 bits need 2. The largest accepted
    // size, 65535, needs 8192.
    const uint32_t sets = size / INDIVIDUAL_MASK_SIZE + (size % INDIVIDUAL_MASK_SIZE != 0 ? 1 : 0);
    m_pSets = new (std::nothrow) uint8_t[sets];
    if (m_pSets == nullptr) {
        m_Size = 0;
        return;
    }
    m_NumSets = static_cast<uint16_t>(sets);
    // Runs last because ClearAll refuses a mask of size 0 and clears as many bytes as m_NumSets
    // says.
    ClearAll();
}

// The old bits are given up before the size is checked, so a refused size leaves an empty mask,
// not the former one.
void Bitmask::Resize(uint32_t size) {
    delete[] m_pSets;
    m_pSets = nullptr;
    m_Size = 0;
    m_NumSets = 0;
    // The byte count must fit its 16-bit field, or the bits would outrun the bytes.
    ZU_CHECK_MSG(size < 65536, , "Bitmask: Error - Requested bitmask size: %d is beyond the current limit.",
                 static_cast<int>(size));
    Build(size);
}

// Bit 13 gives byte 13 / 8 = 1 and bit 13 % 8 = 5. The outputs are written only after every check
// has passed.
bool Bitmask::Split(int bitIdx, uint16_t* setNo, uint8_t* setIdx) const {
    ZU_CHECK_MSG(m_Size > 0, false, "%s", kNullMask);
    ZU_CHECK_MSG(setNo != 0, false, "Bitmask::GetIndices() -- setNo is NULL");
    ZU_CHECK_MSG(setIdx != 0, false, "Bitmask::GetIndices() -- setIdx is NULL");
    ZU_CHECK_MSG(bitIdx >= 0, false, "%s", kBadIndex);
    ZU_CHECK_MSG(bitIdx < static_cast<QvInt32>(m_Size), false, "%s", kBadIndex);
    *setNo = static_cast<uint16_t>(bitIdx / static_cast<int>(INDIVIDUAL_MASK_SIZE));
    *setIdx = static_cast<uint8_t>(bitIdx % static_cast<int>(INDIVIDUAL_MASK_SIZE));
    return true;
}

void Bitmask::GetIndices(int bitIdx, uint16_t* setNo, uint8_t* setIdx) const { Split(bitIdx, setNo, setIdx); }

uint8_t Bitmask::GetMask(uint8_t setIdx) const {
    ZU_CHECK_MSG(m_Size > 0, 0, "%s", kNullMask);
    ZU_CHECK_MSG(setIdx < INDIVIDUAL_MASK_SIZE, 0, "Bitmask::GetMask() -- setIdx is greater than 8 bits");
    return static_cast<uint8_t>(1u << setIdx);
}

bool Bitmask::IsSet(int bitIdx) const {
    ZU_CHECK_MSG(m_Size > 0, false, "%s", kNullMask);
    uint16_t setNo = 0;
    uint8_t setIdx = 0;
    if (!Split(bitIdx, &setNo, &setIdx)) return false;
    return (m_pSets[setNo] & GetMask(setIdx)) != 0;
}

void Bitmask::SetBit(int bitIdx) {
    ZU_CHECK_MSG(m_Size > 0, , "%s", kNullMask);
    uint16_t setNo = 0;
    uint8_t setIdx = 0;
    if (!Split(bitIdx, &setNo, &setIdx)) return;
    m_pSets[setNo] = static_cast<uint8_t>(m_pSets[setNo] | GetMask(setIdx));
}

void Bitmask::ClearBit(int bitIdx) {
    ZU_CHECK_MSG(m_Size > 0, , "%s", kNullMask);
    uint16_t setNo = 0;
    uint8_t setIdx = 0;
    if (!Split(bitIdx, &setNo, &setIdx)) return;
    // The complement is computed as an int, so the result is cut back to a byte; bit 5 clears with
    // 0xDF.
    m_pSets[setNo] = static_cast<uint8_t>(m_pSets[setNo] & ~GetMask(setIdx));
}

void Bitmask::Set(const Bitmask* bitmask) {
    ZU_CHECK_MSG(m_Size > 0, , "%s", kNullMask);
    ZU_CHECK(bitmask, );
    ZU_CHECK_MSG(m_Size == bitmask->GetSize(), ,
                 "Bitmask::Set() - ERROR: Can not copy bitmask values.  The Bitmasks are different sizes!");
    // Equal sizes mean equal byte counts, since both come from the same rounding in Build.
    std::memcpy(m_pSets, bitmask->m_pSets, m_NumSets);
}

void Bitmask::SetAll() {
    ZU_CHECK_MSG(m_Size > 0, , "%s", kNullMask);
    std::memset(m_pSets, 0xFF, m_NumSets);
}

void Bitmask::ClearAll() {
    ZU_CHECK_MSG(m_Size > 0, , "%s", kNullMask);
    std::memset(m_pSets, 0, m_NumSets);
}
