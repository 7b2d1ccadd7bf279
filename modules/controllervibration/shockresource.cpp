// The view of a loaded vibration profile.
#include "modules/controllervibration/shockresource.h"

#include "common/assert.h"
#include "common/hash.h"
#include "vandre/src/plcore/qvbytes.h"

namespace {
enum : int { kHashSkipPath = 2, kHashStopAtDot = 4 };
}

uint32_t ShockProfileHash(const char* name) { return HashStringEx(name, kHashSkipPath | kHashStopAtDot); }

ShockResource::ShockResource(const uint8_t* block, uint32_t)
    : m_pBlock(block),
      m_nameHash(LoadLE32(block)),
      m_version(static_cast<int16_t>(LoadLE16(block + 4))),
      m_iCommandCount(static_cast<int16_t>(LoadLE16(block + 6))),
      m_pShockCommands(block + kHeaderSize) {}

ShockCommand ShockResource::GetCommand(int32_t index) const {
    // Spaced as the report's text.
    ZU_ASSERT_MSG(index>=0 && index<m_iCommandCount, "Error: ShockCommand index out of range!");
    if (index < 0 || index >= m_iCommandCount) return ShockCommand{};
    const uint8_t* at = m_pShockCommands + index * kCommandSize;
    return ShockCommand{LoadLE16(at), static_cast<int8_t>(at[2]), at[3]};
}

const char* ShockResource::Check(const uint8_t* block, uint32_t size) {
    if (size < kHeaderSize) return "the header is cut short";
    const int16_t count = static_cast<int16_t>(LoadLE16(block + 6));
    if (count < 1) return "the command count is below 1";
    if (uint64_t{kHeaderSize} + uint64_t{kCommandSize} * static_cast<uint32_t>(count) > size)
        return "the command count runs past the end of the data";
    for (int32_t i = 0; i < count; ++i) {
        const int8_t slot = static_cast<int8_t>(block[kHeaderSize + i * kCommandSize + 2]);
        if (slot < 0 || slot >= static_cast<int8_t>(kSlotCount)) return "a command's motor slot is not 0 to 2";
    }
    return nullptr;
}
