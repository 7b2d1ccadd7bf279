// Attribute packets: validation, accessors, iterators, copy, update and the
// chunk writers.

#include "framework/core/attributehandler/attributepacket.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvmatrix.h"

namespace {

// The helpers below read chunk headers with no bounds checks, so callers pass a pointer that
// ValidateAttributePacket has accepted or a chunk writer has produced. The size word counts the
// whole chunk, header included.
uint32_t ChunkSize(const uint8_t* pChunk) { return LoadLE32(pChunk); }
uint32_t ChunkType(const uint8_t* pChunk) { return LoadLE32(pChunk + 4); }
// A zero size word is the only end marker. The end chunk is just those 4 bytes and has no type
// word, so code tests IsEnd before it calls ChunkType.
bool IsEnd(const uint8_t* pChunk) { return ChunkSize(pChunk) == 0; }
// On the end chunk this adds 0 and yields the same pointer, so a loop that does not test IsEnd
// first would never advance.
const uint8_t* NextChunk(const uint8_t* pChunk) { return pChunk + ChunkSize(pChunk); }
const char* ChunkName(const uint8_t* pChunk) {
    return reinterpret_cast<const char*>(pChunk + ATTRIBUTE_CHUNK_HEADER_SIZE);
}

// Keeps chunks 4-aligned: the 8-byte header plus "Door" and its NUL is 13 bytes, (13 + 3) & ~3 =
// 16. A multiple of 4 stays as it is.
uint32_t RoundUp4(uint64_t size) { return static_cast<uint32_t>((size + 3) & ~uint64_t{3}); }

bool IsReserved(uint32_t type) { return type == CREATECLASSID || type == INSTANCEID || type == CLASSID; }

// Answers false in every case, so the validator can report a fault and refuse the packet in one
// return statement.
bool BadPacket(uint32_t source, uint32_t offset, const char* fault) {
    ReportPrintf(SIM_REPORT_ERROR, "Chunk 0x%X: attribute packet dropped, chunk at offset %u %s\n", source,
                 offset, fault);
    return false;
}

// Shared by the class chunk and the section chunk, which differ only in their type word. A null
// name answers 0 and writes nothing.
uint32_t WriteNameChunk(uint32_t type, const char* pClassID, void* pBuffer) {
    ZU_CHECK_MSG(pClassID, 0, "Invalid class ID.");
    // The terminating NUL is counted and copied because readers use the name in place as a C
    // string, and validation refuses a name without one.
    const size_t length = std::strlen(pClassID) + 1;
    const uint32_t size = RoundUp4(ATTRIBUTE_CHUNK_HEADER_SIZE + static_cast<uint64_t>(length));
    if (pBuffer != nullptr) {
        auto* out = static_cast<uint8_t*>(pBuffer);
        StoreLE32(out, size);
        StoreLE32(out + 4, type);
        std::memcpy(out + ATTRIBUTE_CHUNK_HEADER_SIZE, pClassID, length);
    }
    return size;
}

}  // namespace

// ---------------------------------------------------------------- validation

bool ValidateAttributePacket(const void* bytes, uint32_t size, bool creation, uint32_t source) {
    // Walks the chunks from the start until the end chunk or the first fault. Offset never exceeds
    // size, because a chunk is stepped over only after it was found to fit in what is left, so the
    // subtraction below cannot wrap.
    const auto* base = static_cast<const uint8_t*>(bytes);
    if (base == nullptr) return BadPacket(source, 0, "is missing");
    uint32_t offset = 0;
    for (;;) {
        const uint32_t left = size - offset;
        // Four bytes are enough to read a size word, and must be there before ChunkSize reads it.
        // A size of 0 ends here too.
        if (left < ATTRIBUTE_END_CHUNK_SIZE) return BadPacket(source, offset, "is missing: no end chunk");
        const uint8_t* pChunk = base + offset;
        const uint32_t chunkSize = ChunkSize(pChunk);
        // Success is decided at the end chunk, so bytes of the block after it are not looked at.
        // An empty packet passes unless a creation packet was asked for.
        if (chunkSize == 0) {
            if (creation && offset == 0) return BadPacket(source, 0, "is the end: no class chunk");
            return true;
        }
        // The minimum of 8 guarantees that the walk moves forward and that a type word exists; the
        // multiple of 4 keeps the next chunk aligned.
        if (chunkSize < ATTRIBUTE_CHUNK_HEADER_SIZE || (chunkSize & 3) != 0)
            return BadPacket(source, offset, "has a size that is not a multiple of 4 of at least 8");
        // Must come before the type is read: with 4 bytes left and a stated size of 8, the type
        // word would lie outside the block.
        if (chunkSize > left) return BadPacket(source, offset, "runs past the end of the block");
        const uint32_t type = ChunkType(pChunk);
        if (creation && offset == 0 && type != CREATECLASSID)
            return BadPacket(source, 0, "is not the class chunk of a creation packet");
        // GetInstanceId reads 16 bytes after the header without checking, and relies on this test:
        // 8 + 16 = 24.
        if (type == INSTANCEID && chunkSize != ATTRIBUTE_INSTANCE_CHUNK_SIZE)
            return BadPacket(source, offset, "is an instance chunk that is not 24 bytes");
        // The search is limited to the chunk's own data, so later strcmp calls on the name stay
        // inside it. A class chunk of just 8 bytes has nothing to search and is refused.
        if ((type == CREATECLASSID || type == CLASSID) &&
            std::memchr(pChunk + ATTRIBUTE_CHUNK_HEADER_SIZE, 0, chunkSize - ATTRIBUTE_CHUNK_HEADER_SIZE) ==
                nullptr)
            return BadPacket(source, offset, "holds a class name that does not end inside it");
        offset += chunkSize;
    }
}

// ---------------------------------------------------------------- commands

uint32_t AttributeCommand::GetSize() const { return ChunkSize(Bytes()); }
uint32_t AttributeCommand::GetCommandId() const { return ChunkType(Bytes()); }
// Includes padding: a command written with 1 byte of data takes 12 bytes, so this answers 4.
// Meaningful only for a size of at least 8, since the unsigned subtraction would wrap below that.
uint32_t AttributeCommand::GetDataSize() const { return GetSize() - ATTRIBUTE_CHUNK_HEADER_SIZE; }

bool AttributeCommand::Holds(uint32_t bytes) const {
    // The size is tested against the header first, because GetDataSize would wrap to a huge number
    // for a smaller chunk and pass the second test.
    if (GetSize() >= ATTRIBUTE_CHUNK_HEADER_SIZE && GetDataSize() >= bytes) return true;
    ReportPrintf(SIM_REPORT_ERROR, "Attribute command %u holds %u bytes; %u are read\n", GetCommandId(),
                 GetSize() >= ATTRIBUTE_CHUNK_HEADER_SIZE ? GetDataSize() : 0, bytes);
    return false;
}

uint32_t AttributeCommand::GetAs_QvUInt32() const {
    return Holds(4) ? LoadLE32(Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE) : 0;
}
// The same 32 bits taken as signed: 0xFFFFFFFF reads as -1. A short chunk gives 0 through the
// unsigned accessor.
int32_t AttributeCommand::GetAs_QvInt32() const { return static_cast<int32_t>(GetAs_QvUInt32()); }
float AttributeCommand::GetAs_QvFloat() const {
    return Holds(4) ? LoadReal(Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE) : 0.0f;
}
// Looks at the first data byte alone, so a little-endian word of 1 is true and a word of 0x100 is
// false.
bool AttributeCommand::GetAs_bool() const { return Holds(1) && Bytes()[ATTRIBUTE_CHUNK_HEADER_SIZE] != 0; }

const char* AttributeCommand::GetAs_QvChar_ptr() const {
    if (!Holds(1)) return nullptr;
    // Bounded by the data size, so the search does not run into the next chunk. The pointer
    // returned lies inside the packet and is valid as long as the packet is.
    if (std::memchr(Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE, 0, GetDataSize()) == nullptr) {
        ReportPrintf(SIM_REPORT_ERROR, "Attribute command %u: text does not end inside its chunk\n",
                     GetCommandId());
        return nullptr;
    }
    return ChunkName(Bytes());
}

Guid AttributeCommand::GetAs_QVSGUID() const {
    if (!Holds(16)) return Guid();
    const uint8_t* p = Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE;
    return Guid(LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12));
}

bool AttributeCommand::GetAs_QvMatrix(QvMatrix* pOut) const {
    ZU_ASSERT(pOut);
    // Both tests come before the first store, which is what leaves the caller's matrix untouched
    // on failure.
    if (pOut == nullptr || !Holds(sizeof(QvMatrix))) return false;
    const uint8_t* p = Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE;
    // The data is four rows of 16 bytes, each three floats and then one raw word. The two tables
    // pair each vector with the word that follows it, so row 3 reads pos from offset 48 and pad3
    // from offset 60.
    QvV3d* rows[4] = {&pOut->right, &pOut->up, &pOut->at, &pOut->pos};
    uint32_t* words[4] = {&pOut->flags, &pOut->pad1, &pOut->pad2, &pOut->pad3};
    for (int row = 0; row < 4; ++row, p += 16) {
        rows[row]->x = LoadReal(p);
        rows[row]->y = LoadReal(p + 4);
        rows[row]->z = LoadReal(p + 8);
        *words[row] = LoadLE32(p + 12);
    }
    return true;
}

const void* AttributeCommand::GetAs_void_ptr() const {
    return Holds(1) ? Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE : nullptr;
}

// ---------------------------------------------------------------- iterators

bool AttributeChunkIterator::IsFinished() const { return IsEnd(m_pChunk); }

AttributeChunkIterator& AttributeChunkIterator::operator++() {
    ZU_ASSERT(!IsFinished());
    // At the end the iterator stays where it is, even where the assert does nothing.
    if (!IsFinished()) m_pChunk = NextChunk(m_pChunk);
    return *this;
}

const AttributeCommand& AttributeChunkIterator::operator*() const {
    ZU_ASSERT(!IsFinished());
    // A view of the chunk in place: the command object's address is the chunk's address, which is
    // why AttributeCommand is never constructed or copied.
    return *reinterpret_cast<const AttributeCommand*>(m_pChunk);
}

// Answers 0 at the end, as the end chunk has no type word to read.
uint32_t AttributeChunkIterator::GetType() const { return IsFinished() ? 0 : ChunkType(m_pChunk); }

AttributeCommandIterator::AttributeCommandIterator(const AttributePacket* pPacket, ClassID classId)
    : AttributeChunkIterator(pPacket), m_classId(classId) {
    // Starts outside any section, so commands before the first matching section chunk are skipped
    // and the iterator is at once on its first command or finished.
    SkipToCommand(false);
}

AttributeCommandIterator& AttributeCommandIterator::operator++() {
    ZU_CHECK(!IsFinished(), *this);
    m_pChunk = NextChunk(m_pChunk);
    // The command just left was in a matching section, so the scan resumes inside it; passing
    // false would drop the section's remaining commands.
    SkipToCommand(true);
    return *this;
}

// Moves to the next command of the wanted class, or to the end chunk. With sections A{5}, B{6},
// A{7} and class A, the iterator stops at 5; the next step turns inSection off at B, passes 6,
// turns it on at the second A and stops at 7.
void AttributeCommandIterator::SkipToCommand(bool inSection) {
    while (!IsEnd(m_pChunk)) {
        const uint32_t type = ChunkType(m_pChunk);
        if (type == CLASSID) {
            // Compares text rather than addresses, because the name in the packet is a different
            // string in memory from the caller's id. A null class id matches no section, so the
            // iterator finishes at once.
            inSection = m_classId != nullptr && std::strcmp(ChunkName(m_pChunk), m_classId) == 0;
        } else if (type != CREATECLASSID && type != INSTANCEID && inSection) {
            return;
        }
        m_pChunk = NextChunk(m_pChunk);
    }
}

// ---------------------------------------------------------------- packets

bool AttributePacket::IsInstanceCreationPacket() const {
    // The end test comes first, since an empty packet has no type word.
    return !IsEnd(Bytes()) && ChunkType(Bytes()) == CREATECLASSID;
}

const char* AttributePacket::GetClassName() const {
    ZU_ASSERT(IsInstanceCreationPacket());
    return IsInstanceCreationPacket() ? ChunkName(Bytes()) : nullptr;
}

Guid AttributePacket::GetInstanceId() const {
    AttributeChunkIterator chunkIt(this);
    while (!chunkIt.IsFinished() && chunkIt.GetType() != INSTANCEID) ++chunkIt;
    // Reaching the end chunk means no id was found; reading on from there would leave the packet.
    ZU_CHECK_MSG(!chunkIt.IsFinished(), Guid(), "Packet does not contain an instance ID");
    const uint8_t* p = chunkIt.GetChunk() + ATTRIBUTE_CHUNK_HEADER_SIZE;
    return Guid(LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12));
}

uint32_t AttributePacket::GetSize() const {
    const uint8_t* pChunk = Bytes();
    while (!IsEnd(pChunk)) pChunk = NextChunk(pChunk);
    // Found by walking, as a packet does not store its total size. A 16-byte class chunk and a
    // 24-byte instance chunk give 40 + 4 = 44.
    return static_cast<uint32_t>(pChunk - Bytes()) + ATTRIBUTE_END_CHUNK_SIZE;
}

const AttributePacket* AttributePacket::Copy(IAllocator* pAllocator) const {
    ZU_CHECK(pAllocator, nullptr);
    const uint32_t size = GetSize();
    AllocParam none;
    void* pAttr = pAllocator->Alloc(size, &none);
    ZU_CHECK_MSG(pAttr, nullptr, "Failed to allocate memory for attribute packet.");
    // A plain byte copy is enough because a packet holds sizes and no pointers, so it reads the
    // same at its new address.
    std::memcpy(pAttr, Bytes(), size);
    return FromBytes(pAttr);
}

void AttributePacket::Free(const AttributePacket* pPacket, IAllocator* pAllocator) {
    // Accepts null for either argument and then does nothing. The allocator must be the one the
    // packet came from.
    if (pPacket == nullptr || pAllocator == nullptr) return;
    pAllocator->Free(const_cast<uint8_t*>(pPacket->Bytes()), 0);
}

namespace {

// The update's section commands, sorted by class name, command id and packet
// order, so that each old command finds its first counterpart in log time.
struct UpdateEntry {
    // Points into the update packet, like pChunk below, so entries must not outlive it.
    const char* className;
    uint32_t commandId;
    uint32_t order;
    const uint8_t* pChunk;
};

// Order is the last key because std::sort does not keep equal elements in sequence; without it,
// which of two equal commands comes first would be left open.
bool EntryLess(const UpdateEntry& a, const UpdateEntry& b) {
    const int byName = std::strcmp(a.className, b.className);
    if (byName != 0) return byName < 0;
    if (a.commandId != b.commandId) return a.commandId < b.commandId;
    return a.order < b.order;
}

std::vector<UpdateEntry> IndexUpdate(const AttributePacket* pUpdate) {
    std::vector<UpdateEntry> entries;
    const char* pSection = nullptr;
    uint32_t order = 0;
    for (const uint8_t* pChunk = pUpdate->Bytes(); !IsEnd(pChunk); pChunk = NextChunk(pChunk)) {
        const uint32_t type = ChunkType(pChunk);
        // Commands before the first section chunk have no class to match by and are left out.
        if (type == CLASSID) pSection = ChunkName(pChunk);
        else if (!IsReserved(type) && pSection != nullptr) entries.push_back({pSection, type, order++, pChunk});
    }
    std::sort(entries.begin(), entries.end(), EntryLess);
    return entries;
}

const uint8_t* FindFirst(const std::vector<UpdateEntry>& entries, const char* className, uint32_t commandId) {
    // No entry's order is below 0, so lower_bound lands on the first command with this name and id
    // if there is one. With (A,5) and (A,7) stored, a key of (A,6) lands on (A,7), and the test
    // below turns that into null.
    const UpdateEntry key{className, commandId, 0, nullptr};
    auto it = std::lower_bound(entries.begin(), entries.end(), key, EntryLess);
    if (it == entries.end() || it->commandId != commandId || std::strcmp(it->className, className) != 0)
        return nullptr;
    return it->pChunk;
}

}  // namespace

const AttributePacket* AttributePacket::Update(const AttributePacket* pOld, const AttributePacket* pUpdate,
                                               IAllocator* pAllocator) {
    ZU_ASSERT(pAllocator);
    if (pAllocator == nullptr || pOld == nullptr || pUpdate == nullptr) return nullptr;
    // Works in two passes: choose a source chunk for each old chunk while adding up the size, then
    // allocate once and copy. The old packet is not changed, so a failed allocation leaves it
    // usable.
    const std::vector<UpdateEntry> entries = IndexUpdate(pUpdate);

    // Each old chunk, or its replacement; a section name of null means none.
    std::vector<const uint8_t*> chosen;
    // Summed in 64 bits so that large replacements cannot wrap the total. A 12-byte section chunk
    // and a 12-byte command replaced by one of 24 bytes give 4 + 12 + 24 = 40.
    uint64_t size = ATTRIBUTE_END_CHUNK_SIZE;
    const char* pSection = nullptr;
    for (const uint8_t* pChunk = pOld->Bytes(); !IsEnd(pChunk); pChunk = NextChunk(pChunk)) {
        const uint32_t type = ChunkType(pChunk);
        const uint8_t* pPick = pChunk;
        if (type == CLASSID) {
            pSection = ChunkName(pChunk);
        } else if (!IsReserved(type) && pSection != nullptr) {
            // A replacement may differ in size from the old command. If the old packet repeats a
            // command within a class, each occurrence gets the same first match.
            if (const uint8_t* pNew = FindFirst(entries, pSection, type)) pPick = pNew;
        }
        chosen.push_back(pPick);
        size += ChunkSize(pPick);
    }

    AllocParam none;
    // A total that does not fit the allocator's 32-bit size takes the same failure path as a
    // failed allocation.
    void* pAttr = size <= UINT32_MAX ? pAllocator->Alloc(static_cast<uint32_t>(size), &none) : nullptr;
    ZU_CHECK_MSG(pAttr, nullptr, "Unable to allocate memory for updated attribute packet");
    auto* out = static_cast<uint8_t*>(pAttr);
    for (const uint8_t* pChunk : chosen) {
        std::memcpy(out, pChunk, ChunkSize(pChunk));
        out += ChunkSize(pChunk);
    }
    WriteEndChunk(out);
    // Must follow the copy loop, because chosen and pSection point into the old packet. The update
    // packet stays with the caller.
    Free(pOld, pAllocator);
    return FromBytes(pAttr);
}

// ---------------------------------------------------------------- writers

uint32_t WriteCreateClassIdChunk(const char* pClassID, void* pBuffer) {
    return WriteNameChunk(CREATECLASSID, pClassID, pBuffer);
}

uint32_t WriteClassIdChunk(const char* pClassID, void* pBuffer) {
    return WriteNameChunk(CLASSID, pClassID, pBuffer);
}

uint32_t WriteInstanceIdChunk(const Guid& guid, void* pBuffer) {
    if (pBuffer != nullptr) {
        auto* out = static_cast<uint8_t*>(pBuffer);
        StoreLE32(out, ATTRIBUTE_INSTANCE_CHUNK_SIZE);
        StoreLE32(out + 4, INSTANCEID);
        // The four GUID words go to offsets 8, 12, 16 and 20, the order in which GetInstanceId
        // reads them back.
        for (uint32_t i = 0; i < 4; ++i) StoreLE32(out + 8 + 4 * i, guid.GetWord(i));
    }
    return ATTRIBUTE_INSTANCE_CHUNK_SIZE;
}

uint32_t WriteCommandChunk(uint32_t commandID, const void* pData, uint32_t dataSize, void* pBuffer,
                           uint32_t* pHeaderSize) {
    ZU_ASSERT_MSG(commandID != CLASSID, "Invalid command ID, clashes with system value.");
    ZU_ASSERT_MSG(commandID != INSTANCEID, "Invalid command ID, clashes with system value.");
    ZU_ASSERT_MSG(commandID != CREATECLASSID, "Invalid command ID, clashes with system value.");
    // The asserts alone would not stop the write. A reserved type stored as a command would be
    // taken by the iterators for a section, class or instance chunk. pHeaderSize is left unset
    // here.
    if (IsReserved(commandID)) return 0;
    const uint32_t size = RoundUp4(ATTRIBUTE_CHUNK_HEADER_SIZE + static_cast<uint64_t>(dataSize));
    if (pBuffer != nullptr) {
        auto* out = static_cast<uint8_t*>(pBuffer);
        StoreLE32(out, size);
        StoreLE32(out + 4, commandID);
        // With null data and a nonzero size, the header is written and the data space is left for
        // the caller to fill at the offset given through pHeaderSize.
        if (pData != nullptr && dataSize != 0) std::memcpy(out + ATTRIBUTE_CHUNK_HEADER_SIZE, pData, dataSize);
    }
    if (pHeaderSize != nullptr) *pHeaderSize = ATTRIBUTE_CHUNK_HEADER_SIZE;
    return size;
}

uint32_t WriteEndChunk(void* pBuffer) {
    // Writes the size word alone, so the buffer needs just 4 bytes here.
    if (pBuffer != nullptr) StoreLE32(static_cast<uint8_t*>(pBuffer), 0);
    return ATTRIBUTE_END_CHUNK_SIZE;
}
