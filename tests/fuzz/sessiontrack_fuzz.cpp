// Session data played: the input's bytes are processed as session data (as
// in the session data target) and, when accepted, every emitter's track is
// started on an emitter and its commands run for two seconds of frames with
// their voices, then the session is freed with whatever still plays.
// Seeds: SessionWriter sessions with looping, varied, stereo and positional
// tracks whose commands use every command id.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/emitter.h"
#include "audio/game/sys/soundbank.h"
#include "tests/fuzz/sessionfuzz.h"

namespace {

constexpr int kFrames = 66;  // of 0.03 s
constexpr uint32_t kMostEmitters = 40;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SessionFuzzInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ASessionManager& sessions = ASessionManager::GetSingleton();
    ASession* session = SessionFuzzAlloc(data, size);
    SoundBank bank;
    bank.pSession = session;
    std::deque<EmitterInstance> emitters;
    if (sessions.ProcessHeader(session)) {
        const ASessionView& view = sessions.GetView(session);
        for (uint32_t i = 0; i < view.templates.size() && i < kMostEmitters; ++i) {
            const AEmitterTemplate* t = &view.templates[i];
            emitters.push_back(EmitterInstance{.pres = t, .bank = &bank, .azimuth = 0.25f, .distance = 3.0f, .dopplerFactor = 1.1f});
        }
        for (int f = 0; f < kFrames; ++f) {
            for (size_t i = 0; i < emitters.size(); ++i) {
                EmitterInstance& e = emitters[i];
                const ASessionTrack* track = &e.pres->track;
                // Every few frames a start request, and the emitter going quiet near the end.
                const uint16_t flags = static_cast<uint16_t>((f % 16 == i % 16 ? EMITTER_UPD_START | EMITTER_UPD_START_ACTIVE : 0) |
                                                             (f == kFrames - 10 ? EMITTER_UPD_STOP : 0));
                const EmitterTrackParams u{&e, track, f < kFrames - 20 ? 1.0f : 0.0f, 0, flags, 255};
                Track_GetGenInterface(track)->updatePerf(e.track, &u);
            }
            Track_Cycle(0.03f);
            Voice_Update();
        }
    }
    if (!sessions.FreeSession(session)) fuzz::Fail("a session could not be freed");
    for (const EmitterInstance& e : emitters)
        if (e.track != nullptr) fuzz::Fail("a performance outlived its session");
    uint32_t used, free;
    Sequence_GetStats(&used, &free);
    if (used != 0) fuzz::Fail("performances left after the session was freed");
    for (int i = 0; i < 8; ++i) Voice_Update();
    uint32_t inUse, voicesFree, steals;
    Voice_GetStats(&inUse, &voicesFree, &steals);
    if (inUse != 0) fuzz::Fail("voices left after the session was freed");
    return 0;
}
