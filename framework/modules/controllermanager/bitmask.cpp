// Bit masks of event matches.
#include "framework/modules/controllermanager/bitmask.h"

#include <algorithm>

#include "common/assert.h"

Bitmask::Bitmask(uint32_t bitCount) : m_bitCount(0) {
    ZU_CHECK_MSG(bitCount <= kMaxBits, , "Bitmask: Error - Requested bitmask size: %d is beyond the current limit.",
                 static_cast<int>(bitCount));
    m_bitCount = bitCount;
    m_bytes.assign((bitCount + 7) / 8, 0);
}

void Bitmask::Set(const Bitmask& other) {
    ZU_CHECK_MSG(other.m_bitCount == m_bitCount, ,
                 "Bitmask::Set() - ERROR: Can not copy bitmask values.  The Bitmasks are different sizes!");
    m_bytes = other.m_bytes;
}

void Bitmask::ClearAll() { std::fill(m_bytes.begin(), m_bytes.end(), 0); }
