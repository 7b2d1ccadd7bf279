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

#include "common/byteorder.h"
#include "tests/fuzz/sessionfuzz.h"

namespace {

// Reads every byte a resolved record offers, so that a bad address shows.
uint32_t Touch(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SessionFuzzInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ASessionManager& sessions = ASessionManager::GetSingleton();
    ASession* session = SessionFuzzAlloc(data, size);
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
