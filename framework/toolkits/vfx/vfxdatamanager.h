#pragma once

// The effect data manager brings effect definitions ("inits") into the
// effect manager from two sources: "VFX" resources of stream files, each
// loaded into a 64-byte-aligned block, and the effect editor on the host
// link, whose packets (chunk 50279) replace a definition live, create test
// effects or stop them, each acknowledged to the host while the link is
// open. Chunk 50278 asks for the effect manager's one-time preparation.
//
// Effect packet, little-endian: magic 0x0EFF (u16), command (u16), length
// (u32), effect id (16 bytes); command 0 follows with `length` definition
// bytes and the padding word 0x12341234. Commands: 0 replace, 1 test effect
// (flag 1), 2 stop the test effects, 3 test effect (flag 0). A packet that
// is short, has a wrong magic, a length past its chunk or the cap, or no
// padding word is reported and dropped whole: nothing reloaded, nothing
// acknowledged, the rest of its chunk skipped.
//
// One instance, made by the effect system's start-up after the effect
// manager. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "pyra/shared/vfxguid.h"

struct _QvChunkHeaderInfo;
struct QvStream;

struct VFXPacket {
    enum : uint32_t {
        MAGIC = 0x0EFF,
        PADDING = 0x12341234,
        HEADER_SIZE = 24,
        CMD_RELOAD = 0,
        CMD_TEST_CREATE = 1,
        CMD_STOP_TESTS = 2,
        CMD_TEST_CREATE_NO_FLAG = 3,
        CMD_ACKNOWLEDGE = 5,
        // The largest definition a packet may carry.
        MAX_LENGTH = 16u << 20,
    };
    uint16_t magic;
    uint16_t command;
    uint32_t length;
    VFXGuid id;
};

class VFXDataManager : public CResourceHandler, public Singleton<VFXDataManager> {
public:
    enum : uint32_t {
        VFX_DATA_ALIGNMENT = 64,
        CHUNK_INIT_ONCE = 50278,
        CHUNK_PACKET = 50279,
        // The acknowledgement: one chunk of 12 header and 24 data bytes.
        ACK_SIZE = 36,
    };

    explicit VFXDataManager(Zu::Allocator::IAllocator* pAllocator);
    ~VFXDataManager() override;

    // "VFX": the block goes to the effect manager; the handler-data word
    // gets the size. Null when the block cannot be had or read.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;
    // Not supported: warned about, answers 0.
    virtual int32_t UpdateResource(const char* pTypeName, void* pObject, QvStream* pStream);

    static void HandleInitOnceChunk(const _QvChunkHeaderInfo& header, QvStream* pStream);
    static void HandlePacketChunk(const _QvChunkHeaderInfo& header, QvStream* pStream);

private:
    Zu::Allocator::IAllocator* m_pAllocator;
};
