// The fuzz targets' plug-in object type.
#include "tests/fuzz/pluginfuzz.h"

#include <cstring>

#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvstream.h"

namespace fuzz {

namespace {

// The registry starts from kObjectSize and each plug-in asks for kDataSize more, so an object's
// real size is the registry's currentSize after both are added. Code that makes an object must
// take its size from there and not from this constant.
constexpr int32_t kObjectSize = 16;
constexpr int32_t kDataSize = 8;
constexpr uint32_t kReadPluginId = 0xFF01;
constexpr uint32_t kSkippedPluginId = 0xFF02;
constexpr uint32_t kPieceSize = 64;

QvPluginRegistry g_registry = QVPLUGINREGISTRY(kObjectSize);

// Reads the whole sub-chunk in pieces, keeping its first bytes, as a plug-in
// with data of its own would.
QvStream* ReadData(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t size) {
    if (length < 0) Fail("a negative sub-chunk length reached a read callback");
    auto* data = static_cast<uint8_t*>(object) + offset;
    uint8_t piece[kPieceSize];
    // A sub-chunk of 150 bytes is read as 64, 64 and 22. Bytes beyond size are still read but
    // dropped, so the stream ends up exactly behind the sub-chunk.
    for (uint32_t left = static_cast<uint32_t>(length), at = 0; left != 0;) {
        const uint32_t want = left < kPieceSize ? left : kPieceSize;
        if (QvStreamRead(stream, piece, want) != want) return nullptr;
        for (uint32_t i = 0; i < want && at < static_cast<uint32_t>(size); ++i) data[at++] = piece[i];
        left -= want;
    }
    return stream;
}

QvStream* WriteData(QvStream* stream, int32_t length, const void* object, int32_t offset, int32_t) {
    return QvStreamWrite(stream, static_cast<const uint8_t*>(object) + offset, static_cast<uint32_t>(length));
}

int32_t DataSize(const void*, int32_t, int32_t size) { return size; }

bool Always(void*, int32_t, int32_t) { return true; }

}  // namespace

QvPluginRegistry* FuzzPluginRegistry() {
    // The static runs the registration once, and the && chain stops at the first call that fails.
    static const bool s_registered = [] {
        return _qvPluginRegistryAddPlugin(&g_registry, kDataSize, kReadPluginId, nullptr, nullptr, nullptr) >= 0 &&
               _qvPluginRegistryAddPlugin(&g_registry, kDataSize, kSkippedPluginId, nullptr, nullptr, nullptr) >= 0 &&
               _qvPluginRegistryAddPluginStream(&g_registry, kReadPluginId, ReadData, WriteData, DataSize) >= 0 &&
               _qvPluginRegistryAddPlgnStrmlwysCB(&g_registry, kReadPluginId, Always) >= 0;
    }();
    if (!s_registered) Fail("the fuzz plug-ins did not register");
    return &g_registry;
}

// m_bytes is declared before m_valid, so the buffer exists when the second initialiser constructs
// the plug-in data in it.
FuzzPluginObject::FuzzPluginObject()
    : m_bytes(static_cast<size_t>(FuzzPluginRegistry()->currentSize), 0x5A),
      m_valid(_qvPluginRegistryInitObject(FuzzPluginRegistry(), m_bytes.data()) != nullptr) {}

// Plug-in data that was never constructed must not be torn down.
FuzzPluginObject::~FuzzPluginObject() {
    if (m_valid) _qvPluginRegistryDeInitObject(FuzzPluginRegistry(), m_bytes.data());
}

}  // namespace fuzz
