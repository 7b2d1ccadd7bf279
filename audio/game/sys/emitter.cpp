// Emitter instances: the table, the per-frame 3-D update and the track
// setters.
#include "audio/game/sys/emitter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/track.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/asystem.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

// Keeps the table of emitter instances and works out, for each update, what an instance's track
// generator needs to know. Emitter_InitTable must succeed first; Emitter_AddInstance then ties a
// record to its template and bank. For each update Audio_EmiRelPosition writes the
// listener-relative position into the pool entry's shared record, and Emitter_UpdInstance reads it
// there together with the start and stop requests. Track events come back through
// Emitter_TrackCallback, which logs them, relays them and clears the active bit on an end. A
// non-null pres marks a record as in use, and the other functions test it before they touch the
// template.
struct EventLog {
    EmitterTrackEvent events[EMITTER_EVENT_LOG];
    uint32_t count;
};

EventLog g_log{};
EmitterInstance* g_table = nullptr;

struct DistanceCurve {
    float nearDistance, knee, zero, kneeGain, slopeBelow, slopeAbove;
};
// The two slopes of a curve meet at the knee and end at 0 for a distance of 10. The first: 1 - (5
// - 2) * 0.25 = 0.25, then 0.25 - (10 - 5) * 0.05 = 0. The second: 1 - 3 * 0.0666 is about 0.8,
// then 0.8 - 2 * 0.4 = 0. Changing one number means adjusting the others, or the gain jumps at the
// knee.
constexpr DistanceCurve kCurves[2] = {{2.0f, 5.0f, EMITTER_CURVE_ZERO, 0.25f, 0.25f, 0.05f},
                                      {5.0f, 8.0f, EMITTER_CURVE_ZERO, 0.8f, 0.0666f, 0.4f}};
constexpr float kPi = 3.1415927f;
constexpr float kSpeedOfSound = 346.0f;

const ASessionTrack* TrackOf(const EmitterInstance* e) { return &e->pres->track; }

// fmax(-1, fmin(1, v)) in comparisons the compiler keeps inline; a NaN comes
// out as 1, as it does from fmin.
float ClampUnit(float v) {
    const float m = v < 1.0f ? v : 1.0f;
    return m > -1.0f ? m : -1.0f;
}

// The rotation part of a microphone's matrix applied to a world offset as a
// row vector: with the transposed orientation this gives the offset along
// the microphone's own side, up and ahead directions.
void Rotate(const float (*m)[4], const float d[3], float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = d[0] * m[0][j] + d[1] * m[1][j] + d[2] * m[2][j];
}

// Each claimed microphone's view of a point: the relative positions written
// in claim order; their count.
uint32_t RelativeToMicrophones(const float point[3], float (*rel)[3]) {
    const AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr();
    if (mics == nullptr) return 0;
    uint32_t k = 0;
    // i walks the microphone slots while k counts only the claimed ones, so an unclaimed slot
    // leaves no gap in rel. The bound on k protects rel, which has room for EMITTER_MAX_MICS
    // positions.
    for (uint8_t i = 0; i < mics->GetNumMics() && k < EMITTER_MAX_MICS; ++i) {
        const AMicrophone* m = mics->ClaimedMicrophone(i);
        if (m == nullptr) continue;
        const float d[3] = {point[0] - m->position[0], point[1] - m->position[1], point[2] - m->position[2]};
        Rotate(m->orientation, d, rel[k++]);
    }
    return k;
}

uint32_t ClaimedMics() {
    const AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr();
    return mics != nullptr ? mics->GetNumClaimedMics() : 0;
}

// The table index of an instance, or -1 for a record outside the table.
int IndexOf(const EmitterInstance* e) {
    if (g_table == nullptr || e < g_table || e >= g_table + EMITTER_INSTANCES) return -1;
    return static_cast<int>(e - g_table);
}

// The common steps of the track setters: the instance with its template and
// a performance for track 0, or null after the setter's report.
TrackPerformance* SetterTrack(uint8_t index, uint32_t track, const char* name, const char* what, float value) {
    EmitterInstance* e = GetEmitterInstance(index);
    ZU_ASSERT(e != nullptr);
    ZU_ASSERT(track < EMITTER_MAX_TRACKS);
    if (e == nullptr || track >= EMITTER_MAX_TRACKS || e->pres == nullptr) return nullptr;
    const uint32_t guid = EmitterTemplate_SoundId(e->pres);
    const uint8_t ntracks = EmitterTemplate_Ntracks(e->pres);
    // Only track 0 gets past the check above, so this one catches a template that has no tracks at
    // all; the message then gives -1 as the maximum.
    if (track >= ntracks) {
        ZU_ASSERT_MSG(track < ntracks, "%s(instanceID %d, guid 0x%08x, trackID %d, %s %f): bad trackID (max %d).\n",
                      name, index, guid, track, what, static_cast<double>(value), ntracks - 1);
        return nullptr;
    }
    // A setter may come before the first update has given the instance a performance. One is
    // allocated here so that the value has somewhere to be stored.
    if (e->track == nullptr) {
        const ASessionTrack* desc = TrackOf(e);
        e->track = Track_GetGenInterface(desc)->allocPerf(e, desc, 1.0f, static_cast<uint8_t>(track));
    }
    if (e->track == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE,
                     "%s(instanceID %d, guid 0x%08x, trackID %d, %s %f): Destination track failed allocation !\n", name,
                     index, guid, track, what, static_cast<double>(value));
        return nullptr;
    }
    return e->track;
}

}  // namespace

// ------------------------------------------------------------------ table

bool Emitter_InitTable() {
    ASystem* system = ASystem::GetSingletonPtr();
    void* block = system != nullptr ? system->Alloc(sizeof(EmitterInstance) * EMITTER_INSTANCES, 4) : nullptr;
    if (block == nullptr) return false;
    g_table = static_cast<EmitterInstance*>(block);
    // The block is raw memory, so each record is constructed in place. This makes pres null, which
    // marks it free, and the Doppler factor 1.
    for (uint32_t i = 0; i < EMITTER_INSTANCES; ++i) new (&g_table[i]) EmitterInstance{};
    return true;
}

bool Emitter_FreeTable() {
    // Only the block is given back. Instances are not deleted here, so performances they still
    // hold are not released by this call.
    if (g_table != nullptr) {
        if (ASystem* system = ASystem::GetSingletonPtr()) system->Free(g_table);
    }
    g_table = nullptr;
    return true;
}

// No range check is needed: an 8-bit index runs from 0 to 255 and the table has 256 records. Null
// therefore means only that there is no table.
EmitterInstance* GetEmitterInstance(uint8_t index) { return g_table != nullptr ? &g_table[index] : nullptr; }

// -------------------------------------------------------------- instances

EmitterInstance* Emitter_AddInstance(uint8_t index, uint32_t soundId) {
    const EmitterTemplate* t = nullptr;
    ASession* session = nullptr;
    if (ASessionManager* sessions = ASessionManager::GetSingletonPtr()) {
        uint8_t type = 0;
        t = sessions->FindAudioScript(soundId, &type, &session);
    }
    EmitterInstance* e = GetEmitterInstance(index);
    EmitterInstance* result = nullptr;
    if (t != nullptr && e != nullptr) {
        ZU_ASSERT_MSG(e->pres == nullptr, "Emitter_AddInstance(instanceID %d, guid 0x%08x): instance already in use.\n",
                      index, soundId);
        // A record in use is left as it is and the caller gets null. Overwriting it would lose the
        // pointer to its performance, which could then no longer be freed.
        if (e->pres == nullptr) {
            // A fresh record; its Doppler factor stays 1.0 until an update
            // measures one, so the first render is not at pitch 0.
            *e = EmitterInstance{};
            e->taken = 255;
            const ASoundManager* sounds = ASoundManager::GetSingletonPtr();
            // The bank stays null when there is no sound manager. Emitter_GarbageCollect treats
            // such an instance as a zombie and deletes it on its next run, whichever session it is
            // given.
            e->bank = sounds != nullptr ? sounds->FindBankBySession(session) : nullptr;
            e->pres = t;
            result = e;
        }
    }
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Emitter_AddInstance(instanceID %d, guid 0x%08x) : %s\n", index, soundId,
                     result != nullptr ? "SUCCESS" : "FAILED");
    return result;
}

void Audio_EmiRelPosition(EmitterPoolEntry* entry) {
    ZU_ASSERT(entry != nullptr);
    if (entry == nullptr) return;
    ZU_ASSERT(entry->pShared != nullptr);
    EmitterInstance* e = entry->pShared;
    // With no claimed microphone the relative position keeps its former value; Emitter_UpdInstance
    // does not read it for distance then, as its own count is 0 too.
    if (e == nullptr || ClaimedMics() == 0) return;
    if (entry->relative == 0) {
        RelativeToMicrophones(entry->position, e->relPos);
        return;
    }
    // The reference needs no null check, since a claimed count above 0 has shown that the manager
    // exists.
    const AMicrophoneManager& mics = AMicrophoneManager::GetSingleton();
    uint32_t k = 0;
    // The stored position is copied once per claimed microphone, in the same order as
    // RelativeToMicrophones uses, so relPos has one layout for both kinds of entry.
    for (uint8_t i = 0; i < mics.GetNumMics() && k < EMITTER_MAX_MICS; ++i)
        if (mics.ClaimedMicrophone(i) != nullptr) std::memcpy(e->relPos[k++], entry->position, sizeof e->relPos[0]);
}

// Requests and the relative position are read from pshared, while results and the track live in
// the table record e. The request masks are not cleared here.
bool Emitter_UpdInstance(uint8_t index, EmitterInstance* pshared) {
    EmitterInstance* e = GetEmitterInstance(index);
    ZU_ASSERT(e != nullptr);
    ZU_ASSERT(pshared != nullptr);
    if (e == nullptr || pshared == nullptr || e->pres == nullptr) return false;
    const uint8_t flags = EmitterTemplate_Flags(e->pres);
    const ASessionTrack* desc0 = TrackOf(e);
    float distance = 0.0f;
    bool audible = true;
    // Done before the audibility test, so a start counts as active even when the emitter is out of
    // range. The end event sent further down clears the bit again.
    e->activeMask |= pshared->startMask;
    if (flags & EMITTER_FLAG_POSITIONAL) {
        const uint32_t n = ClaimedMics() < EMITTER_MAX_MICS ? ClaimedMics() : EMITTER_MAX_MICS;
        // The address of the single distance field serves as an array of EMITTER_MAX_MICS entries.
        // This holds only while that maximum is 1; a larger one needs a real array in
        // EmitterInstance.
        distance = Emitter_MinDistance(&e->distance, n, pshared->relPos);
        // Emitter_MinDistance writes nothing for a count of 0, so the field is set to EMITTER_FAR
        // by hand instead of keeping an old distance.
        if (n == 0) e->distance = distance;
        // The radius itself is already out of range: with radius 10, a distance of 9.5 is audible
        // and 10 is not. A sound that is not positional skips this test and stays audible.
        audible = distance - EmitterTemplate_Radius(e->pres) < 0.0f;
        if (audible) {
            if (n < 2) Emitter_Azimuth(e->distance, n, pshared->relPos[0], &e->azimuth);
            if (flags & EMITTER_FLAG_DOPPLER) {
                const float scale = Track_FloatField(desc0, SessionTrackField::kDopplerScale);
                if (Emitter_Doppler(&e->distance, n, e->prevDistance, scale, &e->dopplerFactor) &&
                    std::fabs(e->dopplerFactor - 1.0f) > EMITTER_EPSILON)
                    AudioDebugPrintf(AUDIO_DBG_SOUND, "Doppler3D(%d): %f\n", index,
                                     static_cast<double>(e->dopplerFactor));
            } else {
                e->dopplerFactor = 1.0f;
            }
            // Must follow the Doppler step, which compares the new distance with this one. Stored
            // first, the difference would be 0 and the factor would stay 1.
            e->prevDistance = distance;
        }
    }
    const uint8_t ntracks = EmitterTemplate_Ntracks(e->pres) < EMITTER_MAX_TRACKS ? EmitterTemplate_Ntracks(e->pres)
                                                                                  : EMITTER_MAX_TRACKS;
    bool sounding = false;
    // A track that has just left its radius is still updated while its attn is above the epsilon.
    // Without this the generator would not be handed the gain for the new distance.
    if (!audible) sounding = e->track != nullptr && e->track->attn > EMITTER_EPSILON;
    if (audible || sounding) {
        for (uint32_t t = 0; t < ntracks; ++t) {
            const uint32_t bit = 1u << t;
            const ASessionTrack* desc = desc0;
            const TrackGenInterface* gen = Track_GetGenInterface(desc);
            float attn = 1.0f;
            if (flags & EMITTER_FLAG_POSITIONAL) {
                const bool curve1 = (flags & EMITTER_FLAG_DISTANCE_CURVE1) || (Track_Flags(desc) & TRACK_FLAG_DISTANCE_CURVE1);
                attn = Emitter_DistanceGain(distance, Track_FloatField(desc, SessionTrackField::kDistanceScale),
                                            curve1 ? 1 : 0);
            }
            const uint16_t mode = (pshared->playMode >> (2 * t)) & 3;
            // Packs the request for the generator: start, stop and active in bits 0 to 2, the play
            // mode from bit 3 and the track from bit 5. Starting track 0 with mode 2 gives 1 + 4 +
            // 16 = 0x15, the 4 because activeMask already holds the new start. Mode 3 is sent as
            // EMITTER_UPD_OVERRIDE instead, giving 0x205, and EmitterUpdPlayMode then reads 0.
            uint16_t u = static_cast<uint16_t>(((pshared->startMask & bit) ? EMITTER_UPD_START : 0) |
                                               ((pshared->stopMask & bit) ? EMITTER_UPD_STOP : 0) |
                                               ((e->activeMask & bit) ? EMITTER_UPD_START_ACTIVE : 0) | (t << 5));
            u = static_cast<uint16_t>(u | (mode == TRACK_PLAYMODE_OVERRIDE ? EMITTER_UPD_OVERRIDE : mode << 3));
            // The block lives on the stack for this one call, so a generator must copy what it
            // wants to keep.
            const EmitterTrackParams params{e, desc, attn, e->hInstrument, u, pshared->startValue[t]};
            gen->updatePerf(e->track, &params);
        }
    } else if (pshared->startMask != 0 && !(Track_Flags(desc0) & TRACK_DESC_NO_END_WHEN_INAUDIBLE)) {
        AudioDebugPrintf(AUDIO_DBG_SOUND, "Emitter_UpdInstance: calling EMITTER_TRACK_CB_END for track %d (not audible).\n", 0);
        // No generator runs for a start out of range, so the end is reported from here; otherwise
        // the pool entry would wait for an event that never comes.
        Emitter_TrackCallback(e, 0, EMITTER_TRACK_CB_END);
    }
    return true;
}

bool Emitter_DelInstance(uint8_t index) {
    EmitterInstance* e = GetEmitterInstance(index);
    if (e == nullptr || e->pres == nullptr) return false;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Emitter_DelInstance(instanceID %d, guid 0x%08x)\n", index,
                     EmitterTemplate_SoundId(e->pres));
    // The instance is free before its track goes: releasing the track sends
    // its end event, whose stop-on-end callback must find nothing to delete.
    const TrackGenInterface* gen = Track_GetGenInterface(TrackOf(e));
    TrackPerformance* track = e->track;
    // The generator had to be fetched before this line, because TrackOf reads through pres. A
    // nested Emitter_DelInstance for the same index now returns false at its first check.
    e->pres = nullptr;
    if (track != nullptr) gen->freePerf(track);
    e->track = nullptr;
    return true;
}

// Run this while the session's data is still readable: deleting an instance reads its template for
// the sound id and the track generator.
bool Emitter_GarbageCollect(ASession* session) {
    ZU_ASSERT(g_table != nullptr);
    if (g_table == nullptr) return false;
    for (uint32_t i = 0; i < EMITTER_INSTANCES; ++i) {
        const EmitterInstance& e = g_table[i];
        if (e.pres == nullptr) continue;
        const uint32_t guid = EmitterTemplate_SoundId(e.pres);
        // Tested first, as the other branch reads the session through the bank.
        if (e.bank == nullptr) {
            ReportPrintf(AUDIO_REPORT_CODE, "AUDIO: ZOMBIE EMITTER INSTANCE %d, guid 0x%08x\n", static_cast<int>(i), guid);
            Emitter_DelInstance(static_cast<uint8_t>(i));
        } else if (e.bank->pSession == session) {
            ReportPrintf(AUDIO_REPORT_CODE, "AUDIO: GARBAGE COLLECTING EMITTER INSTANCE %d, guid 0x%08x\n",
                         static_cast<int>(i), guid);
            Emitter_DelInstance(static_cast<uint8_t>(i));
        }
    }
    return true;
}

// ------------------------------------------------------------ track events

bool Emitter_TrackCallback(EmitterInstance* instance, uint32_t track, uint32_t reason) {
    ZU_ASSERT(instance != nullptr);
    if (instance == nullptr) return false;
    if (g_log.count < EMITTER_EVENT_LOG) g_log.events[g_log.count] = EmitterTrackEvent{instance, track, reason};
    // Counts on past the log's capacity: the first 64 events since the last clear are stored,
    // later ones are only counted.
    ++g_log.count;
    const int index = IndexOf(instance);
    // An instance outside the table has no index and so no pool entry; its events are logged but
    // not relayed.
    if (index >= 0) Audio_EmiTrkCB(static_cast<uint8_t>(index), track, reason);
    // Comes after the relay, so the track still counts as active while the pool entry handles the
    // event. A loop event leaves the bit set. The limit of 8 is the width of the mask.
    if (reason == EMITTER_TRACK_CB_END && track < 8) instance->activeMask &= static_cast<uint8_t>(~(1u << track));
    return false;
}

void Emitter_FlushQueue(TrackPerformance* p) {
    if (p != nullptr) p->nextVar = TRACK_VAR_NONE;
}

uint32_t Emitter_TrackEventCount() { return g_log.count; }

const EmitterTrackEvent* Emitter_TrackEventAt(uint32_t index) {
    // Both limits are needed because the count can exceed the log. After 70 events, index 65 is
    // below the count but has no entry, so the result is null.
    return index < g_log.count && index < EMITTER_EVENT_LOG ? &g_log.events[index] : nullptr;
}

void Emitter_ClearTrackEvents() { g_log = EventLog{}; }

// ----------------------------------------------------------------- setters

bool Emitter_SetTrackAttenuation(uint8_t index, uint32_t track, float value) {
    TrackPerformance* p = SetterTrack(index, track, "Emitter_SetTrackAttenuation", "attn", value);
    if (p == nullptr) return false;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Emitter_SetTrackAttenuation(instanceID %d, trackID %d, attn %f)", index, track,
                     static_cast<double>(value));
    // This is kept apart from attn, the field Emitter_UpdInstance reads to decide whether an
    // inaudible track is still sounding.
    p->trackAttn = value;
    return true;
}

bool Emitter_SetTrackPitchFactor(uint8_t index, uint32_t track, float value) {
    TrackPerformance* p = SetterTrack(index, track, "Emitter_SetTrackPitchFactor", "pitch", value);
    if (p == nullptr) return false;
    p->pitchBend = value;
    p->flags.unused1 = 1;  // the pitch changed
    return true;
}

bool Emitter_SetTrackPitchRamp(uint8_t index, uint32_t track, float value) {
    TrackPerformance* p = SetterTrack(index, track, "Emitter_SetTrackPitchRamp", "deltaPitch", value);
    if (p == nullptr) return false;
    p->pitchRamp = value;
    return true;
}

bool Emitter_FlushTrackQueue(uint8_t index, uint32_t track) {
    EmitterInstance* e = GetEmitterInstance(index);
    if (e == nullptr || track >= EMITTER_MAX_TRACKS) return false;
    // Unlike the setters, this does not allocate a performance: without one there is no queue to
    // empty. The warning prints guid 0 if the instance is free, since pres is not checked here.
    if (e->track != nullptr) {
        Emitter_FlushQueue(e->track);
        return true;
    }
    AudioDebugPrintf(AUDIO_DBG_SOUND,
                     "WARNING: pPerformance == 0, missed Emitter_FlushTrackQueue(instanceID %d, guid 0x%08x, trackID %d)\n",
                     index, Emitter_GetGuid(index), track);
    return false;
}

bool Emitter_TrackPgmChange(uint8_t index, uint32_t track, uint32_t programme) {
    EmitterInstance* e = GetEmitterInstance(index);
    ZU_ASSERT(e != nullptr);
    if (e == nullptr || track >= EMITTER_MAX_TRACKS || e->pres == nullptr) return false;
    if (track >= EmitterTemplate_Ntracks(e->pres)) {
        ZU_ASSERT_MSG(false, "Emitter_TrackPgmChange(instanceID %d, guid 0x%08x, trackID %d, hInstrument %d): bad trackID (max %d).\n",
                      index, EmitterTemplate_SoundId(e->pres), track, programme, EmitterTemplate_Ntracks(e->pres) - 1);
        return false;
    }
    // Stored on the instance and not on the performance, so it works before a track is allocated.
    // It reaches the generator with the next update that calls updatePerf.
    e->hInstrument = programme;
    return true;
}

bool Emitter_PauseTrack(uint8_t, uint32_t) {
    ReportPrintf(AUDIO_REPORT_CODE, "Emitter_PauseTrack(): unsupported\n");
    return false;
}

bool Emitter_CheckTemplate(const EmitterTemplate* t, int16_t number) {
    ZU_ASSERT(t != nullptr);
    if (t == nullptr) return false;
    const uint8_t ntracks = EmitterTemplate_Ntracks(t);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "\n- emitter %d: ntracks %d, polyMax %d, polyCur %d, radius %f\n", number, ntracks,
                     EmitterTemplate_PolyMax(t), EmitterTemplate_PolyCur(t), static_cast<double>(EmitterTemplate_Radius(t)));
    ZU_ASSERT_MSG(ntracks > 0 && ntracks <= EMITTER_MAX_TRACKS, "Emitter_CheckTemplate(%d): track count %d not in range [1 - %d].\n",
                  number, ntracks, EMITTER_MAX_TRACKS);
    // The second limit keeps a bad count from listing more tracks than the one the template type
    // holds.
    for (uint32_t i = 0; i < ntracks && i < EMITTER_MAX_TRACKS; ++i) {
        AudioDebugPrintf(AUDIO_DBG_TRACK, "\t* trackID %d:", static_cast<int>(i));
        Track_PrintDescription(t->track);
    }
    return true;
}

uint32_t Emitter_GetGuid(uint8_t index) {
    const EmitterInstance* e = GetEmitterInstance(index);
    return e != nullptr && e->pres != nullptr ? EmitterTemplate_SoundId(e->pres) : 0;
}

// ------------------------------------------------------------- 3-D helpers

float UAVector_ApproxLength2D(float x, float y) {
    // Estimates the length without a square root, from the larger part hi and the smaller part lo.
    // Up to lo = hi / 2 the result is hi + lo * 31 / 128; beyond that it works out as (106 * hi +
    // 75 * lo) / 128, and the two agree at the border. For (4, 3): sum is 7, t is 618, hi becomes
    // 4.828 and lo becomes 1, which gives 5.07 where the exact length is 5.
    const float a = std::fabs(x), b = std::fabs(y);
    float hi = a > b ? a : b, lo = a > b ? b : a;
    if (hi * 0.5f < lo) {
        const float sum = hi + lo;
        const float t = sum * 64.0f + sum * 8.0f + 2.0f * sum + hi + 32.0f * lo;
        lo = hi - lo;
        hi = t / 128.0f;
    }
    return lo * 0.25f + hi - lo / 128.0f;
}

// The estimate is applied twice, so its errors can add up: (4, 3, 12) gives about 13.23 instead of
// 13.
float UAVector_ApproxLength3D(const float v[3]) { return UAVector_ApproxLength2D(UAVector_ApproxLength2D(v[0], v[1]), v[2]); }

float Emitter_MinDistance(float* distances, uint32_t n, const float (*positions)[3]) {
    if (distances == nullptr || positions == nullptr) return EMITTER_FAR;
    float least = EMITTER_FAR;
    for (uint32_t i = 0; i < n; ++i) {
        distances[i] = UAVector_ApproxLength3D(positions[i]);
        if (distances[i] < least) least = distances[i];
    }
    return least;
}

float Emitter_DistanceGain(float distance, float scale, uint32_t curve) {
    const DistanceCurve& c = kCurves[curve != 0 ? 1 : 0];
    const float d = distance * scale;
    // On curve 0 with scale 1, distance 4 gives 1 - 2 * 0.25 = 0.5 and distance 7 gives 0.25 - 2 *
    // 0.05 = 0.15. At distance 12 the line has fallen to -0.1, which is why the result is held at
    // 0.
    if (d > c.knee) {
        const float gain = c.kneeGain - (d - c.knee) * c.slopeAbove;
        return gain < 0.0f ? 0.0f : gain;
    }
    if (d > c.nearDistance) return 1.0f - (d - c.nearDistance) * c.slopeBelow;
    return 1.0f;
}

bool Emitter_Azimuth(float distance, uint32_t n, const float* rel, float* out) {
    if (rel == nullptr) return false;
    *out = 0.0f;
    // Within 0.5 of the microphone the azimuth stays 0, straight ahead, which also keeps the
    // divisions away from a distance of 0.
    if (n < 2 && distance > 0.5f) {
        // The clamp keeps asin within its domain if the distance passed in is shorter than the
        // side offset. A negative side offset gives a positive angle: rel (-1, 0, 1) comes out
        // near 0.785. Behind the microphone, at (-1, 0, -1), the angle is mirrored to about 2.356,
        // so results run from -pi/2 to 3pi/2 and not from -pi to pi.
        const float s = ClampUnit(-rel[0] / distance);
        const float c = ClampUnit(rel[2] / distance);
        *out = c > 0.0f ? std::asin(s) : kPi - std::asin(s);
    }
    return true;
}

bool Emitter_Doppler(const float* distances, uint32_t n, float previous, float scale, float* out) {
    float least = EMITTER_FAR;
    for (uint32_t i = 0; i < n; ++i)
        if (distances[i] < least) least = distances[i];
    // Written as a negated comparison so that a NaN scale also ends here, with factor 1.
    if (!(scale > EMITTER_EPSILON)) {
        *out = 1.0f;
        return false;
    }
    // Positive when the sound has come closer since the previous distance. From 10 to 9 with scale
    // 1, v is 32 and the factor 346 / 314, about 1.10; moving away by the same step gives 346 /
    // 378, about 0.92.
    const float v = (previous - least) * 32.0f * scale;
    float f = 1.0f;
    if (std::fabs(v) > EMITTER_EPSILON) {
        // At or above the speed of sound the divisor would be zero or negative, so the factor goes
        // straight to its upper limit of 2.
        f = v < kSpeedOfSound ? kSpeedOfSound / (kSpeedOfSound - v) : 2.0f;
        f = std::fmax(0.5f, std::fmin(2.0f, f));
    }
    *out = f;
    return true;
}

// Does the work of an update without the table; the caller keeps the previous distance. Beyond the
// radius no output is written and the result is still true, so callers must set gain, azimuth and
// doppler beforehand.
bool Emitter_Compute3D(const float point[3], float* prevDistance, float gainScale, const Emitter3DDesc* desc,
                       float* gain, float* azimuth, float* doppler) {
    float rel[EMITTER_MAX_MICS][3] = {};
    float distances[EMITTER_MAX_MICS] = {EMITTER_FAR};
    const uint32_t n = RelativeToMicrophones(point, rel);
    const float distance = Emitter_MinDistance(distances, n, rel);
    // Unlike the test in Emitter_UpdInstance, this one still includes a point exactly at the
    // radius.
    if (distance - desc->radius < EMITTER_EPSILON) {
        *gain = desc->positional ? Emitter_DistanceGain(distance, gainScale, 0) : 1.0f;
        if (desc->positional && n < 2) Emitter_Azimuth(distances[0], n, rel[0], azimuth);
        // Uses a fixed scale of 100 where instances read theirs from the track, so coming 0.01
        // closer already gives v = 32. It must run before prevDistance is replaced below.
        if (desc->doppler) Emitter_Doppler(distances, n, *prevDistance, 100.0f, doppler);
        *prevDistance = distance;
    }
    return true;
}
