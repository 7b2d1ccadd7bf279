#pragma once

// Attribute packets: the chunk lists that create and configure every game
// object. A packet is one block of 4-aligned chunks {u32 size, u32 type,
// data}, all little-endian, ending with a lone zero size word. The type is a
// class chunk (the class to create), an instance chunk (the object's GUID), a
// class-section chunk (the class whose commands follow) or a command id.
//
// Packets are read in place. Bytes from outside (stream chunks, code-built
// packets handed to CreateEntityGuarded) pass ValidateAttributePacket once,
// where they enter; the iterators and operations below then trust the
// chunk structure. Command accessors still check that their chunk holds what
// they read, and report and answer 0 or null when it does not.
//
// Main thread only. Iterators point into the packet and must not outlive it.

#include <cstdint>

#include "common/allocator.h"
#include "common/guid.h"

struct QvMatrix;

// A class id is the address of a constant string holding the class name;
// ids compare by identity, packet sections by the name's text.
typedef const char* ClassID;

enum : uint32_t {
    CREATECLASSID = 0x20000000,
    INSTANCEID = 0x40000000,
    CLASSID = 0x80000000,

    ATTRIBUTE_CHUNK_HEADER_SIZE = 8,
    ATTRIBUTE_END_CHUNK_SIZE = 4,
    ATTRIBUTE_INSTANCE_CHUNK_SIZE = 24,

    // Reports of the packet and sim-manager code: Sim (1).
    SIM_REPORT_INFO = 0x1,
    SIM_REPORT_INFO_V2 = 0x200001,
    SIM_REPORT_WARNING = 0x20001,
    SIM_REPORT_ERROR = 0x40001,
};

// A command chunk as it lies in a packet (never constructed; only pointed at).
class AttributeCommand {
public:
    AttributeCommand() = delete;
    AttributeCommand(const AttributeCommand&) = delete;

    uint32_t GetSize() const;
    uint32_t GetCommandId() const;
    // Bytes after the header.
    uint32_t GetDataSize() const;

    uint32_t GetAs_QvUInt32() const;
    int32_t GetAs_QvInt32() const;
    float GetAs_QvFloat() const;
    bool GetAs_bool() const;
    // Null when the text does not end inside the chunk.
    const char* GetAs_QvChar_ptr() const;
    // Copied out: packets are only 4-aligned. The bad GUID when short.
    Guid GetAs_QVSGUID() const;
    // Copied out into the caller's aligned matrix; false (untouched) when short.
    bool GetAs_QvMatrix(QvMatrix* pOut) const;
    // The data in place, any form; null when the chunk has no data.
    const void* GetAs_void_ptr() const;

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }

private:
    // True when the data holds `bytes`; else reported.
    bool Holds(uint32_t bytes) const;
};

inline uint32_t GetCommandId(const AttributeCommand* pCommand) { return pCommand->GetCommandId(); }

// A packet, addressed by its first chunk (never constructed; only pointed at).
class AttributePacket {
public:
    AttributePacket() = delete;
    AttributePacket(const AttributePacket&) = delete;

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    static const AttributePacket* FromBytes(const void* bytes) {
        return static_cast<const AttributePacket*>(bytes);
    }

    bool IsInstanceCreationPacket() const;
    // The name in the class chunk; asserts and answers null on another packet.
    const char* GetClassName() const;
    // The first instance chunk's GUID; the bad GUID, reported, when there is none.
    Guid GetInstanceId() const;
    // Bytes up to and including the end chunk.
    uint32_t GetSize() const;

    // A whole copy from the allocator; null (reported) when it fails.
    const AttributePacket* Copy(IAllocator* pAllocator) const;
    static const AttributePacket* Copy(const AttributePacket* pPacket, IAllocator* pAllocator) {
        return pPacket->Copy(pAllocator);
    }
    // The old packet with the values of the update's matching commands,
    // in the old order; commands of the update without a counterpart are
    // dropped. The old packet is freed through the allocator on success;
    // on failure it is kept, the answer is null and the failure reported.
    static const AttributePacket* Update(const AttributePacket* pOld, const AttributePacket* pUpdate,
                                         IAllocator* pAllocator);
    // Frees a packet made by Copy or Update.
    static void Free(const AttributePacket* pPacket, IAllocator* pAllocator);
};

inline bool IsInstanceCreationPacket(const AttributePacket* pPacket) {
    return pPacket != nullptr && pPacket->IsInstanceCreationPacket();
}
inline Guid GetInstanceId(const AttributePacket* pPacket) { return pPacket->GetInstanceId(); }

// Checks a packet from outside before anything reads it: every chunk's size
// a multiple of 4 and at least 8, inside the block; the end chunk present;
// instance chunks 24 bytes; names ending inside their chunk; a creation
// packet starting with its class chunk. A fault is reported as a Sim error
// naming `source` (a chunk id, or 0 for code) and what is wrong.
bool ValidateAttributePacket(const void* bytes, uint32_t size, bool creation, uint32_t source);

class AttributeChunkIterator {
public:
    explicit AttributeChunkIterator(const AttributePacket* pPacket)
        : m_pChunk(pPacket->Bytes()) {}

    bool IsFinished() const;
    AttributeChunkIterator& operator++();
    const AttributeCommand& operator*() const;
    const AttributeCommand* operator->() const { return &**this; }
    uint32_t GetType() const;
    const uint8_t* GetChunk() const { return m_pChunk; }

protected:
    const uint8_t* m_pChunk;
};

// Every command of every section of one class, in packet order.
class AttributeCommandIterator : public AttributeChunkIterator {
public:
    AttributeCommandIterator(const AttributePacket* pPacket, ClassID classId);

    AttributeCommandIterator& operator++();

private:
    void SkipToCommand(bool inSection);

    ClassID m_classId;
};

// Chunk writers: each answers the chunk's size and, with a null buffer,
// writes nothing, so a packet can be sized first and written second.
// Padding bytes are left as they were.
uint32_t WriteCreateClassIdChunk(const char* pClassID, void* pBuffer);
uint32_t WriteClassIdChunk(const char* pClassID, void* pBuffer);
uint32_t WriteInstanceIdChunk(const Guid& guid, void* pBuffer);
// A command id that clashes with a reserved type asserts and answers 0.
uint32_t WriteCommandChunk(uint32_t commandID, const void* pData, uint32_t dataSize, void* pBuffer,
                           uint32_t* pHeaderSize = nullptr);
uint32_t WriteEndChunk(void* pBuffer);
