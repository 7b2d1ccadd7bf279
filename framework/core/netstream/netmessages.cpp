// The three messages the framework sends back to the host over the tool link.
#include <cstring>

#include "common/guid.h"
#include "framework/core/netstream/netstream.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

// Each message is one chunk of type 0 stamped as the engine's writer does.
constexpr uint32_t kMessageChunkType = 0;
constexpr uint32_t kChunkVersion = 0x37002;
constexpr uint32_t kChunkBuild = 0x2d;
// Added to the data size when the packet is opened, because the size given to the chunk header
// does not include the header itself.
constexpr uint32_t kChunkHeaderSize = 12;

constexpr char kTransformName[] = "QVS::SendTransform";
constexpr char kDebugMessageName[] = "QVS::DebugMessage";
constexpr char kFileSaveName[] = "QVS::FileSave";

constexpr uint32_t kGuidSize = 16;
constexpr uint32_t kMatrixBytes = 48;
// sizeof of a name array counts its terminator, so the name travels with its zero byte: 19 + 16 +
// 48 = 83.
constexpr uint32_t kTransformDataSize = sizeof kTransformName + kGuidSize + kMatrixBytes;
static_assert(kTransformDataSize == 83);

constexpr uint32_t kFileNameField = 32;
constexpr uint32_t kLocationField = 64;
constexpr uint32_t kFileRecordSize = kFileNameField + kLocationField + 4;
static_assert(kFileRecordSize == 100);

// Opens one packet holding one message chunk of `dataSize` bytes and writes
// its header and name; null when the link refuses.
QvStream* BeginMessage(const char* name, uint32_t nameSize, uint32_t dataSize) {
    // For the transform message this asks for 83 + 12 = 95 bytes; OpenWriteStream adds its own
    // length word. `dataSize` covers the name as well, so the caller still has to write `dataSize
    // - nameSize` bytes and then close the stream.
    QvStream* stream = g_pNetStream->OpenWriteStream(dataSize + kChunkHeaderSize);
    if (stream == nullptr) return nullptr;
    if (_qvStreamWriteVersionedChunkHeader(stream, kMessageChunkType, dataSize, kChunkVersion,
                                           kChunkBuild) == nullptr ||
        QvStreamWrite(stream, name, nameSize) == nullptr) {
        // Left open, this stream would make OpenWriteStream refuse the messages after it.
        QvStreamClose(stream, nullptr);
        return nullptr;
    }
    return stream;
}

void PutVector(uint8_t* out, const QvV3d& v) {
    StoreReal(out, v.x);
    StoreReal(out + 4, v.y);
    StoreReal(out + 8, v.z);
}

// Copies up to `field` bytes of the text, zero-padded, unterminated when full.
void PutBoundedText(uint8_t* out, const char* text, uint32_t field) {
    // Only the text is copied; the zero padding is the caller's cleared record showing through. A
    // 40-character name keeps its first 32 characters and gets no terminator, and null text leaves
    // the field all zero.
    if (text != nullptr) std::memcpy(out, text, strnlen(text, field));
}

}  // namespace

namespace QVS {

void SendTransform(QvFrame* frame, const Guid* guid) {
    if (frame == nullptr) return;
    const QvMatrix* ltm = QvFrameGetLTM(frame);
    if (ltm == nullptr) return;
    // Cleared first, so a null guid goes out as 16 zero bytes.
    uint8_t data[kGuidSize + kMatrixBytes] = {};
    if (guid != nullptr)
        for (uint32_t i = 0; i < 4; ++i) StoreLE32(data + 4 * i, guid->GetWord(i));
    PutVector(data + kGuidSize, ltm->right);
    PutVector(data + kGuidSize + 12, ltm->up);
    PutVector(data + kGuidSize + 24, ltm->at);
    PutVector(data + kGuidSize + 36, ltm->pos);
    // Opened only once the data is complete, so the early returns above have no stream to close.
    QvStream* stream = BeginMessage(kTransformName, sizeof kTransformName, kTransformDataSize);
    if (stream == nullptr) return;
    QvStreamWrite(stream, data, sizeof data);
    QvStreamClose(stream, nullptr);
}

void SendDebugMessage(const char* text) {
    if (text == nullptr) return;
    // The stream calls below must not trace: their output would come back here.
    const int32_t traceState = QVSRCGLOBAL(traceState);
    QvDebugSetTraceState(0);
    const size_t length = std::strlen(text);
    // Leaves room for the terminator, name, chunk header and length word without a 32-bit wrap.
    // For the text "hi" the text takes 3 bytes, the chunk data 18 + 3 = 21 and the packet 21 + 12
    // + 4 = 37.
    if (length < 0xFFFF0000u) {
        const uint32_t textSize = static_cast<uint32_t>(length) + 1;
        if (QvStream* stream = BeginMessage(kDebugMessageName, sizeof kDebugMessageName,
                                            sizeof kDebugMessageName + textSize)) {
            QvStreamWrite(stream, text, textSize);
            QvStreamClose(stream, nullptr);
        }
    }
    // Reached on each path after tracing was turned off, also when the text is too long or the
    // link refuses.
    QvDebugSetTraceState(traceState);
}

void SendFileSave(const char* name, const char* location, const void* data, uint32_t size) {
    if (name == nullptr || data == nullptr) return;
    if (size > 0xFFFF0000u) return;
    uint8_t record[kFileRecordSize] = {};
    PutBoundedText(record, name, kFileNameField);
    PutBoundedText(record + kFileNameField, location, kLocationField);
    // Sits at offset 96 of the record and gives the length of the data that follows it.
    StoreLE32(record + kFileNameField + kLocationField, size);
    QvStream* stream =
        BeginMessage(kFileSaveName, sizeof kFileSaveName, sizeof kFileSaveName + kFileRecordSize + size);
    if (stream == nullptr) return;
    // The data is left out once the record has failed, but the stream is closed either way.
    if (QvStreamWrite(stream, record, sizeof record) != nullptr) QvStreamWrite(stream, data, size);
    QvStreamClose(stream, nullptr);
}

}  // namespace QVS
