// Checking and reading the stream-set table of contents.
#include "modules/streaming/streamsettoc.h"

#include "common/byteorder.h"

namespace {

// Checks a stream-set TOC image once and then looks names up in it by GUID. Open tests the header,
// the entries and the string area and only then fills in the view; the getters compute offsets
// from those fields without testing the image again. The view holds a pointer, so the caller keeps
// the bytes alive and unchanged while it is used.
uint32_t Word(const uint8_t* bytes, uint64_t at) { return LoadLE32(bytes + at); }

}  // namespace

bool StreamSetTocView::Open(const uint8_t* bytes, uint32_t size, std::string* error) {
    *this = StreamSetTocView();
    auto fail = [error](const std::string& what) {
        if (error != nullptr) *error = what;
        return false;
    };
    if (bytes == nullptr || size < HEADER_SIZE) return fail("shorter than its 8-byte header");
    const uint32_t count = Word(bytes, 0);
    const uint32_t entryOffset = Word(bytes, 4);
    if (entryOffset != HEADER_SIZE)
        return fail("entry offset is " + std::to_string(entryOffset) + ", not " + std::to_string(HEADER_SIZE));
    // Computed in 64 bits, because a damaged count times 20 can exceed 32 bits and wrap to a small
    // value that would pass the test below. With 2 entries the string area starts at 8 + 40 = 48.
    const uint64_t stringArea = uint64_t{HEADER_SIZE} + uint64_t{ENTRY_SIZE} * count;
    if (stringArea > size)
        return fail(std::to_string(count) + " entries run past the end of its " + std::to_string(size) + " bytes");
    // A name is terminated when a NUL lies at or after its start, so the
    // last NUL of the string area decides every entry in one pass.
    uint64_t lastNul = 0;
    bool anyNul = false;
    for (uint64_t at = size; at > stringArea; --at) {
        if (bytes[at - 1] == 0) {
            lastNul = at - 1;
            anyNul = true;
            break;
        }
    }
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t nameOffset = Word(bytes, HEADER_SIZE + uint64_t{ENTRY_SIZE} * index + ENTRY_NAME_OFFSET);
        const uint64_t at = stringArea + nameOffset;
        if (at >= size)
            return fail("name offset " + std::to_string(nameOffset) + " of entry " + std::to_string(index) +
                        " leaves the string area");
        if (!anyNul || at > lastNul)
            return fail("name of entry " + std::to_string(index) + " has no terminating NUL");
    }
    // Set only after every check has passed, so a refused image leaves the empty view made by the
    // reset at the top, in which every lookup fails.
    m_pBytes = bytes;
    m_numStreams = count;
    m_stringArea = static_cast<uint32_t>(stringArea);
    return true;
}

Guid StreamSetTocView::GetGuid(uint32_t index) const {
    if (index >= m_numStreams) return BAD_GUID;
    const uint64_t at = HEADER_SIZE + uint64_t{ENTRY_SIZE} * index;
    return Guid(Word(m_pBytes, at), Word(m_pBytes, at + 4), Word(m_pBytes, at + 8), Word(m_pBytes, at + 12));
}

const char* StreamSetTocView::GetName(uint32_t index) const {
    if (index >= m_numStreams) return nullptr;
    const uint32_t nameOffset = Word(m_pBytes, HEADER_SIZE + uint64_t{ENTRY_SIZE} * index + ENTRY_NAME_OFFSET);
    return reinterpret_cast<const char*>(m_pBytes + m_stringArea + nameOffset);
}

const char* StreamSetTocView::FindName(const Guid& guid) const {
    for (uint32_t index = 0; index < m_numStreams; ++index)
        if (GetGuid(index) == guid) return GetName(index);
    return nullptr;
}
