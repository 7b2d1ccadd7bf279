// The effect data manager: "VFX" resources and the effect editor's packets.
#include "framework/toolkits/vfx/vfxdatamanager.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/sfxcom.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#if !defined(HALDEN_FINAL)
#include "framework/core/netstream/netstream.h"
#endif

namespace {

// Moves effect definitions into the effect manager along two paths. The resource path reads a
// stream into an aligned block, hands it to the effect manager and takes it back before freeing
// it. The packet path runs from the chunk handlers registered by the constructor: a packet is
// checked field by field, carried out, and then acknowledged. Throughout that path a count of the
// chunk's unread bytes is kept, because each exit has to leave the stream at the end of the chunk.
const char* const kVfxType = "VFX";

bool IsVfxType(const char* pTypeName) { return pTypeName != nullptr && std::strcmp(pTypeName, kVfxType) == 0; }

// Drops the rest of a packet's chunk, so the next chunk is read from its start.
void RejectPacket(QvStream* pStream, uint32_t left, const char* why) {
    ReportPrintf(STREAM_REPORT_WARNING, "VFXDataManager: effect packet dropped: %s\n", why);
    // Callers pass only the bytes not yet read, so the skip ends at the chunk's end and not inside
    // the next chunk.
    if (left != 0) QvStreamSkip(pStream, left);
}

// Tells the tuning tool the command was handled, over the tuning link;
// nothing goes out while that link is closed, and the link is not built into the final program.
void SendAcknowledgement() {
#if !defined(HALDEN_FINAL)
    INetStream* link = SFXCom::GetNetStream();
    if (link == nullptr) return;
    QvStream* stream = link->OpenWriteStream(VFXDataManager::ACK_SIZE);
    if (stream == nullptr) return;
    // Starts zeroed because only the first 8 of the 24 bytes are filled below; the 16 id bytes go
    // out as zeros.
    uint8_t data[VFXPacket::HEADER_SIZE] = {};
    StoreLE16(data, VFXPacket::MAGIC);
    StoreLE16(data + 2, VFXPacket::CMD_ACKNOWLEDGE);
    // Here the length field holds 24, the header's own size, whereas in an incoming packet it
    // counts only the definition bytes after the header.
    StoreLE32(data + 4, VFXPacket::HEADER_SIZE);
    // The size field counts the chunk header too, as the editor expects.
    if (_qvStreamWriteVersionedChunkHeader(stream, VFXDataManager::CHUNK_PACKET, VFXDataManager::ACK_SIZE,
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) != nullptr)
        QvStreamWrite(stream, data, sizeof data);
    QvStreamClose(stream, nullptr);
#endif
}

}  // namespace

VFXDataManager::VFXDataManager(Zu::Allocator::IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(m_pAllocator);
    // Holds a reference for as long as the manager exists; the destructor gives it back. Blocks
    // from Load are freed through this same allocator.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register(kVfxType);
    StreamHandler::RegisterChunkHandler(CHUNK_INIT_ONCE, HandleInitOnceChunk);
    StreamHandler::RegisterChunkHandler(CHUNK_PACKET, HandlePacketChunk);
}

VFXDataManager::~VFXDataManager() {
    Unregister(kVfxType);
    StreamHandler::UnregisterChunkHandler(CHUNK_PACKET);
    StreamHandler::UnregisterChunkHandler(CHUNK_INIT_ONCE);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* VFXDataManager::Load(const char* pName, const char* pTypeName, const char*, QvStream* pStream, uint32_t size,
                           uint32_t* pHandlerData) {
    if (pHandlerData != nullptr) *pHandlerData = size;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    if (m_pAllocator == nullptr || pStream == nullptr) return nullptr;
    // Asked before allocating, so a size the stream cannot supply costs no memory.
    if (!_qvStreamCanGive(pStream, size, name)) return nullptr;
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, VFX_DATA_ALIGNMENT);
    void* pData = m_pAllocator->Alloc(size, &alignment);
    if (pData == nullptr) {
        ReportPrintf(STREAM_REPORT_WARNING, "VFXDataManager::Load: no room for %s (%u bytes)\n", name, size);
        return nullptr;
    }
    if (size != 0 && QvStreamRead(pStream, pData, size) != size) {
        ReportPrintf(STREAM_REPORT_WARNING, "VFXDataManager::Load: %s ends before its %u bytes\n", name, size);
        // The block has not reached the effect manager yet, so it can be freed here without
        // UnloadInit.
        m_pAllocator->Free(pData, size);
        return nullptr;
    }
    ZU_ASSERT_MSG(reinterpret_cast<uintptr_t>(pData) % VFX_DATA_ALIGNMENT == 0,
                  "Address::IsAddressAligned(loadInfo.pData, VFX_DATA_ALIGNMENT)");
    if (IsVfxType(pTypeName))
        VFXManager::LoadInit(pData, size);
    else
        ZU_ASSERT_MSG(false, "Unknown data type '%s'", pTypeName != nullptr ? pTypeName : "<null>");
    return pData;
}

bool VFXDataManager::Unload(const char* pTypeName, void* pObject) {
    ZU_CHECK_MSG(pObject, true, "pResource");
    // The effect manager must let go of the definition while the block still exists, so this comes
    // before Free.
    if (IsVfxType(pTypeName))
        VFXManager::UnloadInit(pObject);
    else
        ZU_ASSERT_MSG(false, "Unknown data type '%s'", pTypeName != nullptr ? pTypeName : "<null>");
    if (m_pAllocator != nullptr) m_pAllocator->Free(pObject, 0);
    return true;
}

int32_t VFXDataManager::UpdateResource(const char*, void*, QvStream*) {
    ReportPrintf(STREAM_REPORT_WARNING, "VFXDataManager::UpdateResource - NYI\n");
    return 0;
}

void VFXDataManager::HandleInitOnceChunk(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    // The chunk acts as a bare signal: its payload, if it has one, is skipped unread.
    VFXManager::PostLoad();
    if (header.length != 0) QvStreamSkip(pStream, header.length);
}

void VFXDataManager::HandlePacketChunk(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    if (header.type != CHUNK_PACKET) {
        if (header.length != 0) QvStreamSkip(pStream, header.length);
        return;
    }
    // From here on, left is the number of chunk bytes not yet consumed. Every read is subtracted
    // from it, and each exit skips what remains.
    uint32_t left = header.length;
    if (left < VFXPacket::HEADER_SIZE) {
        RejectPacket(pStream, left, "chunk shorter than the packet header");
        return;
    }
    uint8_t raw[VFXPacket::HEADER_SIZE];
    const uint32_t got = QvStreamRead(pStream, raw, sizeof raw);
    // Subtracts what really arrived, even on a short read, so that the skip in RejectPacket does
    // not count those bytes twice.
    left -= got;
    if (got != sizeof raw) {
        ZU_ASSERT_MSG(false, "QvStreamRead(pStream, &head, sizeof(head))==sizeof(head)");
        RejectPacket(pStream, left, "short packet header");
        return;
    }
    VFXPacket head;
    // The fields are put together from fixed byte offsets 0, 2, 4 and 8, so the result does not
    // depend on the struct's layout or the machine's byte order.
    head.magic = LoadLE16(raw);
    head.command = LoadLE16(raw + 2);
    head.length = LoadLE32(raw + 4);
    head.id = VFXGuidFromBytes(raw + 8);
    if (head.magic != VFXPacket::MAGIC) {
        ZU_ASSERT_MSG(false, "head.magic == VFXPacket::MAGIC");
        RejectPacket(pStream, left, "wrong magic");
        return;
    }
    switch (head.command) {
        case VFXPacket::CMD_RELOAD: {
            // Summed in 64 bits because the length comes from the packet: 0xFFFFFFFE plus 4 would
            // wrap to 2 in 32 bits. A 100-byte definition needs 104 bytes here, so its chunk must
            // hold at least 128 with the header.
            const uint64_t bytes = uint64_t{head.length} + sizeof(uint32_t);
            if (head.length > VFXPacket::MAX_LENGTH || bytes > left) {
                RejectPacket(pStream, left, "definition length past its chunk or the cap");
                return;
            }
            const uint32_t need = static_cast<uint32_t>(bytes);
            void* pData = VFXManager::AllocData(need, VFX_DATA_ALIGNMENT);
            if (pData == nullptr) {
                RejectPacket(pStream, left, "no room for the definition");
                return;
            }
            const uint32_t read = QvStreamRead(pStream, pData, need);
            left -= read;
            if (read != need) {
                ZU_ASSERT_MSG(false,
                              "QvStreamRead(pStream, pData, head.length + sizeof(uint32_t)) == head.length + "
                              "sizeof(uint32_t)");
                // Until ReloadInit is called the block belongs to this function, so each failure
                // after the allocation has to free it.
                VFXFree(pData);
                RejectPacket(pStream, left, "short definition");
                return;
            }
            if (LoadLE32(static_cast<const uint8_t*>(pData) + head.length) != VFXPacket::PADDING) {
                ZU_ASSERT_MSG(false, "*(uint32_t*)((uint8_t*)pData + head.length) == VFXPacket::PADDING");
                VFXFree(pData);
                RejectPacket(pStream, left, "missing padding word");
                return;
            }
            // The length passed on leaves out the padding word, which served only to check the
            // packet. The block is not freed here after this call.
            VFXManager::ReloadInit(pData, head.length);
            break;
        }
        // The test commands need only the id from the header and the stop command needs nothing
        // more; payload bytes that follow are skipped below.
        case VFXPacket::CMD_TEST_CREATE: Test_Create_ByName(head.id, 1); break;
        case VFXPacket::CMD_STOP_TESTS: StopTestEffects(); break;
        case VFXPacket::CMD_TEST_CREATE_NO_FLAG: Test_Create_ByName(head.id, 0); break;
        default:
            ZU_ASSERT_MSG(false, "unknown packet with cmd = %08x", head.command);
            if (left != 0) QvStreamSkip(pStream, left);
            // Returns instead of breaking, so an unknown command is not acknowledged.
            return;
    }
    // Bytes beyond what the command used are allowed and dropped. Only commands that were carried
    // out reach this point and the acknowledgement after it.
    if (left != 0) QvStreamSkip(pStream, left);
    SendAcknowledgement();
}
