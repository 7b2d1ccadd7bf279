// The emitter least form: track events recorded, the queue flush.
#include "audio/game/sys/emitter.h"

#include "audio/game/cmn/track.h"

namespace {

struct EventLog {
    EmitterTrackEvent events[EMITTER_EVENT_LOG];
    uint32_t count;
};

EventLog g_log{};

}  // namespace

bool Emitter_TrackCallback(EmitterInstance* instance, uint32_t track, uint32_t reason) {
    if (g_log.count < EMITTER_EVENT_LOG) g_log.events[g_log.count] = EmitterTrackEvent{instance, track, reason};
    ++g_log.count;
    return false;
}

void Emitter_FlushQueue(TrackPerformance* p) {
    if (p != nullptr) p->nextVar = TRACK_VAR_NONE;
}

uint32_t Emitter_TrackEventCount() { return g_log.count; }

const EmitterTrackEvent* Emitter_TrackEventAt(uint32_t index) {
    return index < g_log.count && index < EMITTER_EVENT_LOG ? &g_log.events[index] : nullptr;
}

void Emitter_ClearTrackEvents() { g_log = EventLog{}; }
