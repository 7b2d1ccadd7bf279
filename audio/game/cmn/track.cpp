// Tracks and performances: the generator and renderer tables, performance
// set-up, variations, the four renderers and the voice slots.
#include "audio/game/cmn/track.h"

#include <cstring>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/sequence.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/emitter.h"
#include "audio/game/sys/soundbank.h"
#include "common/byteorder.h"
#include "modules/vehicleai/randomfloat.h"

namespace F = SessionTrackField;

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

// Generator type 1 has no generator: its tracks start nothing and end at
// once, so the game sees the sound as finished.
TrackPerformance* NoGenAlloc(EmitterInstance*, const ASessionTrack*, float, uint8_t) { return nullptr; }
void NoGenFree(TrackPerformance*) {}
bool NoGenUpdate(TrackPerformance*, const EmitterTrackParams* u) {
    if (u != nullptr && u->pemit != nullptr && (u->flags & EMITTER_UPD_START))
        Emitter_TrackCallback(u->pemit, EmitterUpdTrack(u->flags), EMITTER_TRACK_CB_END);
    return false;
}
bool NoGenStart(TrackPerformance*, uint8_t, uint8_t) { return false; }
void NoGenStop(TrackPerformance*, bool) {}
bool NoGenTick(TrackPerformance*, float) { return false; }
constexpr TrackGenInterface kNoGenerator{NoGenAlloc, NoGenFree, NoGenUpdate, NoGenStart, NoGenStop, NoGenTick};

struct TrackModule {
    // Both generator entries start as the do-nothing table, so a lookup yields callable functions
    // even before a generator is registered. The renderer table starts null instead, and
    // TrackRender checks for that.
    TrackGenInterface generators[TRACK_GENTYPE_NB] = {kNoGenerator, kNoGenerator};
    TrackRenderer renderers[EMITTER_RDRTYPE_NB][TRACK_SRCTYPE_NB] = {};
};

TrackModule g_track;

const char* StateName(uint32_t state) {
    return state == PERFORMANCE_STATE_STOPPED ? "PERFORMANCE_STATE_STOPPED" : "PERFORMANCE_STATE_STOPPING";
}

int VoicePolyOf(const TrackPerformance* p) { return p->flags.voicePoly; }
// The count stops at zero; with the unsigned n, a plain subtraction below it would wrap to a huge
// number.
void DropVoicePoly(TrackPerformance* p, uint32_t n) {
    p->flags.voicePoly = p->flags.voicePoly > n ? p->flags.voicePoly - n : 0;
}

// The channel volume of the emitter's template, or 1.0 when the mixer does
// not know the channel.
float MixLevel(const EmitterInstance* e) {
    float volume = 1.0f;
    float pitch = 1.0f;
    AMixer* mixer = AMixer::GetSingletonPtr();
    if (e != nullptr && e->pres != nullptr && mixer != nullptr &&
        mixer->GetChannel(EmitterTemplate_MixChannel(e->pres), &volume, &pitch))
        return volume;
    return 1.0f;
}

// The next slot of a walk by n; a pair never straddles the last slot.
uint32_t NextSlot(uint32_t s, uint32_t n, uint32_t max) {
    // With pairs in 5 slots, slot 2 leads to 4, where 4 + 2 passes 5, so the walk returns to 0 and
    // slot 4 goes unused. With single voices in 4 slots, 3 leads back to 0.
    s += n;
    return s + n > max ? 0 : s;
}

void RenderVoice(EmitterInstance* e, AVoice* v, const VoiceRenderParams& params) {
    // The request in Track_RndrAllocVoices names no bank, so the voice takes the emitter's bank
    // here, ahead of Voice_Render.
    v->bank = e->bank;
    Voice_Render(v, &params);
}

}  // namespace

// ------------------------------------------------------------------ module

bool Track_InitModule() {
    // The first index is the emitter's renderer type; the second is 0 for mono and 1 for stereo
    // tracks. Track_SetRenderer reads the table the same way, so both places must agree on this
    // order.
    Track_RegRdrInterface(0, 0, TrackRenderMono);
    Track_RegRdrInterface(0, 1, TrackRenderStereo);
    Track_RegRdrInterface(1, 0, TrackRender3D);
    Track_RegRdrInterface(1, 1, TrackRenderStereo3D);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_InitModule() %s\n", "OK.");
    return true;
}

void Track_RegGenInterface(uint32_t genType, const TrackGenInterface& gen) {
    AUDIO_CHECK(genType < TRACK_GENTYPE_NB, , "Track_RegGenInterface(%d): bad genType (max %d)!\n",
                static_cast<int>(genType), static_cast<int>(TRACK_GENTYPE_NB));
    // The table is copied, so the caller's struct need not outlive the call. Pointers that
    // Track_GetGenInterface gave out earlier point into this entry and see the new functions.
    g_track.generators[genType] = gen;
}

void Track_RegRdrInterface(uint32_t rdrType, uint32_t srcType, TrackRenderer renderer) {
    AUDIO_CHECK(rdrType < EMITTER_RDRTYPE_NB, , "Track_RegRdrInterface(%d): bad rdrType (max %d)!\n",
                static_cast<int>(rdrType), static_cast<int>(EMITTER_RDRTYPE_NB));
    AUDIO_CHECK(srcType < TRACK_SRCTYPE_NB, , "Track_RegRdrInterface(%d): bad srcType (max %d)!\n",
                static_cast<int>(srcType), static_cast<int>(TRACK_SRCTYPE_NB));
    g_track.renderers[rdrType][srcType] = renderer;
}

const TrackGenInterface* Track_GetGenInterface(const ASessionTrack* track) {
    const bool type1 = track != nullptr && (Track_Flags(track) & TRACK_FLAG_GENTYPE1) != 0;
    return &g_track.generators[type1 ? 1 : 0];
}

void Track_ExitSession() {
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_ExitSession().\n");
    Sequence_ExitSession();
}

void Track_Cycle(float dt) { Sequence_Cycle(dt); }

void Track_FlushSession(ASession* session) { Sequence_StopSessionPerfs(session); }
void Track_FreeSession(ASession* session) { Sequence_FreeSessionPerfs(session); }

void Track_PrintDescription(const ASessionTrack& track) {
    if (track.track == nullptr) return;
    const ASessionTrack* t = &track;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "    flags %d, varsel %d, voicePoly %d, ncmds %d, vars %d\n",
                     static_cast<int>(Track_Flags(t)), Track_Varsel(t), Track_VoicePoly(t), Track_Ncmds(t),
                     Track_NvarsPerRange(t));
}

bool Track_Check(const ASessionTrack& track) {
    AUDIO_CHECK(track.track != nullptr, false, "Track_Check(): uninitialized resource.\n");
    const ASessionTrack* t = &track;
    ZU_ASSERT_MSG(Track_Varsel(t) < TRACK_VARS_NB, "bad variation select mode %d (max %d).\n", Track_Varsel(t),
                  static_cast<int>(TRACK_VARS_NB));
    Track_PrintDescription(track);
    // Past 8 slots a performance would index beyond its voices, and without
    // a variation the variation choice would wrap: such a track is refused.
    // No slot at all is only asserted: such a track's notes find no slot.
    ZU_ASSERT_MSG(Track_VoicePoly(t) > 0, "bad voice polyphony %d (min: 1, max: %d).\n", Track_VoicePoly(t),
                  static_cast<int>(TRACK_MAX_VOICES));
    AUDIO_CHECK(Track_VoicePoly(t) <= TRACK_MAX_VOICES, false, "bad voice polyphony %d (min: 1, max: %d).\n",
                Track_VoicePoly(t), static_cast<int>(TRACK_MAX_VOICES));
    AUDIO_CHECK(Track_NvarsPerRange(t) > 0, false, "there must be at least 1 variation on a sequencer track.\n");
    Track_CheckCommands(track);
    return true;
}

// ------------------------------------------------------------- performance

void Track_InitPerformance(TrackPerformance* p, EmitterInstance* e, const ASessionTrack* track, float attn,
                           uint8_t trkID) {
    ZU_ASSERT(track);
    ZU_ASSERT(e);
    ZU_ASSERT(p);
    // If a piece is missing, the performance is left as it was, with no link to the emitter, and
    // nothing is returned to say so. The bank is required because the session is read from it
    // below.
    if (track == nullptr || e == nullptr || p == nullptr || e->bank == nullptr) return;
    p->pres = track;
    p->trackAttn = 1.0f;
    p->attn = attn;
    p->pitchBend = 1.0f;
    p->pitchRamp = 0.0f;
    p->trkID = trkID;
    p->var = TRACK_VAR_NONE;
    p->nextVar = TRACK_VAR_NONE;
    p->state = PERFORMANCE_STATE_ALLOCATED;
    p->flags = TrackPerfFlags{};
    p->mods.flags = 0;
    p->session = e->bank->pSession;
    p->nextVoice = 0;
    const uint8_t poly = Track_VoicePoly(track);
    // The slot walks use this value as their bound, so it is held to the size of the voices array:
    // 12 would become 8.
    p->maxVoicePolyphony = poly <= TRACK_MAX_VOICES ? poly : TRACK_MAX_VOICES;
    p->pins = track->instrument;
    e->track = p;
    p->pemit = e;
    p->guid = e->pres != nullptr ? EmitterTemplate_SoundId(e->pres) : 0;
    for (AVoice*& v : p->voices) v = nullptr;
}

// Detaches the performance from its emitter and marks it free. It does not delete voices: one left
// in a slot would still carry this performance in usr and report to it through Track_VoiceEndCB,
// so the voices must be gone first.
void Track_ExiPerformance(TrackPerformance* p) {
    AUDIO_CHECK(!((p)->state == PERFORMANCE_STATE_FREE), , "Track_ExiPerformance: perf is already free !\n");
    ZU_ASSERT_MSG(p->pres != 0, "Track_ExiPerformance: bad resource pointer !\n");
    if (EmitterInstance* e = p->pemit) {
        // Both links are cut before the callback, so an emitter that reacts to the end event no
        // longer finds this performance attached. The state turns to free only afterwards, so
        // during the callback the performance does not count as free.
        e->track = nullptr;
        p->pemit = nullptr;
        Emitter_TrackCallback(e, p->trkID, EMITTER_TRACK_CB_END);
    }
    p->pres = nullptr;
    p->pins = nullptr;
    p->session = nullptr;
    p->pfRender = nullptr;
    p->state = PERFORMANCE_STATE_FREE;
}

void Track_SetRenderer(TrackPerformance* p, uint32_t rdrType) {
    AUDIO_CHECK(rdrType < EMITTER_RDRTYPE_NB, , "rdrType < EMITTER_RDRTYPE_NB");
    AUDIO_CHECK(p->pres != 0, , "Track_SetRenderer(): bad resource pointer !\n");
    // Either stereo flag selects the stereo column, in line with the two voices that
    // Track_RndrGetNbVoices reports for the same flags.
    const uint32_t src = (Track_Flags(p->pres) & (TRACK_FLAG_STEREO_STAGGER | TRACK_FLAG_STEREO)) ? 1 : 0;
    p->pfRender = g_track.renderers[rdrType][src];
}

bool Track_Start(TrackPerformance* p) {
    AUDIO_CHECK(p->pres, false, "Track_Start(): uninitialized resource.\n");
    if (p->pins == nullptr) return false;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_Start(perfID %d, guid 0x%08x, trkID %d).\n", p->perfID, p->guid, p->trkID);
    // Modifiers left by an earlier run are dropped, because Track_StartVoices hands p->mods to the
    // notes it starts.
    p->mods.flags = 0;
    return true;
}

void Track_Stop(TrackPerformance* p, bool hard) {
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_Stop(perfID %d, guid 0x%08x, trkID %d)\n", p->perfID, p->guid, p->trkID);
    AUDIO_CHECK(p->pres != 0, , "Track_Stop(): uninitialized resource.\n");
    Track_StopVoices(p, hard);
    Emitter_FlushQueue(p);
}

// A hard stop deletes the voices at once and ends in STOPPED. A soft stop asks the voices to stop
// and goes to STOPPING; Track_VoiceEndCB moves the performance on to STOPPED when the last voice
// reports its end. With no voice to wait for, a soft stop goes straight to STOPPED, since no
// callback would come.
void Track_StopVoices(TrackPerformance* p, bool hard) {
    if (hard) {
        for (AVoice*& v : p->voices) {
            if (v != nullptr) Voice_Delete(v);
            v = nullptr;
        }
        p->state = PERFORMANCE_STATE_STOPPED;
        p->flags.voicePoly = 0;
    } else if (p->state != PERFORMANCE_STATE_STOPPING) {
        bool any = false;
        for (AVoice* v : p->voices)
            if (v != nullptr) {
                Voice_Stop(v);
                any = true;
            }
        p->state = any ? PERFORMANCE_STATE_STOPPING : PERFORMANCE_STATE_STOPPED;
    }
    AudioDebugPrintf(AUDIO_DBG_TRACK, " ********> %s.\n\n", StateName(p->state));
}

void Track_Tick(TrackPerformance* p, float dt) {
    AUDIO_CHECK(p->state != PERFORMANCE_STATE_FREE, , "Track_Tick(): but perf is freed !\n");
    AUDIO_CHECK(p->pres != 0, , "Track_Tick(): uninitialized resource.\n");
    // Without a ramp nothing below runs, so a bend that was set directly to 0 or 4 does not stop
    // the track here.
    if (p->pitchRamp == 0.0f) return;
    // dt is in seconds and the ramp is per millisecond: with dt 0.016 and a ramp of 0.01, the bend
    // rises by 16 * 0.01, from 1.0 to 1.16.
    p->pitchBend += (dt / 0.001f) * p->pitchRamp;
    if (p->pitchBend < 0.0f) p->pitchBend = 0.0f;
    if (p->pitchBend > 4.0f) p->pitchBend = 4.0f;
    // The exact comparison works because the clamps above assign these very values. Reaching
    // either end of the range stops the track hard.
    if (p->pitchBend == 0.0f || p->pitchBend == 4.0f) Track_Stop(p, true);
}

// A requested variation counts only when the track's selection mode is 0 and v is neither of the
// two special values. Otherwise AutoSelectVariation chooses, so a track in another mode cannot be
// forced to a given variation.
void Track_SetupVariation(TrackPerformance* p, uint8_t v) {
    const ASessionTrack* t = p->pres;
    AUDIO_CHECK(t != 0, , "Track_SetupVariation(): bad resource pointer.\n");
    ZU_ASSERT_MSG(p->pins != 0,
                  "\nTrack_SetupVariation(perfID %d, guid 0x%08x, trkID %d, var %d):\n*** NO INSTRUMENT ! ***\n\n",
                  p->perfID, p->guid, p->trkID, v);
    const uint8_t n = Track_NvarsPerRange(t);
    if (Track_Varsel(t) == 0 && v != TRACK_VAR_NONE && v != TRACK_VAR_AUTO) {
        // A number past the end is reported and held to the last variation: with 4 variations, 9
        // becomes 3.
        if (v >= n) {
            ReportPrintf(AUDIO_REPORT_CODE, "Track_SetupVariation(tmpl %d, trk %d, var %d): bad var (max %d)\n",
                         static_cast<int>(p->guid), p->trkID, v, n - 1);
            v = n > 0 ? static_cast<uint8_t>(n - 1) : 0;
        }
        p->var = v;
    } else {
        AutoSelectVariation(p);
    }
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_SetupVariation(perfID %d, guid 0x%08x, trkID %d): [%d]\n", p->perfID,
                     p->guid, p->trkID, p->var);
}

void AutoSelectVariation(TrackPerformance* p) {
    const ASessionTrack* t = p->pres;
    const uint32_t n = Track_NvarsPerRange(t);
    if (n < 2) {
        p->var = 0;
        return;
    }
    const uint8_t mode = Track_Varsel(t);
    uint32_t r;
    if (mode < 4) {
        // n - 1 draws keep room for the step past a repeat.
        r = static_cast<uint32_t>(RandomFloat() * static_cast<float>(n - 1));
        ZU_ASSERT_MSG(r < n, "AutoSelectVariation(perfID %d, guid 0x%08x, trkID %d): RandIntRange FAILURE !\n",
                      p->perfID, p->guid, p->trkID);
        // Mode 2 compares with this performance's own last variation. Mode 3 compares with
        // lastVar, which is kept on the track and so shared by the performances that play it.
        if (mode == 2 && r == p->var) ++r;
        if (mode == 3 && r == t->lastVar) ++r;
    } else {
        // Modes of 4 and above step in order: with 4 variations, var 3 gives 4, which wraps to 0
        // below.
        r = static_cast<uint8_t>(p->var + 1);
    }
    if (r >= n) r -= n;
    // One subtraction covers a step just past the end; the modulo catches a var left far above n.
    // With n 4 and var 9, r is 10, then 6, then 2.
    if (r >= n) r %= n;
    p->var = static_cast<uint8_t>(r);
    t->lastVar = p->var;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "AutoSelectVariation( perfID %d, guid 0x%08x, trkID %d: picked var %d within [0 - %d])\n",
                     p->perfID, p->guid, p->trkID, p->var, static_cast<int>(n));
}

void TrackRender(TrackPerformance* p) {
    if (p->pemit == nullptr || p->pins == nullptr) return;
    // The level joins the mixer channel's volume and trackAttn. p->attn is left out here; the two
    // 3D renderers multiply it in through Params3D.
    const float level = MixLevel(p->pemit) * p->trackAttn;
    AUDIO_CHECK(p->pfRender, , "TrackRender(): NO RENDERER !\n");
    p->pfRender(p->pemit, p, level);
}

// --------------------------------------------------------------- renderers

void TrackRenderMono(EmitterInstance* e, TrackPerformance* p, float level) {
    for (uint32_t s = 0; s < p->maxVoicePolyphony; ++s) {
        AVoice* v = p->voices[s];
        if (v == nullptr) continue;
        VoiceRenderParams params{};
        params.pitch = p->pitchBend;
        // The product is clamped to the int16_t range before the narrowing cast. Velocity 100 at
        // level 0.5 gives 50. A mono voice has yaw 0, straight ahead.
        params.volume = VoiceVolume{static_cast<int16_t>(TruncClamp(static_cast<float>(v->velocity) * level, INT16_MIN, INT16_MAX)), 0.0f};
        params.rvbSend = 127;
        params.apply = VOICE_APPLY_VOLUME | VOICE_APPLY_PITCH;
        AudioDebugPrintf(AUDIO_DBG_TRACK, "TrackRenderMono: base %d, vols[abs: %d, yaw: %5.2f], attn %f, pitch %f",
                         v->velocity, params.volume.abs, static_cast<double>(params.volume.yaw),
                         static_cast<double>(level), static_cast<double>(params.pitch));
        RenderVoice(e, v, params);
    }
}

void TrackRenderStereo(EmitterInstance* e, TrackPerformance* p, float level) {
    const bool stagger = (Track_Flags(p->pres) & TRACK_FLAG_STEREO_STAGGER) != 0;
    for (uint32_t s = 0; s < p->maxVoicePolyphony; ++s) {
        AVoice* v = p->voices[s];
        if (v == nullptr) continue;
        // The slot's parity decides the side: even slots go left at -pi/2, odd ones right. This
        // relies on Track_RndrAllocVoices placing pairs at even slots.
        const bool odd = (s & 1) != 0;
        // The late channel of a staggered pair starts one frame after its partner.
        if (stagger && odd == (p->flags.alternate != 0) && (v->flags & VOICE_FLAG_NOT_RENDERED)) {
            // Clearing the flag applies the delay once per voice, on its first render.
            // Track_RndrAllocVoices flips alternate with each staggered pair, so the late side
            // changes from pair to pair: right when alternate is set, left when it is clear.
            v->flags &= static_cast<uint16_t>(~VOICE_FLAG_NOT_RENDERED);
            v->timer = 1;
        }
        VoiceRenderParams params{};
        params.pitch = p->pitchBend;
        params.volume = VoiceVolume{static_cast<int16_t>(TruncClamp(static_cast<float>(v->velocity) * level, INT16_MIN, INT16_MAX)), odd ? kHalfPi : -kHalfPi};
        params.rvbSend = 31;
        params.apply = VOICE_APPLY_VOLUME | VOICE_APPLY_PITCH;
        AudioDebugPrintf(AUDIO_DBG_TRACK, "TrackRenderStereo: base %d, vols[abs: %d, yaw: %5.2f], attn %f, pitch %f\n",
                         v->velocity, params.volume.abs, static_cast<double>(params.volume.yaw),
                         static_cast<double>(level), static_cast<double>(params.pitch));
        RenderVoice(e, v, params);
    }
}

namespace {

// Both 3D renderers build on this. Doppler multiplies the pitch bend and p->attn the volume:
// velocity 100, level 0.5 and attn 0.5 give 25. rvbSend keeps its initial value unless the
// renderer sets it afterwards, as TrackRender3D does.
VoiceRenderParams Params3D(const EmitterInstance* e, const TrackPerformance* p, const AVoice* v, float level) {
    VoiceRenderParams params{};
    params.pitch = e->dopplerFactor * p->pitchBend;
    params.volume =
        VoiceVolume{static_cast<int16_t>(TruncClamp(static_cast<float>(v->velocity) * level * p->attn, INT16_MIN, INT16_MAX)), e->azimuth};
    params.apply = VOICE_APPLY_VOLUME | VOICE_APPLY_PITCH;
    return params;
}

}  // namespace

void TrackRender3D(EmitterInstance* e, TrackPerformance* p, float level) {
    for (uint32_t s = 0; s < p->maxVoicePolyphony; ++s) {
        AVoice* v = p->voices[s];
        if (v == nullptr) continue;
        VoiceRenderParams params = Params3D(e, p, v, level);
        params.rvbSend = 63;
        AudioDebugPrintf(AUDIO_DBG_TRACK, "TrackRender3D: guid 0x%08x, Trk %d: dist %f, attn %f, yaw[%f], basevol 0x%08x\n",
                         p->guid, p->trkID, static_cast<double>(e->distance), static_cast<double>(p->attn),
                         static_cast<double>(e->azimuth), static_cast<unsigned>(params.volume.abs));
        RenderVoice(e, v, params);
    }
}

void TrackRenderStereo3D(EmitterInstance* e, TrackPerformance* p, float level) {
    for (uint32_t s = 0; s < p->maxVoicePolyphony; ++s) {
        AVoice* v = p->voices[s];
        if (v == nullptr) continue;
        // Both voices of a pair get the emitter's one azimuth, so they are not spread left and
        // right as in TrackRenderStereo.
        const VoiceRenderParams params = Params3D(e, p, v, level);
        AudioDebugPrintf(AUDIO_DBG_TRACK, "TrackRenderStereo3D: guid 0x%08x, Trk %d: dist %f, attn %f, pan[%f, %f], basevol %d\n",
                         p->guid, p->trkID, static_cast<double>(e->distance), static_cast<double>(p->attn),
                         static_cast<double>(e->azimuth), static_cast<double>(e->azimuth), params.volume.abs);
        RenderVoice(e, v, params);
    }
}

// ------------------------------------------------------------- voice slots

uint32_t Track_RndrGetNbVoices(const ASessionTrack* track) {
    AUDIO_CHECK(track != 0, 1, "Track_RndrGetNbVoices(): uninitialized resource !\n");
    return (Track_Flags(track) & (TRACK_FLAG_STEREO_STAGGER | TRACK_FLAG_STEREO)) ? 2 : 1;
}

// Looks for a slot, or a pair for stereo, from nextVoice on and once round. An empty slot is
// taken, and so is one whose voice is RELEASED, which is deleted; voices in other states are left
// alone. Notes that do not loop start as RELEASED and can give way at once, while looping ones
// start LOCKED. Returns the first of n neighbouring slots for Track_StartVoices, or null when no
// slot or voice can be had.
AVoice** Track_RndrAllocVoices(TrackPerformance* p, int16_t baseVolume, bool looping) {
    const uint32_t n = Track_RndrGetNbVoices(p->pres);
    const uint32_t max = p->maxVoicePolyphony;
    AUDIO_CHECK(max >= n, nullptr, "Track_RndrAllocVoices(guid 0x%08x, trkID %d): bad voice polyphony %d (required %d).\n",
                p->guid, p->trkID, static_cast<int>(max), static_cast<int>(n));
    const int32_t initialState = looping ? VOICE_STATE_LOCKED : VOICE_STATE_RELEASED;
    uint32_t s = p->nextVoice + n > max ? 0 : p->nextVoice;
    bool found = false;
    for (uint32_t tries = 0; tries < max / n && !found; ++tries, s = NextSlot(s, n, max)) {
        AVoice* v = p->voices[s];
        if (v == nullptr) {
            found = true;
            // The second voice of a pair can outlast the first. It is deleted so that the new pair
            // gets both slots.
            if (n == 2 && p->voices[s + 1] != nullptr) {
                Voice_Delete(p->voices[s + 1]);
                p->voices[s + 1] = nullptr;
                DropVoicePoly(p, 1);
            }
        } else if (v->state == VOICE_STATE_RELEASED) {
            found = true;
            ZU_ASSERT_MSG(p->flags.voicePoly > 0, "OnKeyOn(STEAL): but no voice playing !\n");
            // The first voice's state alone decided; its partner goes with it whatever its own
            // state.
            for (uint32_t k = 0; k < n; ++k) {
                if (p->voices[s + k] == nullptr) continue;
                Voice_Delete(p->voices[s + k]);
                p->voices[s + k] = nullptr;
                DropVoicePoly(p, 1);
            }
        }
        // Leaves before the loop's increment runs, which would move s off the slot just found.
        if (found) break;
    }
    if (!found) return nullptr;

    VoiceAllocRequest request{};
    request.volume = VoiceVolume{baseVolume, 0.0f};
    request.initialState = initialState;
    const bool dry = (p->pemit != nullptr && p->pemit->pres != nullptr &&
                      (EmitterTemplate_Flags(p->pemit->pres) & EMITTER_FLAG_DRY)) ||
                     (Track_Flags(p->pres) & TRACK_FLAG_DRY) || n == 2;
    request.flags = static_cast<uint16_t>((looping ? VOICE_FLAG_LOOPING : 0) | (dry ? VOICE_FLAG_DRY : 0));
    request.endProc = Track_VoiceEndCB;
    // usr and usr2 carry the performance and the slot index to Track_VoiceEndCB, which finds its
    // way back by them.
    request.usr = reinterpret_cast<uintptr_t>(p);
    for (uint32_t k = 0; k < n; ++k) {
        request.usr2 = s + k;
        AVoice* v = VoiceAllocDls(&request);
        if (v == nullptr) {
            // If the second voice of a pair cannot be had, the first is deleted again, so no half
            // pair remains. voicePoly, nextVoice and alternate change only after the loop and need
            // no undoing, but a voice displaced above stays gone.
            for (uint32_t j = 0; j < k; ++j) {
                Voice_Delete(p->voices[s + j]);
                p->voices[s + j] = nullptr;
            }
            return nullptr;
        }
        p->voices[s + k] = v;
    }
    p->flags.voicePoly = p->flags.voicePoly + n;
    p->nextVoice = static_cast<uint8_t>(s + n >= max ? 0 : s + n);
    if (Track_Flags(p->pres) & TRACK_FLAG_STEREO_STAGGER) p->flags.alternate = !p->flags.alternate;
    ZU_ASSERT_MSG(p->flags.voicePoly <= p->maxVoicePolyphony, "Track_RndrAllocVoices(): bad voicepolyphony management !\n");
    return &p->voices[s];
}

// slots must be the non-null result of Track_RndrAllocVoices, because n entries are read from it.
// Both voices of a pair get the same tone, modifiers, pitch and velocity.
void Track_StartVoices(TrackPerformance* p, AVoice** slots, const uint8_t* tone, uint8_t velocity, float pitch) {
    const uint32_t n = Track_RndrGetNbVoices(p->pres);
    for (uint32_t k = 0; k < n; ++k)
        if (slots[k] != nullptr) Voice_Start(slots[k], tone, &p->mods, pitch, velocity, 0);
}

// Stops at most one note per call, so two key-ons of a tone need two key-offs. Tones match by the
// address of their record, not its content. The search begins just behind nextVoice and goes
// forward round the slots: with 4 mono slots and nextVoice 2 it visits 1, 2, 3, 0.
void Track_StopVoicesOfTone(TrackPerformance* p, const uint8_t* tone) {
    const uint32_t n = Track_RndrGetNbVoices(p->pres);
    const uint32_t max = p->maxVoicePolyphony;
    if (max < n) return;
    int32_t start = static_cast<int32_t>(p->nextVoice) - static_cast<int32_t>(n);
    if (start < 0) start += static_cast<int32_t>(max);
    uint32_t s = static_cast<uint32_t>(start) + n > max ? 0 : static_cast<uint32_t>(start);
    for (uint32_t step = 0; step < max / n; ++step, s = NextSlot(s, n, max)) {
        AVoice* v = p->voices[s];
        // A voice already stopped by an earlier key-off no longer plays its tone.
        if (v == nullptr || v->tone != tone || (v->flags & VOICE_FLAG_STOPPED)) continue;
        Voice_Stop(v);
        if (n == 2 && p->voices[s + 1] != nullptr) Voice_Stop(p->voices[s + 1]);
        return;
    }
}

// Takes an ended voice out of its performance. The order of the checks matters: the pointer is
// tested before it is used, and the slot is range-checked before it indexes voices. The last check
// turns away a report for a slot already cleared or given to another voice, so the count is not
// lowered for it.
void Track_VoiceEndCB(AVoice* voice, uint32_t reason) {
    const char* why = reason == VOICE_END_STOLEN ? "STOLEN" : "NATURAL";
    TrackPerformance* p = reinterpret_cast<TrackPerformance*>(voice->usr);
    const uint32_t slot = static_cast<uint32_t>(voice->usr2);
    AUDIO_CHECK(p, , "Track_VoiceEndCB(** %s **, voiceID %d): boggus perf pointer !\n", why, static_cast<int>(slot));
    AUDIO_CHECK(p->flags.voicePoly > 0 && p->flags.voicePoly <= 8, ,
                "Track_VoiceEndCB(** %s **, guid 0x%08x, trkID %d, voiceID %d): bad voice count %d !\n", why, p->guid,
                p->trkID, static_cast<int>(slot), VoicePolyOf(p));
    AUDIO_CHECK(slot < p->maxVoicePolyphony, ,
                "Track_VoiceEndCB(** %s **, guid 0x%08x, trkID %d, voiceID %d): bad voice index (voicePoly %d) !\n", why,
                p->guid, p->trkID, static_cast<int>(slot), VoicePolyOf(p));
    AUDIO_CHECK(p->voices[slot] == voice, ,
                "Track_VoiceEndCB(** %s **, guid 0x%08x, trkID %d, voiceID %d): bad voice pointer !\n", why, p->guid,
                p->trkID, static_cast<int>(slot));
    p->voices[slot] = nullptr;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_VoiceEndCB(** %s **, poly %d, voiceID %d, chandle %d)\n", why,
                     VoicePolyOf(p) - 1, static_cast<int>(slot), voice->channel);
    DropVoicePoly(p, 1);
    // Only a stopping performance ends with its last voice. One still running goes on without
    // voices, since its commands can start more notes.
    if (p->flags.voicePoly == 0 && p->state == PERFORMANCE_STATE_STOPPING) {
        AudioDebugPrintf(AUDIO_DBG_TRACK, "Track_VoiceEndCB(perfID %d, guid 0x%08x, trkID %d): track ended.\n",
                         p->perfID, p->guid, p->trkID);
        p->state = PERFORMANCE_STATE_STOPPED;
    }
}
