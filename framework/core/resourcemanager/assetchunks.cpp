// The asset chunks: decoding their payloads, adopting duplicates and handing
// the rest to the resource manager.
#include "framework/core/resourcemanager/assetchunks.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/guid.h"
#include "common/report.h"
#include "common/string.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "vandre/src/qvstream.h"

namespace {

enum : uint32_t {
    GUID_BYTES = 16,
    // Sim (1): information and warnings.
    SIM_REPORT_INFO = 0x1,
    SIM_REPORT_WARNING = 0x20001,
};

// Reads fields off a payload held in memory, never past its end.
class PayloadReader {
public:
    PayloadReader(const uint8_t* p, uint32_t size) : m_p(p), m_size(size) {}

    bool U32(uint32_t& out) {
        if (m_size - m_pos < 4) return false;
        out = LoadLE32(m_p + m_pos);
        m_pos += 4;
        return true;
    }
    bool Id(Guid& out) {
        if (m_size - m_pos < GUID_BYTES) return false;
        const uint8_t* p = m_p + m_pos;
        out.Set(LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12));
        m_pos += GUID_BYTES;
        return true;
    }
    // A counted text whose zero byte lies inside its count.
    bool Text(String& out) {
        uint32_t length = 0;
        if (!U32(length) || length == 0 || length > m_size - m_pos) return false;
        const uint8_t* p = m_p + m_pos;
        uint32_t n = 0;
        while (n < length && p[n] != 0) ++n;
        if (n == length) return false;
        out.Init(reinterpret_cast<const char*>(p), n);
        m_pos += length;
        return true;
    }

private:
    const uint8_t* m_p;
    uint32_t m_size;
    uint32_t m_pos = 0;
};

struct AssetFields {
    String name;
    Guid id{0, 0, 0, 0};
    String type;
    String filePath;
    String location;
    uint32_t addRef = 0;
};

// Null when every field fits, else the name of the first that does not.
const char* ReadAssetFields(PayloadReader& reader, AssetFields& out) {
    if (!reader.Text(out.name)) return "name";
    if (!reader.Id(out.id)) return "id";
    if (!reader.Text(out.type)) return "type";
    if (!reader.Text(out.filePath)) return "filePath";
    if (!reader.Text(out.location)) return "location";
    if (!reader.U32(out.addRef)) return "addRef";
    return nullptr;
}

// A stream whose chunk cannot be used is broken: it fails, rather than
// building a level on what it lacks.
void RefuseChunk(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RefuseChunk(const char* format, ...) {
    StreamManager* streams = StreamManager::GetSingletonPtr();
    if (streams == nullptr) return;
    char what[STREAM_FAULT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    streams->RefuseDispatchedChunk(what);
}

void ReportBadField(uint32_t chunkId, const char* field) {
    ReportPrintf(STREAM_REPORT_WARNING, "Chunk 0x%X: asset field %s does not fit the payload; chunk skipped\n",
                 chunkId, field);
    RefuseChunk("chunk 0x%X: asset field %s does not fit the payload", chunkId, field);
}

void Skip(QvStream* pStream, uint64_t bytes) {
    if (bytes != 0) QvStreamSkip(pStream, static_cast<uint32_t>(bytes));
}

// The stream under dispatch takes a reference on the record instead of
// loading the asset again. True when there was one to adopt.
bool AdoptDuplicate(const Guid& id, uint32_t reportCode) {
    CResource* pRecord = CResourceManager::FindResourceRecord(&id);
    if (pRecord == nullptr) return false;
    pRecord->AddStreamReference();
    guidstr_t text;
    ReportPrintf(reportCode, "%s is already loaded, this is a duplicate\n", id.ToString(text).c_str());
    return true;
}

void TakeExtraReference(void* pObject, uint32_t addRef) {
    if (pObject != nullptr && addRef != 0) CResourceManager::AddRef(pObject);
}

}  // namespace

namespace QVS::Null {

void LoadAsset(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    std::unique_ptr<uint8_t[]> payload(StreamHandler::ReadPayload(header, pStream));
    if (!payload) return;
    PayloadReader reader(payload.get(), header.length);
    AssetFields asset;
    if (const char* bad = ReadAssetFields(reader, asset)) {
        ReportBadField(header.type, bad);
        return;
    }
    if (AdoptDuplicate(asset.id, SIM_REPORT_WARNING)) return;
    try {
        void* pObject = CResourceManager::Load(asset.name.c_str(), &asset.id, asset.type.c_str(),
                                               asset.filePath.c_str(), asset.location.c_str());
        TakeExtraReference(pObject, asset.addRef);
    } catch (...) {
        guidstr_t text;
        ReportPrintf(SIM_REPORT_INFO, "QVS::NULL::LoadAsset failed.\nName %s\nId %s\nType %s\nLoc %s\n",
                     asset.name.c_str(), asset.id.ToString(text).c_str(), asset.type.c_str(),
                     asset.location.c_str());
    }
}

void LoadEmbeddedAsset(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    const uint64_t payloadLength = header.length;
    uint64_t consumed = 0;
    const auto finish = [&] {
        if (payloadLength > consumed) Skip(pStream, payloadLength - consumed);
    };

    uint8_t word[4];
    if (payloadLength > _qvStreamBytesLeft(pStream) || payloadLength < 4) {
        ReportBadField(header.type, payloadLength < 4 ? "headerLen" : "payload");
        finish();
        return;
    }
    consumed = QvStreamRead(pStream, word, 4);
    const uint64_t headerLen = LoadLE32(word);
    if (consumed != 4 || 4 + headerLen > payloadLength) {
        ReportBadField(header.type, "headerLen");
        finish();
        return;
    }
    std::unique_ptr<uint8_t[]> fields(new (std::nothrow) uint8_t[headerLen != 0 ? headerLen : 1]);
    if (!fields) {
        ReportBadField(header.type, "headerLen");
        finish();
        return;
    }
    const uint32_t got = headerLen != 0 ? QvStreamRead(pStream, fields.get(), static_cast<uint32_t>(headerLen)) : 0;
    consumed += got;
    PayloadReader reader(fields.get(), got);
    AssetFields asset;
    uint32_t embeddedSize = 0;
    const char* bad = got != headerLen ? "headerLen" : ReadAssetFields(reader, asset);
    if (bad == nullptr && !reader.U32(embeddedSize)) bad = "embeddedSize";
    if (bad == nullptr && 4 + headerLen + embeddedSize > payloadLength) bad = "embeddedSize";
    if (bad != nullptr) {
        ReportBadField(header.type, bad);
        finish();
        return;
    }
    if (embeddedSize == 0) {
        guidstr_t text;
        ZU_ASSERT_MSG(embeddedSize > 0, "Embedded asset %s %s has no data", asset.name.c_str(),
                      asset.id.ToString(text).c_str());
        RefuseChunk("the %s asset \"%s\" has no data", asset.type.c_str(), asset.name.c_str());
        finish();
        return;
    }

    if (AdoptDuplicate(asset.id, SIM_REPORT_INFO)) {
        finish();
        return;
    }
    const uint64_t before = _qvStreamBytesLeft(pStream);
    void* pObject = CResourceManager::UpLoad(asset.name.c_str(), &asset.id, asset.type.c_str(),
                                             asset.location.c_str(), pStream, embeddedSize);
    // A stream that cannot tell its end is taken to have given exactly the
    // asset; otherwise what the handler left unread is skipped with the padding.
    const uint64_t after = _qvStreamBytesLeft(pStream);
    const uint64_t used = before == UINT64_MAX ? embeddedSize : before - after;
    if (used > embeddedSize)
        ReportPrintf(STREAM_REPORT_WARNING, "Chunk 0x%X: the %s handler read %llu bytes of a %u-byte asset\n",
                     header.type, asset.type.c_str(), static_cast<unsigned long long>(used), embeddedSize);
    consumed += used;
    // Its handler refused the bytes. A type without a handler stays a
    // reported skip: a build may leave a resource type out.
    if (pObject == nullptr && CResourceHandler::FindHandler(asset.type.c_str()) != nullptr)
        RefuseChunk("the %s asset \"%s\" did not load", asset.type.c_str(), asset.name.c_str());
    TakeExtraReference(pObject, asset.addRef);
    finish();
}

void RemoveAsset(const _QvChunkHeaderInfo& header, QvStream* pStream) {
    std::unique_ptr<uint8_t[]> payload(StreamHandler::ReadPayload(header, pStream));
    if (!payload) return;
    PayloadReader reader(payload.get(), header.length);
    Guid id;
    if (!reader.Id(id)) {
        ReportBadField(header.type, "id");
        return;
    }
    if (void* pObject = CResourceManager::Find(&id, nullptr, nullptr, nullptr)) CResourceManager::Remove(pObject);
}

}  // namespace QVS::Null

void RegisterAssetChunkHandlers() {
    StreamHandler::RegisterChunkHandler(LOAD_ASSET_CHUNK_ID, QVS::Null::LoadAsset);
    StreamHandler::RegisterChunkHandler(LOAD_EMBEDDED_ASSET_CHUNK_ID, QVS::Null::LoadEmbeddedAsset);
    StreamHandler::RegisterChunkHandler(REMOVE_ASSET_CHUNK_ID, QVS::Null::RemoveAsset);
}

void UnregisterAssetChunkHandlers() {
    StreamHandler::UnregisterChunkHandler(LOAD_ASSET_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(LOAD_EMBEDDED_ASSET_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(REMOVE_ASSET_CHUNK_ID);
}
