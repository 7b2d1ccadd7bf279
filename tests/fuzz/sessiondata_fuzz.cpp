// Session data as the session manager meets it: the input's bytes copied
// into a session's header memory as the bank asset declares them, then
// processed; when it is accepted every emitter and instrument key of its
// tables is looked up and every resolved template, track, command and tone
// read; the session is freed after each input.
// Seeds: SessionWriter sessions (emitters with commands, banks of
// instruments and tones, dynamic and unset instruments, stale key entries).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/game/cmn/asession.h"
#include "audio/game/sys/asystem.h"
#include "audio/snd/xbox/sndplat.h"
#include "common/byteorder.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

constexpr uint32_t kHeaderBytes = 1 << 16;

// Reads every byte a resolved record offers, so that a bad address shows.
uint32_t Touch(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    SNDDRV_setthreadenabled(false);
    ASessionPoolConfig config;
    config.smallPages = 1;
    config.mediumPages = 0;
    config.bigPages = 0;
    config.headerSize = kHeaderBytes;
    if (!Audio_SystemInit(GetDefaultAllocator(), &config)) fuzz::Fail("the audio system did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kHeaderBytes) size = kHeaderBytes;
    ASessionManager& sessions = ASessionManager::GetSingleton();
    uint8_t asset[16] = {};
    const uint32_t n = static_cast<uint32_t>(size);
    std::memcpy(asset + 8, &n, 4);
    ASession* session = sessions.AllocSession(asset);
    if (session == nullptr) fuzz::Fail("no session for an input within the header size");
    std::memcpy(session->pSessionHeader, data, size);
    uint32_t sum = 0;
    if (sessions.ProcessHeader(session)) {
        const ASessionView& view = sessions.GetView(session);
        const ASessionLayout& l = view.layout;
        for (uint32_t i = 0; i < l.emitterCount; ++i) {
            const uint32_t key = LoadLE32(session->pSessionHeader + l.emitterKeys + size_t{i} * 8);
            const AEmitterTemplate* t = sessions.FindAudioScriptById(key);
            if (t == nullptr) continue;
            sum += Touch(t->data, EMITTER_TEMPLATE_HEAD_BYTES) + Touch(t->track.track, SESSION_TRACK_BYTES);
            sum += Touch(t->track.commands, size_t{t->track.commandCount} * TRACK_COMMAND_BYTES);
        }
        for (uint32_t i = 0; i < l.instrumentCount; ++i) {
            const uint32_t key = LoadLE32(session->pSessionHeader + l.instrumentKeys + size_t{i} * 8);
            const AInstrument* inst = sessions.FindInstrument(key);
            if (inst == nullptr) continue;
            sum += Touch(inst->data, INSTRUMENT_HEAD_BYTES + size_t{inst->ntones} * INSTRUMENT_TONE_BYTES);
            for (uint32_t t = 0; t < inst->ntones; ++t) sum += Touch(inst->sampleHeaders[t], SAMPLE_HEADER_READ_BYTES);
        }
    }
    if (!sessions.FreeSession(session)) fuzz::Fail("a session could not be freed");
    return static_cast<int>(sum & 0);
}
