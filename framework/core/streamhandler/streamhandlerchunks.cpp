// The stream handler's own chunks: the studio stream version and send-a-message.
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"

namespace {

void StudioStreamVersionHandler(const _QvChunkHeaderInfo& header, QvStream* stream) {
    uint8_t* payload = StreamHandler::ReadPayload(header, stream);
    if (payload == nullptr) return;
    // A payload shorter than the word reads as zeros beyond its end.
    uint8_t word[4] = {};
    std::memcpy(word, payload, header.length < sizeof word ? header.length : sizeof word);
    const uint32_t version = LoadLE32(word);
    ZU_ASSERT_MSG(version == STUDIO_STREAM_VERSION, "Incompatible Vandre Studio Stream, version number (%u)",
                  version);
    delete[] payload;
}

void SendMessageChunkHandler(const _QvChunkHeaderInfo& header, QvStream* stream) {
    // The name ends at its terminator or, failing one, at the payload's end.
    uint8_t* payload = StreamHandler::ReadPayload(header, stream);
    if (payload == nullptr) return;
    CEventId message;
    CEventHandler::RegisterMsg(message, reinterpret_cast<const char*>(payload), nullptr);
    CEventHandler::SendEventIfLinked(message);
    CEventHandler::UnRegisterMsg(message);
    delete[] payload;
}

}  // namespace

void RegisterStudioStreamVersionHandler() {
    StreamHandler::RegisterChunkHandler(STUDIO_STREAM_VERSION_CHUNK_ID, StudioStreamVersionHandler);
}

void UnregisterStudioStreamVersionHandler() {
    StreamHandler::UnregisterChunkHandler(STUDIO_STREAM_VERSION_CHUNK_ID);
}

void RegisterSendMessageChunkHandler() {
    StreamHandler::RegisterChunkHandler(SEND_MESSAGE_CHUNK_ID, SendMessageChunkHandler);
}

void UnregisterSendMessageChunkHandler() { StreamHandler::UnregisterChunkHandler(SEND_MESSAGE_CHUNK_ID); }
