// The performance pool (allocation, polyphony, stealing, the per-frame
// cycle and the emitter's update) and the track command sequencer (timing,
// the 13 command handlers, variations and loops, the load-time repairs).
#include "audio/game/cmn/sequence.h"

#include <cmath>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/emitter.h"
#include "audio/game/sys/soundbank.h"
#include "common/byteorder.h"
#include "common/string.h"
#include "modules/vehicleai/randomfloat.h"

namespace {

// Sequence_Tick decodes each command into a local copy and passes it here, so a handler changes
// the performance and not the stored command. A handler that moves pcurCmd itself must also set
// flags.restart, or the tick steps one command further.
typedef void (*TrackCmdHandler)(const TrackCommand& cmd, TrackPerformance* p);

// The pool owns the memory of the performances. The active list links the allocated ones through
// their own links field, so a performance has to leave the list before its slot returns to the
// pool.
struct SequenceModule {
    UPool pool;
    UList active;
    TrackCmdHandler handlers[TRACK_CMD_NB];
};

SequenceModule g_seq{};

// The cast relies on the list node lying at the very start of TrackPerformance. A null node gives
// a null performance, which is how a walk over the active list ends.
TrackPerformance* AsPerf(UListNode* n) { return reinterpret_cast<TrackPerformance*>(n); }

// Handed to UPool_Init to prepare the slots. The slot index, cut to a byte, becomes perfID, and
// the FREE state makes Sequence_FreePerf refuse a slot that was never handed out.
void PerfSlotInit(UPool*, uint32_t index, void* slot, uintptr_t) {
    TrackPerformance* p = static_cast<TrackPerformance*>(slot);
    p->perfID = static_cast<uint8_t>(index);
    p->state = PERFORMANCE_STATE_FREE;
}

int ComparePerfAttn(const UListNode* a, const UListNode* b) {
    const float d = reinterpret_cast<const TrackPerformance*>(a)->attn - reinterpret_cast<const TrackPerformance*>(b)->attn;
    return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
}

// The id belongs to the emitter's template, so performances of different emitters that play the
// same sound compare equal. Without an emitter or a template the result is 0.
uint32_t PerfSoundId(const TrackPerformance* p) {
    return p->pemit != nullptr && p->pemit->pres != nullptr ? EmitterTemplate_SoundId(p->pemit->pres) : 0;
}

// Names serve the debug messages only. Without an ADebug instance this returns false, and callers
// drop the message but still go on with the steal.
bool SoundName(uint32_t soundId, String& out) {
    const ADebug* debug = ADebug::GetSingletonPtr();
    return debug != nullptr && debug->LookupSoundName(soundId, out);
}

void CountSteal() {
    if (ADebug* debug = ADebug::GetSingletonPtr()) debug->AddStolenPerformance();
}

// Writes byte by byte, low byte first, so neither the host's byte order nor the alignment of p
// matters: 1000 (0x03E8) is stored as E8 03.
void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Turns a signed 16.16 operand into a float: 65536 gives 1.0 and 98304 gives 1.5.
float Fixed16(int32_t v) { return static_cast<float>(v) / 65536.0f; }

// True when the emitter may have another performance of this sound and
// track; a louder request frees the performance that reached the limit.
bool SeqPolyMaxReached(EmitterInstance* e, uint8_t trkID, float attn) {
    // Without a template there is no limit to apply, so the request may go on.
    if (e == nullptr || e->pres == nullptr) return true;
    const uint32_t soundId = EmitterTemplate_SoundId(e->pres);
    const uint32_t polyMax = EmitterTemplate_PolyMax(e->pres);
    // The count cannot reach a limit above the listed performances (and a
    // limit of 0 is never reached): a waiting sound retries every frame, so
    // the walk is skipped where it cannot find anything.
    if (polyMax == 0 || polyMax > g_seq.active.nitems) return true;
    uint32_t count = 0;
    for (UListNode* n = g_seq.active.head; n != nullptr; n = n->next) {
        TrackPerformance* p = AsPerf(n);
        // The limit holds for one track of one sound over all emitters together, not for each
        // emitter alone.
        if (p->trkID != trkID || p->pemit == nullptr || PerfSoundId(p) != soundId) continue;
        // The list runs loudest first, so the match that brings the count to polyMax is the
        // quietest of those counted. With a limit of 2 and matches at 0.9 and 0.5, the request
        // competes with the one at 0.5.
        if (++count != polyMax) continue;
        String name;
        const bool named = SoundName(soundId, name);
        CountSteal();
        // Only a strictly quieter request is turned away. One that is equally loud replaces the
        // older performance.
        if (attn < p->attn) {
            if (named)
                AudioDebugPrintf(AUDIO_DBG_SOUND, "DON'T STEAL: Polymax (%d) exceeded on %s, incoming quieter.\n",
                                 static_cast<int>(polyMax), name.c_str());
            return false;
        }
        if (named)
            AudioDebugPrintf(AUDIO_DBG_SOUND, "STEAL: Polymax (%d) exceeded.  Stealing: %s\n", static_cast<int>(polyMax),
                             name.c_str());
        // This unlinks the node the walk stands on, so the function has to return at once and must
        // not read n->next afterwards.
        Sequence_FreePerf(p);
        return true;
    }
    return true;
}

// Frees the quietest started performance no louder than the request. The
// active list is ordered loudest first, so the walk from the quiet end ends
// at the first performance louder than the request: every one before it is
// at least as loud. A sound that waits for a performance retries every
// frame, and this keeps its failed search to the few quiet entries.
void SeqSmoothSteal(EmitterInstance* e, float attn) {
    for (UListNode* n = g_seq.active.tail; n != nullptr; n = n->prev) {
        TrackPerformance* p = AsPerf(n);
        // An equally loud performance can still be taken, because only a strictly louder one ends
        // the walk.
        if (p->attn > attn) break;
        // A performance that was allocated but not yet started is passed over, so one caller's
        // fresh allocation is not taken by the next request before it could play.
        if (p->state == PERFORMANCE_STATE_ALLOCATED) continue;
        CountSteal();
        String incoming, victim;
        // The level test comes first, so the name lookups are skipped when the message would not
        // be printed.
        if (AudioDebugPasses(AUDIO_DBG_SOUND) && e != nullptr && e->pres != nullptr &&
            SoundName(EmitterTemplate_SoundId(e->pres), incoming) && SoundName(PerfSoundId(p), victim))
            AudioDebugPrintf(AUDIO_DBG_SOUND, "STEAL! SeqSmoothSteal(): %s STEALS %s\n", incoming.c_str(), victim.c_str());
        // One free slot is all that Sequence_AllocPerf needs, so the walk ends with the first
        // victim. It also has to end here, because the node has just been unlinked.
        Sequence_FreePerf(p);
        return;
    }
    if (!AudioDebugPasses(AUDIO_DBG_SOUND)) return;
    AudioDebugPrintf(AUDIO_DBG_SOUND, "WARNING: SeqSmoothSteal(): could not steal a performance!\n");
    String incoming;
    if (e != nullptr && e->pres != nullptr && SoundName(EmitterTemplate_SoundId(e->pres), incoming))
        AudioDebugPrintf(AUDIO_DBG_SOUND, "DON'T STEAL! Chose not steal performance for incoming sound!. (%s)\n",
                         incoming.c_str());
}

// Places an unlinked performance by its attenuation: behind every listed
// one at least as loud, in front of the first quieter one, as an ordered
// insertion from the head would. The search runs from the quiet end, where
// new and followed performances mostly land.
void PlaceByAttn(TrackPerformance* p) {
    // Equal entries stop the search, so they keep their order of arrival. In a list of 0.9, 0.5,
    // 0.2, a new 0.5 passes 0.2, stops at the old 0.5 and goes in between them.
    UListNode* after = g_seq.active.tail;
    while (after != nullptr && ComparePerfAttn(after, &p->links) < 0) after = after->prev;
    // No entry is left when the list is empty or when p is louder than all of it. Both cases make
    // p the new head.
    if (after == nullptr) UList_PushHead(&g_seq.active, &p->links);
    else if (after->next == nullptr) UList_PushTail(&g_seq.active, &p->links);
    else UList_InsertAt(&g_seq.active, &p->links, after->next);
}

// ---------------------------------------------------------------- handlers

void OnNop(const TrackCommand&, TrackPerformance*) {}

// Without the looping flag the track only enters STOPPING here. Once the tick has used up the
// variation's commands, it starts a pending nextVar or settles the state by the voices still held.
void OnEnd(const TrackCommand& cmd, TrackPerformance* p) {
    const ASessionTrack* t = p->pres;
    if (!(Track_Flags(t) & TRACK_FLAG_LOOPING)) {
        p->state = PERFORMANCE_STATE_STOPPING;
        AudioDebugPrintf(AUDIO_DBG_TRACK, "OnEnd(): end.\n");
        return;
    }
    // A loop without a wait would run for ever within one tick: the load
    // repairs such commands, and one that still gets here ends the track.
    if (cmd.deltime == 0) {
        ZU_ASSERT_MSG(cmd.deltime > 0, "OnEnd(loop): with deltime 0 -> infinite loop !\n");
        p->state = PERFORMANCE_STATE_STOPPING;
        return;
    }
    // A performance that is already stopping must not be sent round again.
    if (p->state == PERFORMANCE_STATE_STOPPING) return;
    // A track with a variation mode gets a new choice on each loop. TRACK_VAR_NONE asks for no
    // particular variation and leaves the pick to Track_SetupVariation.
    if (Track_Varsel(t) != 0) Sequence_ResetVariation(p, TRACK_VAR_NONE);
    const uint32_t ahead = static_cast<uint8_t>(cmd.arg8);
    // The commands left before pvarEnd cap the move, so pcurCmd can reach the end of the variation
    // but not pass it: with 5 left, an arg8 of 200 moves it by 5.
    const size_t room = static_cast<size_t>(p->pvarEnd - p->pcurCmd) / TRACK_COMMAND_BYTES;
    p->pcurCmd += (ahead < room ? ahead : room) * TRACK_COMMAND_BYTES;
    // Tells Sequence_Tick that pcurCmd is already where it should continue. Without it the tick
    // would step over the command chosen here.
    p->flags.restart = 1;
    if ((Track_Flags(t) & TRACK_FLAG_LOOP_EVENT) && p->pemit != nullptr)
        Emitter_TrackCallback(p->pemit, p->trkID, EMITTER_TRACK_CB_LOOP);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnEnd(): loop.\n");
}

// The loop mark is bit 0 of the header's second 32-bit word. The index is not checked here, so it
// must first have passed GetInstrumentTone for the same instrument.
bool ToneLoops(const AInstrument* instrument, uint16_t index) {
    return (LoadLE32(instrument->sampleHeaders[index] + 4) & 1) != 0;
}

struct HLTrackSeq {
    static void OnKeyOn(const TrackCommand& cmd, TrackPerformance* p);
};

// Works out the base volume first, so that a silent note takes no voices, then reserves voices and
// only after that draws the random pitch and velocity. The early returns leave p->mods untouched,
// so pending modifiers wait for a later key-on.
void HLTrackSeq::OnKeyOn(const TrackCommand& cmd, TrackPerformance* p) {
    // arg8 is a signed field, so it is widened through an unsigned byte: -1 becomes 255 and meets
    // the bounds check in GetInstrumentTone, not a negative offset.
    const uint16_t index = static_cast<uint8_t>(cmd.arg8);
    const uint8_t* tone = GetInstrumentTone(p->pins, index);
    if (tone == nullptr) return;
    const bool looping = ToneLoops(p->pins, index);
    ZU_ASSERT_MSG((uint32_t)cmd.arg32 <= 127,
                  "HLTrackSeq::OnKeyOn(perfID %d, guid 0x%08x, trkID %d) error: bad velocity %ld (max 127).\n",
                  p->perfID, p->guid, p->trkID, static_cast<long>(cmd.arg32));
    float mix = 1.0f;
    float pitchUnused = 1.0f;
    AMixer* mixer = AMixer::GetSingletonPtr();
    // A channel that the mixer cannot supply counts as full level, so the note still plays with
    // its own attenuation.
    if (p->pemit != nullptr && p->pemit->pres != nullptr && mixer != nullptr &&
        !mixer->GetChannel(EmitterTemplate_MixChannel(p->pemit->pres), &mix, &pitchUnused))
        mix = 1.0f;
    const float level = mix * p->attn;
    // Velocity 127 at level 1 gives 16256, within 16 bits, and velocity 100 at level 0.5 gives
    // 6400. The clamp covers levels or velocities that would leave the 16-bit range.
    const int16_t baseVolume =
        static_cast<int16_t>(TruncClamp(static_cast<float>(cmd.arg32) * 128.0f * level, INT16_MIN, INT16_MAX));
    // Truncation can also end here: velocity 1 at level 0.005 gives 0.64, which becomes 0.
    if (baseVolume <= 0) return;
    AVoice** slots = Track_RndrAllocVoices(p, baseVolume, looping);
    if (slots == nullptr) {
        AudioDebugPrintf(AUDIO_DBG_TRACK, "! couldn't KeyOn(tone %d, vel %d, basevol %d, attn %f)\n\n", index,
                         static_cast<int>(cmd.arg32), baseVolume, static_cast<double>(p->attn));
        return;
    }
    const ASessionTrack* t = p->pres;
    float pitch = 1.0f;
    const float pitchRange = Track_FloatField(t, SessionTrackField::kPitchRange);
    // A pitch set by OnModPitch replaces the random variation and is not combined with it.
    if (p->mods.flags & MOD_FLAG_PITCH) {
        pitch = p->mods.pitch;
    } else if (pitchRange > 0.0f) {
        ZU_ASSERT_MSG(pitchRange <= 1.0f, "Invalid pitch factor!\n");
        // For a draw between 0 and 1 the pitch is spread evenly over 1 - pitchRange to 1 +
        // pitchRange. With a range of 0.2 and a draw of 0.75, r is 0.15 and the pitch is 0.3 + 0.8
        // = 1.1.
        const float r = RandomFloat() * pitchRange;
        pitch = r + r + (1.0f - pitchRange);
    }
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnKeyOn(tone %d, vel %d, basevol %d, attn %f, pitch %f)\n\n", index,
                     static_cast<int>(cmd.arg32), baseVolume, static_cast<double>(p->attn), static_cast<double>(pitch));
    uint8_t velocity = static_cast<uint8_t>(cmd.arg32);
    const float attnRange = Track_FloatField(t, SessionTrackField::kAttnRange);
    if (attnRange > 0.0f) {
        ZU_ASSERT_MSG(attnRange <= 1.0f, "Invalid attn factor!\n");
        // The factors 0.05 and 20 cancel out, leaving 1 - draw * attnRange: a range of 0.5 and a
        // draw of 0.4 give 0.8.
        float f = 1.0f - (RandomFloat() * (0.05f * attnRange)) * 20.0f;
        // Successive notes differ by at least a tenth.
        if (std::fabs(f - p->lastAttnFactor) < 0.1f)
            f = f - p->lastAttnFactor > 0.0f ? p->lastAttnFactor + 0.1f : p->lastAttnFactor - 0.1f;
        // The adjusted factor is kept, not the raw draw, so the next note is compared with what
        // was really used. After 0.8, a draw of 0.85 is moved to 0.9, and 0.9 is stored.
        p->lastAttnFactor = f;
        const uint8_t scaled = static_cast<uint8_t>(TruncClamp(static_cast<float>(velocity) * f, INT32_MIN, INT32_MAX));
        // The step of a tenth can lift the factor above 1: velocity 127 at 1.08 gives 137, which
        // is brought back to 127.
        velocity = scaled >= 128 ? 127 : scaled;
    }
    Track_StartVoices(p, slots, tone, velocity, pitch);
    // The modifiers count for a single key-on. They are cleared only after Track_StartVoices has
    // had the chance to use them.
    p->mods.flags = 0;
    ZU_ASSERT_MSG(p->flags.voicePoly <= p->maxVoicePolyphony, "OnKeyOn(): bad voice polyphony management !\n");
}

// The tone's address identifies the voices to stop. It matches what OnKeyOn gave to
// Track_StartVoices as long as the performance keeps the same instrument.
void OnKeyOff(const TrackCommand& cmd, TrackPerformance* p) {
    const uint8_t* tone = GetInstrumentTone(p->pins, static_cast<uint8_t>(cmd.arg8));
    if (tone == nullptr) return;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnKeyOff(tone %d): stop voice ", static_cast<uint8_t>(cmd.arg8));
    Track_StopVoicesOfTone(p, tone);
}

// The bend is stored on the performance itself and, unlike the pitch of OnModPitch, is not cleared
// by a key-on.
void OnPitchBend(const TrackCommand& cmd, TrackPerformance* p) {
    p->pitchBend = Fixed16(cmd.arg32);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnPitchBend(trk %d, factor %f)\n\n", p->trkID, static_cast<double>(p->pitchBend));
}

// The ramp's operand is 16.16 like the other pitch operands: read as a
// whole rate per millisecond, any ramp would reach a pitch limit, and so
// stop its performance, within the first tick.
void OnPitchRamp(const TrackCommand& cmd, TrackPerformance* p) { p->pitchRamp = Fixed16(cmd.arg32); }

// This and the next two handlers do nothing beyond the assert. They fill their places in the
// table, so Sequence_Tick can call through any id below TRACK_CMD_NB and then moves on to the next
// command.
void OnTrackStatus(const TrackCommand&, TrackPerformance*) {
    ZU_ASSERT_MSG(false, "TRACK_CMD_TRACK_STATUS NO LONGER SUPPORTED.\n");
}
void OnTrackPlaylist(const TrackCommand&, TrackPerformance*) {
    ZU_ASSERT_MSG(false, "TRACK_CMD_TRACK_PLAYLIST NO LONGER SUPPORTED.\n");
}
void OnTrackStream(const TrackCommand&, TrackPerformance*) {
    ZU_ASSERT_MSG(false, "TRACK_CMD_TRACK_STREAM NO LONGER SUPPORTED.\n");
}

// Value and flag go together: the pitch is used by the next key-on that gets its voices, which
// then clears the flag.
void OnModPitch(const TrackCommand& cmd, TrackPerformance* p) {
    p->mods.pitch = Fixed16(cmd.arg32);
    p->mods.flags |= MOD_FLAG_PITCH;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnModPitch(perfID %d, guid 0x%08x, trkID %d, factor %f)\n\n", p->perfID, p->guid,
                     p->trkID, static_cast<double>(p->mods.pitch));
}

// Attack and decay exclude each other, as each clears the other's flag. If both commands come
// before one key-on, only the later one counts.
void OnModADSRVol(const TrackCommand& cmd, TrackPerformance* p) {
    const uint8_t segment = static_cast<uint8_t>(cmd.arg8);
    AUDIO_CHECK(segment < MOD_VOL_SUSTAIN, ,
                "OnModADSRVol(trk %d): bad vol env segment %d (only attack and decay currently supported).\n",
                p->trkID, segment);
    // Only the low byte of the operand is kept, so 300 would be stored as 44.
    const uint8_t value = static_cast<uint8_t>(cmd.arg32);
    if (segment == MOD_VOL_ATTACK) {
        p->mods.attack = value;
        p->mods.flags = static_cast<uint8_t>((p->mods.flags | MOD_FLAG_ATTACK) & ~MOD_FLAG_DECAY);
    } else {
        p->mods.decay = value;
        p->mods.flags = static_cast<uint8_t>((p->mods.flags | MOD_FLAG_DECAY) & ~MOD_FLAG_ATTACK);
    }
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnModADSRVol(perfID %d, guid 0x%08x, trkID %d, segment %d, val %ld)\n\n",
                     p->perfID, p->guid, p->trkID, segment, static_cast<long>(cmd.arg32));
}

// Only the low 16 bits of the operand are kept, so 70000 would be stored as 4464. Like the other
// modifiers, the offset lasts until a key-on clears the flags.
void OnModStartOffset(const TrackCommand& cmd, TrackPerformance* p) {
    p->mods.startOffset = static_cast<uint16_t>(cmd.arg32);
    p->mods.flags |= MOD_FLAG_START_OFFSET;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "OnModStartOffset(perfID %d, guid 0x%08x, trkID %d, offset %ld)\n\n", p->perfID,
                     p->guid, p->trkID, static_cast<long>(cmd.arg32));
}

void OnRvbWetAttn(const TrackCommand&, TrackPerformance*) { AudioDebugPrintf(AUDIO_DBG_TRACK, "OnRvbWetAttn(): NYI.\n\n"); }

// The next node is read before the free, since Sequence_FreePerf unlinks the current one. A null
// match frees every listed performance and leaves session unused.
void FreeWhere(bool (*match)(const TrackPerformance*, const ASession*), const ASession* session) {
    for (UListNode* n = g_seq.active.head; n != nullptr;) {
        UListNode* next = n->next;
        if (match == nullptr || match(AsPerf(n), session)) Sequence_FreePerf(AsPerf(n));
        n = next;
    }
}

bool OfSession(const TrackPerformance* p, const ASession* session) { return p->session == session; }

}  // namespace

// Decodes one 8-byte record: deltime in bytes 0 and 1, id in byte 2, signed arg8 in byte 3, signed
// arg32 in bytes 4 to 7. The result is a copy, so after bytes are changed the record must be read
// again.
TrackCommand TrackCommand_Read(const uint8_t* b) {
    return TrackCommand{LoadLE16(b), b[2], static_cast<int8_t>(b[3]), static_cast<int32_t>(LoadLE32(b + 4))};
}

// ------------------------------------------------------------------ module

bool Sequence_InitModule() {
    // Releases the pool of an earlier initialization before the assignment below wipes its
    // pointers. On the first call it works on the zeroed pool of g_seq.
    UPool_Destroy(&g_seq.pool);
    g_seq = SequenceModule{};
    // On failure the handlers stay null and no interface is registered.
    if (!UPool_Init(&g_seq.pool, MAX_PERFORMANCES, sizeof(TrackPerformance), nullptr, PerfSlotInit, 0)) return false;
    UList_Reset(&g_seq.active, MAX_PERFORMANCES);
    // The position in this table is the command id, so the order must follow the TRACK_CMD values.
    // A new command needs its entry at the matching index.
    const TrackCmdHandler handlers[TRACK_CMD_NB] = {OnNop,          OnEnd,         HLTrackSeq::OnKeyOn, OnKeyOff,
                                                    OnPitchBend,    OnPitchRamp,   OnTrackStatus,       OnTrackPlaylist,
                                                    OnTrackStream,  OnModPitch,    OnModADSRVol,        OnModStartOffset,
                                                    OnRvbWetAttn};
    for (uint32_t i = 0; i < TRACK_CMD_NB; ++i) g_seq.handlers[i] = handlers[i];
    // Publishes these functions as generator 0, so that code holding the interface can drive
    // performances without calling this module by name.
    Track_RegGenInterface(0, TrackGenInterface{Sequence_AllocPerf, Sequence_FreePerf, Sequence_UpdatePerf,
                                               Sequence_Start, Sequence_Stop, Sequence_Tick});
    AudioDebugPrintf(AUDIO_DBG_MODULE, "Sequence_InitModule() %s\n", "OK.");
    return true;
}

// Drops the slots and empties the list as a whole, without stopping the performances one by one.
// That is the work of Sequence_ExitSession, which needs the pool to exist still.
void Sequence_ExitModule() {
    UPool_Destroy(&g_seq.pool);
    UList_Reset(&g_seq.active, MAX_PERFORMANCES);
}

void Sequence_ExitSession() {
    if (g_seq.pool.slotBuff != nullptr) FreeWhere(nullptr, nullptr);
    AudioDebugPrintf(AUDIO_DBG_MODULE, "Sequence_ExitSession().\n");
}

// A soft stop: the performances stay in the list, and later cycles finish and free them. The state
// test leaves out those that are stopped already or were never started.
void Sequence_StopSessionPerfs(ASession* session) {
    for (UListNode* n = g_seq.active.head; n != nullptr; n = n->next) {
        TrackPerformance* p = AsPerf(n);
        if (p->session == session && p->state >= PERFORMANCE_STATE_STOPPING) Sequence_Stop(p, false);
    }
}

// Frees at once, in contrast to Sequence_StopSessionPerfs. Afterwards no listed performance refers
// to the session.
void Sequence_FreeSessionPerfs(ASession* session) { FreeWhere(OfSession, session); }

void Sequence_GetStats(uint32_t* used, uint32_t* free) {
    *used = g_seq.pool.nslots - g_seq.pool.nfree;
    *free = g_seq.pool.nfree;
}

// Null when nothing is active. A caller that frees a performance during the walk has to fetch the
// next one first.
TrackPerformance* Sequence_FirstActive() { return AsPerf(g_seq.active.head); }
TrackPerformance* Sequence_NextActive(const TrackPerformance* p) { return AsPerf(p->links.next); }

// ------------------------------------------------------------------- pool

TrackPerformance* Sequence_AllocPerf(EmitterInstance* e, const ASessionTrack* track, float attn, uint8_t trkID) {
    // slotBuff is null before the module is initialized and when setting up the pool has failed.
    if (g_seq.pool.slotBuff == nullptr || e == nullptr || track == nullptr) return nullptr;
    // Polyphony is settled before the pool is looked at: a steal within the same sound already
    // returns a slot, and then no other sound has to give one up.
    if (!SeqPolyMaxReached(e, trkID, attn)) return nullptr;
    if (g_seq.pool.nfree == 0) SeqSmoothSteal(e, attn);
    // The steal may have found nothing quiet enough, so the count is tested again.
    if (g_seq.pool.nfree == 0) return nullptr;
    TrackPerformance* p = static_cast<TrackPerformance*>(UPool_Alloc(&g_seq.pool));
    AUDIO_CHECK(p != nullptr, nullptr, "Sequence_AllocPerf(): pool allocation should not have failed if we get here.\n");
    Track_InitPerformance(p, e, track, attn, trkID);
    // An emitter without a bank has no session to play from.
    if (p->state != PERFORMANCE_STATE_ALLOCATED) {
        // The performance is not in the active list yet, so it goes straight back to the pool and
        // not through Sequence_FreePerf, which would unlink it.
        UPool_Free(&g_seq.pool, p);
        return nullptr;
    }
    p->timeInCmd = 0.0f;
    // Slots are reused, so the old command pointers have to go. While they are null, Sequence_Tick
    // refuses the performance; Sequence_Start sets them through Sequence_ResetVariation.
    p->pvarStart = p->pvarEnd = p->pcurCmd = nullptr;
    p->lastAttnFactor = 0.0f;
    PlaceByAttn(p);
    Track_SetRenderer(p, e->pres != nullptr ? (EmitterTemplate_Flags(e->pres) & EMITTER_FLAG_POSITIONAL) : 0);
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Sequence_AllocPerf(perfID %d, guid 0x%08x, trkID %d): %d active in performance list.\n",
                     p->perfID, p->guid, p->trkID, g_seq.active.nitems);
    return p;
}

// The order matters: the hard stop and Track_ExiPerformance still work on a performance that is
// intact, then it leaves the list, and only then does its slot return to the pool. Null is
// ignored, and a performance already free is reported and left alone.
void Sequence_FreePerf(TrackPerformance* p) {
    if (p == nullptr) return;
    AUDIO_CHECK(p->state != PERFORMANCE_STATE_FREE, , "Sequence_FreePerf(perfID %d): perf is already free !\n", p->perfID);
    Sequence_Stop(p, true);
    Track_ExiPerformance(p);
    UList_DeleteAt(&g_seq.active, &p->links);
    UPool_Free(&g_seq.pool, p);
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Sequence_FreePerf(perfID %d, guid 0x%08x, trkID %d): %d active.\n", p->perfID,
                     p->guid, p->trkID, g_seq.active.nitems);
}

// Turns the emitter's parameters into a start and a stop decision for one track, then stops,
// starts and re-sorts in that order. p may be null when the emitter has no performance yet. False
// means a refused request, bad arguments or a failed allocation.
bool Sequence_UpdatePerf(TrackPerformance* p, const EmitterTrackParams* u) {
    if (u == nullptr) {
        ZU_ASSERT(u);
        ReportPrintf(AUDIO_REPORT_CODE, "Sequence_UpdatePerf: bad arguments\n");
        return false;
    }
    const bool startBit = (u->flags & EMITTER_UPD_START) != 0;
    const uint8_t trackIndex = static_cast<uint8_t>(EmitterUpdTrack(u->flags));
    const uint8_t playMode = static_cast<uint8_t>(EmitterUpdPlayMode(u->flags));
    const bool active = p != nullptr && p->state >= 4;
    if (active && startBit && playMode == 1) {
        ReportPrintf(AUDIO_REPORT_CODE,
                     "Sequence_UpdatePerf: ignoring request to play track %d because perf already playing.\n", trackIndex);
        return false;
    }
    // A finished performance only waits for Sequence_Cycle to free it, so without a new start
    // there is nothing to update.
    if (!startBit && p != nullptr && p->state == PERFORMANCE_STATE_STOPPED) return true;
    AUDIO_CHECK(u->pemit, false, "Sequence_UpdatePerf(): uninitialized emitter resource !\n");
    AUDIO_CHECK(u->pTrack, false, "Sequence_UpdatePerf(): uninitialized track resource !\n");
    const bool audible = u->attn > 0.0f;
    const uint32_t trackFlags = Track_Flags(u->pTrack);
    // The latched flag has a meaning only on a triggered track. Alone it leaves the track
    // continuous.
    const bool latched = (trackFlags & TRACK_FLAG_TRIGGERED) && (trackFlags & TRACK_FLAG_LATCHED);
    bool start;
    bool stop;
    // A continuous track needs no start request and simply follows audibility: it stops when attn
    // falls to 0 and starts again when attn rises above it.
    if (!(trackFlags & TRACK_FLAG_TRIGGERED)) {
        start = audible && !active;
        stop = active && !audible;
    } else if (!latched) {
        start = audible && startBit;
        // A new start also stops what is playing, so a retriggered track first gets a soft stop
        // and then restarts in the same performance.
        stop = active && (!audible || (u->flags & EMITTER_UPD_STOP) || start);
    } else {
        // A latched track looks at the START_ACTIVE flag and not at the start bit, and does not
        // restart while it is playing.
        start = audible && !active && (u->flags & EMITTER_UPD_START_ACTIVE);
        stop = (active && !audible) || (u->flags & EMITTER_UPD_STOP);
    }
    // Only a performance that existed before and is not stopped takes the new attenuation. A new
    // one has already been placed by Sequence_AllocPerf.
    bool follows = p != nullptr;
    if (stop && p != nullptr) {
        Sequence_Stop(p, false);
        follows = false;
    }
    bool result = true;
    if (start) {
        if (p == nullptr) p = Sequence_AllocPerf(u->pemit, u->pTrack, u->attn, trackIndex);
        if (p == nullptr) {
            AudioDebugPrintf(AUDIO_DBG_SOUND, "Sequence_AllocPerf failed! (most likely polyphony maxed out)");
            // The emitter is told that the track ended even though it never played, so an owner
            // waiting for the end still gets one.
            Emitter_TrackCallback(u->pemit, trackIndex, EMITTER_TRACK_CB_END);
            result = false;
        } else {
            Sequence_Start(p, u->startValue, playMode);
        }
    } else if (startBit && !latched && !(active && !stop)) {
        // A start that finds the track already playing and left playing (a
        // continuous track starts as soon as it is audible, a non-positional
        // one when it is primed) is satisfied: an end here would stop the
        // sound of a one-shot's owner before it was ever heard.
        AudioDebugPrintf(AUDIO_DBG_TRACK, "Sequence_UpdatePerf: sending EMITTER_TRACK_CB_END for track %d.\n", trackIndex);
        // Reached, for example, when a triggered track is started at attn 0: nothing plays, the
        // end is reported at once, and the result is still true.
        Emitter_TrackCallback(u->pemit, trackIndex, EMITTER_TRACK_CB_END);
    }
    // An end event may have stopped the sound, releasing this performance
    // from under the update: then it is no longer the emitter's to re-sort.
    if (follows && u->pemit->track != p) follows = false;
    if (follows) {
        p->attn = u->attn;
        // PlaceByAttn takes only an unlinked node. Sorting again on each update keeps the
        // loudest-first order on which the polyphony limit and the stealing depend.
        UList_DeleteAt(&g_seq.active, &p->links);
        PlaceByAttn(p);
    }
    return result;
}

// Runs once per frame with dt in seconds. Started performances are ticked and rendered, stopped
// ones are freed, and those never started are given up after a short grace. The next node is taken
// first because the current one may be freed.
void Sequence_Cycle(float dt) {
    for (UListNode* n = g_seq.active.head; n != nullptr;) {
        UListNode* next = n->next;
        TrackPerformance* p = AsPerf(n);
        n = next;
        if (p->state == PERFORMANCE_STATE_FREE || p->pres == nullptr) {
            ZU_ASSERT_MSG(!((p)->state == PERFORMANCE_STATE_FREE), "Sequence_Cycle(): processing a free perf!\n");
            ZU_ASSERT_MSG(p->pres != 0, "Sequence_Cycle(): resource template not ready for track rendering !\n");
            continue;
        }
        // STOPPING is included: its tick runs no commands, but the voices it still holds go on
        // being rendered.
        if (p->state >= PERFORMANCE_STATE_STOPPING) {
            Sequence_Tick(p, dt);
            TrackRender(p);
        } else if (p->state == PERFORMANCE_STATE_STOPPED) {
            Sequence_FreePerf(p);
        } else if (p->flags.mildew) {
            AudioDebugPrintf(AUDIO_DBG_SOUND, "Sequence_Cycle(perfID %d, guid 0x%08x, trkID %d): MILDEWED !\n",
                             p->perfID, p->guid, p->trkID);
            Sequence_FreePerf(p);
        } else {
            // A performance not yet started is marked in one cycle and freed in the next if it is
            // still waiting, so an allocation without a start does not hold its slot for good.
            p->flags.mildew = 1;
        }
    }
}

// -------------------------------------------------------------- sequencer

bool Sequence_Start(TrackPerformance* p, uint8_t var, uint8_t /*mode*/) {
    // If the track cannot start, the variation, the timing and the state are left as they were.
    if (!Track_Start(p)) return false;
    Sequence_ResetVariation(p, var);
    p->timeInCmd = 0.0f;
    const float startDelay = Track_FloatField(p->pres, SessionTrackField::kStartDelay);
    // The delay is in milliseconds and is made random by a negative clock: 500 with a draw of 0.5
    // gives -0.25 s, so even a first command with deltime 0 waits for a quarter of a second of
    // ticks.
    if (startDelay > 1.1920929e-7f) p->timeInCmd = -(RandomFloat() * 0.001f * startDelay);
    p->state = PERFORMANCE_STATE_PLAYING;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Sequence_Start(perfID %d, guid 0x%08x, trkID %d).\n", p->perfID, p->guid, p->trkID);
    return true;
}

// Variations lie one after the other, each ncmds records long. With 5 commands each, variation 2
// starts at record 10 and covers bytes 80 to 120 of the command block.
void Sequence_ResetVariation(TrackPerformance* p, uint8_t var) {
    Track_SetupVariation(p, var);
    const ASessionTrack* t = p->pres;
    const uint32_t ncmds = Track_Ncmds(t);
    // The product is formed in 64 bits, so a large command count cannot wrap round and pass the
    // range test below.
    const uint64_t first = uint64_t{p->var} * ncmds;
    // The load fixed the track's command count; a variation outside it is empty.
    if (first + ncmds > t->commandCount) {
        // Equal pointers describe an empty variation: the tick runs no command and goes straight
        // to its closing decision.
        p->pvarStart = p->pvarEnd = p->pcurCmd = t->commands;
        return;
    }
    p->pvarStart = t->commands + first * TRACK_COMMAND_BYTES;
    p->pcurCmd = p->pvarStart;
    p->pvarEnd = p->pvarStart + size_t{ncmds} * TRACK_COMMAND_BYTES;
}

void Sequence_Stop(TrackPerformance* p, bool hard) {
    Track_Stop(p, hard);
    // With the position at the end, no further command of the variation is run. For a performance
    // that never started, both pointers are null and stay so.
    p->pcurCmd = p->pvarEnd;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Sequence_Stop(perfID %d, guid 0x%08x, trkID %d).\n", p->perfID, p->guid, p->trkID);
}

// Returns false once the performance has stopped or cannot be ticked. All commands that are due
// run within one call, so a chord of key-ons with deltime 0 sounds in the same tick.
bool Sequence_Tick(TrackPerformance* p, float dt) {
    if (p->state == PERFORMANCE_STATE_STOPPING) return true;
    if (p->state == PERFORMANCE_STATE_STOPPED) return false;
    Track_Tick(p, dt);
    // A ramp that reached its limit stopped the performance hard.
    if (p->state == PERFORMANCE_STATE_STOPPED) return false;
    AUDIO_CHECK(p->pcurCmd && p->pvarEnd, false,
                "Sequence_Tick(perfID %d, guid 0x%08x, trkID %d): variation not ready !\n", p->perfID, p->guid, p->trkID);
    while (p->pcurCmd < p->pvarEnd) {
        const TrackCommand cmd = TrackCommand_Read(p->pcurCmd);
        // deltime is the wait in milliseconds since the previous command. The clock advances only
        // when a wait is unfinished: with 20 ms and a dt of 0.016 it goes 0, 0.016, 0.032, and the
        // command runs on the third tick.
        if (p->timeInCmd < static_cast<float>(cmd.deltime) * 0.001f) {
            p->timeInCmd += dt;
            return true;
        }
        // The test guards the table index. An unknown command is skipped, but it still uses up its
        // wait and its place.
        if (cmd.id >= TRACK_CMD_NB) {
            ZU_ASSERT_MSG(cmd.id < TRACK_CMD_NB, "Sequence_Tick(perfID %d, guid 0x%08x, trkID %d): unsupported cmd %d (max %d).\n",
                          p->perfID, p->guid, p->trkID, cmd.id, static_cast<int>(TRACK_CMD_NB));
        } else {
            AudioDebugPrintf(AUDIO_DBG_TRACK, "Sequence_Tick(perfID %d, guid 0x%08x, trkID %d): range 0 [0 - %d], var %d:\n",
                             p->perfID, p->guid, p->trkID, Track_NvarsPerRange(p->pres) - 1, p->var);
            AudioDebugPrintf(AUDIO_DBG_TRACK, "deltime %d, id %d, arg8 %d, arg32 %ld\n", cmd.deltime, cmd.id, cmd.arg8,
                             static_cast<long>(cmd.arg32));
            g_seq.handlers[cmd.id](cmd, p);
        }
        // Each wait is counted from zero, so time beyond the last one is not carried over to the
        // next command.
        p->timeInCmd = 0.0f;
        // OnEnd has already chosen the position when restart is set. The flag is used up here, so
        // that only this one step is left out.
        if (!p->flags.restart) p->pcurCmd += TRACK_COMMAND_BYTES;
        else p->flags.restart = 0;
    }
    // A queued variation follows directly on the finished one. nextVar is cleared after the start
    // because the start takes its value from it.
    if (p->nextVar != TRACK_VAR_NONE) {
        Sequence_Start(p, p->nextVar, 0);
        p->nextVar = TRACK_VAR_NONE;
    } else {
        // Voices may still sound after the last command, so the performance stays in STOPPING
        // while it holds any and counts as stopped only without them.
        p->state = p->flags.voicePoly == 0 ? PERFORMANCE_STATE_STOPPED : PERFORMANCE_STATE_STOPPING;
    }
    return p->state != PERFORMANCE_STATE_STOPPED;
}

// Tones follow a 4-byte head at 16 bytes each, so tone 3 lies at byte 52. The result is null for
// an instrument not set yet and for an index beyond the tones, so callers must test it before use.
const uint8_t* GetInstrumentTone(const AInstrument* instrument, uint16_t index) {
    AUDIO_CHECK(instrument != nullptr && instrument->data != nullptr, nullptr,
                "GetInstrumentTone(): uninitialized dynamic instrument.\n");
    if (index < instrument->ntones) return instrument->data + INSTRUMENT_HEAD_BYTES + size_t{index} * INSTRUMENT_TONE_BYTES;
    ReportPrintf(AUDIO_REPORT_CODE, "Tone[%d] is out of bounds (max %d).\n", index,
                 static_cast<int8_t>(instrument->ntones - 1));
    return nullptr;
}

// ------------------------------------------------------------ load repairs

void Track_CheckCommands(const ASessionTrack& track) {
    AUDIO_CHECK(track.track != nullptr, , "pTrack");
    const ASessionTrack* t = &track;
    const uint32_t ncmds = Track_Ncmds(t);
    const uint32_t nvars = Track_NvarsPerRange(t);
    const bool looping = (Track_Flags(t) & TRACK_FLAG_LOOPING) != 0;
    const AInstrument* inst = track.instrument;
    // The tone index is a signed byte: a repair keeps it below the tones.
    const auto repairTone = [inst](uint8_t* bytes, const char* what) {
        const int tone = static_cast<int8_t>(bytes[3]);
        if (inst == nullptr || tone < inst->ntones) return;
        ReportPrintf(AUDIO_REPORT_CODE, what, tone, inst->ntones);
        bytes[3] = static_cast<uint8_t>(inst->ntones > 0 ? inst->ntones - 1 : 0);
    };
    for (uint32_t v = 0; v < nvars; ++v) {
        AudioDebugPrintf(AUDIO_DBG_TRACK, "\t\t@ var %d:\n", static_cast<int>(v));
        for (uint32_t c = 0; c < ncmds; ++c) {
            const uint64_t index = uint64_t{v} * ncmds + c;
            // The index only grows, so the first one past the command count ends the whole check
            // and not just this variation.
            if (index >= track.commandCount) return;
            uint8_t* bytes = track.commands + index * TRACK_COMMAND_BYTES;
            TrackCommand cmd = TrackCommand_Read(bytes);
            ZU_ASSERT_MSG(cmd.id < TRACK_CMD_NB, "unknown track command: %d (max %d).\n", cmd.id,
                          static_cast<int>(TRACK_CMD_NB));
            switch (cmd.id) {
                case TRACK_CMD_END:
                    // OnEnd would end such a loop at run time. The stored deltime of 1000 gives
                    // the loop a wait of one second and keeps it playing.
                    if (looping && cmd.deltime == 0) {
                        ReportPrintf(AUDIO_REPORT_CODE,
                                     "TRACK_CMD_END used on a looping track with time stamp 0: infinite loop.\n");
                        StoreLE16(bytes, 1000);
                    }
                    break;
                case TRACK_CMD_KEYON:
                    repairTone(bytes, "TRACK_CMD_KEYON bad tone id: %d (max %d on track's instrument).\n");
                    if (cmd.arg32 > 127) {
                        ReportPrintf(AUDIO_REPORT_CODE, "TRACK_CMD_KEYON bad key on velocity: %ld (max %d).\n",
                                     static_cast<long>(cmd.arg32), 127);
                        // Bytes 4 to 7 hold arg32. The cap keeps the velocity within the limit
                        // that OnKeyOn asserts.
                        StoreLE32(bytes + 4, 127);
                    }
                    break;
                case TRACK_CMD_KEYOFF:
                    repairTone(bytes, "TRACK_CMD_KEYOFF bad tone id: %d (max %d on track's instrument).\n");
                    break;
                case TRACK_CMD_PITCH:
                    if (cmd.arg32 < 0) {
                        ReportPrintf(AUDIO_REPORT_CODE, "TRACK_CMD_PITCH bad factor: %ld (must be positive).\n",
                                     static_cast<long>(cmd.arg32));
                        StoreLE32(bytes + 4, 0);
                    }
                    break;
                // Other commands are not changed. Unknown ids stay in the data as well, and
                // Sequence_Tick passes over them.
                default:
                    break;
            }
            // cmd was decoded before the repairs, so it is read again to let the message show the
            // values that will be played.
            cmd = TrackCommand_Read(bytes);
            AudioDebugPrintf(AUDIO_DBG_TRACK, "\t\t\t. cmd%d: deltime %d, id %d, arg8 %d, arg32 %ld\n", static_cast<int>(c),
                             cmd.deltime, cmd.id, cmd.arg8, static_cast<long>(cmd.arg32));
        }
        AudioDebugPrintf(AUDIO_DBG_TRACK, "\n");
    }
}
