// Game voices: the pool and its two lists, allocation with stealing, start,
// render, stop, delete, the per-frame end poll and the debug listing.
#include "audio/game/cmn/voice.h"

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "common/byteorder.h"

namespace {

// Outside the calls below, a slot that is not in the pool sits on exactly one of the two lists,
// chosen by its state. hardSteals counts from the last Voice_InitSession.
struct VoiceCore {
    UList released;
    UList locked;
    UPool pool;
    uint32_t hardSteals;
};

// Zeroed until a session starts. The null pool.slotBuff is what makes allocation, statistics and
// index lookup answer without touching slots.
VoiceCore g_core{};

// The library stops the program on a multiplier past 16 x 1.0, and track
// data can ask for more (a pitch bend of 16.16 times a modifier): the voice
// holds its pitch below that.
constexpr int32_t kMaxPitch = SND_MAX_REASONABLE_PITCH_MULT * SND_PITCH_BASE - 1;

// Platform points where a console with its own envelope, start offset or
// reverb control plugs in; this one has none.
bool PlatformStealFilter(const AVoice*) { return true; }
void PlatformStartSample(uint16_t, const uint8_t*, uint32_t) {}
void PlatformStartEnvelope(uint16_t, uint32_t) {}
void PlatformReverbSend(uint16_t, uint16_t) {}

// May answer null, so each user here tests the result before calling through it.
SoundProvider* Provider() { return SoundProvider::GetSingletonPtr(); }

// Reads the state as it is now, so a voice has to be unlinked before its state changes and linked
// after the new state is set. Otherwise the wrong list is edited.
UList* ListOf(const AVoice* v) { return v->state == VOICE_STATE_LOCKED ? &g_core.locked : &g_core.released; }

// Valid only while links is the first member of AVoice, since the node address is taken as the
// voice address.
AVoice* AsVoice(UListNode* n) { return reinterpret_cast<AVoice*>(n); }

// The pool runs this for its slots when it is set up. The slot index becomes the channel number
// handed to the sound provider, and nothing later in this file changes it.
void VoiceSlotInit(UPool*, uint32_t index, void* slot, uintptr_t) {
    AVoice* v = static_cast<AVoice*>(slot);
    v->channel = static_cast<uint16_t>(index);
    v->state = VOICE_STATE_FREE;
}

// The first voice of another owner in `list`, oldest first.
AVoice* FindVictim(UList* list, uintptr_t usr) {
    // Voices with the caller's own usr are passed over, so an owner never steals from itself. Null
    // means no other owner has a voice on this list.
    for (UListNode* n = list->head; n != nullptr; n = n->next) {
        AVoice* v = AsVoice(n);
        if (v->usr != usr && PlatformStealFilter(v)) return v;
    }
    return nullptr;
}

void VoiceInit(AVoice* v, const VoiceAllocRequest* r, bool hardStolen) {
    v->state = r->initialState;
    v->pitch = 0;
    v->velocity = 0;
    v->timer = 0;
    v->tone = nullptr;
    // The flags are rebuilt rather than merged. A stopped mark left by the previous owner would
    // make Voice_Stop return early for the new one.
    v->flags = static_cast<uint16_t>(r->flags | (hardStolen ? VOICE_FLAG_HARD_STOLEN : 0));
    v->endProc = r->endProc;
    v->usr = r->usr;
    v->usr2 = r->usr2;
    // Linking at the tail keeps the list in order of age, which FindVictim relies on when it
    // searches from the head.
    UList_PushTail(ListOf(v), &v->links);
}

}  // namespace

bool Voice_InitModule() {
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_InitModule()\n");
    // The pool is destroyed before the reset because zeroing g_core first would lose the pointer
    // to its buffer.
    UPool_Destroy(&g_core.pool);
    g_core = VoiceCore{};
    return true;
}

void Voice_ExitModule() {
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_ExitModule().\n");
    UPool_Destroy(&g_core.pool);
    g_core = VoiceCore{};
}

bool Voice_InitSession() {
    // Voice_ExitSession only prints counts and leaves the pool standing, so the previous session's
    // slots are released here. Voice pointers kept from that session are invalid from this point.
    UPool_Destroy(&g_core.pool);
    ZU_ASSERT_MSG(g_core.pool.nslots == 0L, "VoiceInitManager(): not properly exited.\n");
    if (!UPool_Init(&g_core.pool, MAX_VOICES, sizeof(AVoice), nullptr, VoiceSlotInit, 0)) return false;
    UList_Reset(&g_core.released, MAX_VOICES);
    UList_Reset(&g_core.locked, MAX_VOICES);
    g_core.hardSteals = 0;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_InitSession() %s\n", "OK.");
    return true;
}

void Voice_ExitSession() {
    AudioDebugPrintf(AUDIO_DBG_SOUND, "Voice_ExitSession(): free %ld, released %ld, locked %ld.\n",
                     static_cast<long>(g_core.pool.nfree), static_cast<long>(g_core.released.nitems),
                     static_cast<long>(g_core.locked.nitems));
}

// Returns a voice already linked in the list of its initial state, or null when there is no pool,
// or when no slot is free and no victim was found. The caller still has to call Voice_Start and
// then Voice_Render before anything sounds.
AVoice* VoiceAllocDls(const VoiceAllocRequest* r) {
    AUDIO_CHECK(r != nullptr && r->initialState > VOICE_STATE_FREE && r->initialState < VOICE_STATE_NB, nullptr,
                "VoiceAllocDls(): bad initialState %d\n", r != nullptr ? static_cast<int>(r->initialState) : -2);
    if (g_core.pool.slotBuff == nullptr) return nullptr;
    AVoice* voice = nullptr;
    bool hard = false;
    // Stealing begins before the pool is empty, so that a victim can end in its own slot while the
    // new voice takes another. If no victim is found, a remaining free slot is still handed out.
    if (g_core.pool.nfree <= VOICE_STEAL_THRESHOLD) {
        AVoice* victim = FindVictim(&g_core.released, r->usr);
        // Locked voices are considered only for a locked request, and only after the released list
        // gave nothing. A request for a released voice never displaces a locked one.
        if (victim == nullptr && r->initialState == VOICE_STATE_LOCKED) victim = FindVictim(&g_core.locked, r->usr);
        if (victim != nullptr) {
            ReportPrintf(AUDIO_REPORT_CODE, "VoiceAllocDls: AUTO STEALING OLDEST VOICE\n");
            // The owner is told while the voice still carries its usr and usr2. Both paths below
            // then wipe or overwrite endProc, so this owner gets no second call when the sound
            // ends.
            if (victim->endProc != nullptr) victim->endProc(victim, VOICE_END_STOLEN);
            // With nfree 1, the victim is stopped and left for Voice_Update to collect, and the
            // request takes the free slot. With nfree 0, the request takes over the victim's slot
            // directly.
            const bool smooth = g_core.pool.nfree > 0;
            AudioDebugPrintf(AUDIO_DBG_TRACK, "VoiceAllocDls[%d]: state %d, %s steal.\n", victim->channel,
                             static_cast<int>(victim->state), smooth ? "smooth" : "hard");
            if (smooth) {
                Voice_Delete(victim);
            } else {
                ReportPrintf(AUDIO_REPORT_CODE, "*** HARD STEALING A VOICE (ch %d). ****\n", victim->channel);
                ++g_core.hardSteals;
                if (SoundProvider* p = Provider()) p->Stop(victim->channel);
                // The slot passes straight to the new owner without returning to the pool, so
                // nfree stays 0. It must leave its old list before VoiceInit overwrites the state
                // and links it again.
                UList_DeleteAt(ListOf(victim), &victim->links);
                voice = victim;
                hard = true;
            }
        }
    }
    if (voice == nullptr && g_core.pool.nfree > 0) voice = static_cast<AVoice*>(UPool_Alloc(&g_core.pool));
    if (voice == nullptr) {
        AudioDebugPrintf(AUDIO_DBG_TRACK, "VoiceAllocDls(FAILED): vol[abs:%d, yaw:%5.2f], state %d, usr 0x%X, usr2 %ld !\n",
                         r->volume.abs, static_cast<double>(r->volume.yaw), static_cast<int>(r->initialState),
                         static_cast<unsigned>(r->usr), static_cast<long>(r->usr2));
        return nullptr;
    }
    VoiceInit(voice, r, hard);
    return voice;
}

// Only records the start; the provider is first asked to play in Voice_Render. The timer is the
// number of renders to wait: with 2, the first two renders count down and the third starts the
// sound. It is stored signed, so it has to stay at 127 or below.
void Voice_Start(AVoice* v, const uint8_t* tone, const TrackMods* mods, float pitch, uint8_t velocity, uint8_t timer) {
    AUDIO_CHECK(v != nullptr && v->state != VOICE_STATE_FREE, , "Voice_Start: bad voice!\n");
    uint32_t envelope = tone != nullptr ? LoadLE32(tone + 4) : 0;
    uint32_t startOffset = 0;
    if (mods != nullptr) {
        // Attack replaces the top 12 bits of the tone's envelope word and decay the four bits from
        // 16 up. A decay of 5 gives 0x00050000 in that field, and the other bits keep the tone's
        // values.
        if (mods->flags & MOD_FLAG_ATTACK) envelope = (envelope & 0x000FFFFFu) | (uint32_t{mods->attack} << 20);
        if (mods->flags & MOD_FLAG_DECAY) envelope = (envelope & 0xFFF0FFFFu) | ((uint32_t{mods->decay} & 0xF) << 16);
        if (mods->flags & MOD_FLAG_START_OFFSET) startOffset = uint32_t{mods->startOffset} * 64;
    }
    v->pitch = TruncClamp(static_cast<float>(SND_PITCH_BASE) * pitch, 0, kMaxPitch);
    v->velocity = velocity;
    v->timer = static_cast<int8_t>(timer);
    v->flags |= VOICE_FLAG_START_PENDING | VOICE_FLAG_NOT_RENDERED;
    v->tone = tone;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_Start[%d]: vel %d, rate %ld, rvb %d.\n", v->channel, v->velocity,
                     static_cast<long>(v->pitch), (v->flags & VOICE_FLAG_DRY) ? 0 : 1);
    PlatformStartSample(v->channel, tone, startOffset);
    PlatformStartEnvelope(v->channel, envelope);
}

bool Voice_Render(AVoice* v, const VoiceRenderParams* params) {
    AUDIO_CHECK(v != nullptr && params != nullptr && v->state != VOICE_STATE_FREE, false, "Voice_Render: bad voice!\n");
    // The first render after a hard steal does nothing but clear the mark. The old sound was
    // stopped on this same channel, so the new one starts a render later, and its timer does not
    // count down in this call.
    if (v->flags & VOICE_FLAG_HARD_STOLEN) {
        v->flags &= static_cast<uint16_t>(~VOICE_FLAG_HARD_STOLEN);
        return true;
    }
    SoundProvider* provider = Provider();
    if (provider == nullptr) return false;
    bool ok = true;
    // v->pitch stays the base value and is never written here, so the multiplier applies afresh on
    // each render instead of accumulating. A base of 12 times normal and a multiplier of 2 would
    // give 24, which the clamp holds just below 16.
    int32_t pitch = v->pitch;
    if (params->apply & VOICE_APPLY_PITCH)
        pitch = TruncClamp(static_cast<float>(v->pitch) * params->pitch, 0, kMaxPitch);
    if (v->timer == 0) {
        if (v->flags & VOICE_FLAG_START_PENDING) {
            if (v->tone == nullptr) {
                ReportPrintf(AUDIO_REPORT_CODE, "Voice has no Tone!  Asset problem!\n");
                ok = false;
            } else {
                const int32_t patch = static_cast<int32_t>(LoadLE32(v->tone + 8));
                if (patch < 0) ok = false;
                else
                    ok = provider->Play(v->channel, v->bank, patch, pitch, 0,
                                        static_cast<uint8_t>(params->volume.abs & 0xFF), 0);
            }
            // Cleared even when the start failed, so a missing tone or a negative patch is
            // reported once through the result and not retried. It also lets Voice_Update collect
            // a released voice.
            v->flags &= static_cast<uint16_t>(~(VOICE_FLAG_START_PENDING | VOICE_FLAG_NOT_RENDERED));
            // From here the timer has a second meaning: it holds off the finished test in
            // Voice_Update for a sound that was only just started.
            if (v->state == VOICE_STATE_RELEASED) v->timer = VOICE_RELEASE_TIMER;
        }
        AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_Render[%d]: pitch %ld, vols[abs: %d yaw: %5.2f]\n", v->channel,
                         static_cast<long>(pitch), params->volume.abs, static_cast<double>(params->volume.yaw));
    } else {
        ZU_ASSERT(v->timer > 0);
        if (v->timer > 0) --v->timer;
    }
    if (params->apply & VOICE_APPLY_VOLUME) {
        PlatformReverbSend(v->channel, (v->flags & VOICE_FLAG_DRY) ? 0 : params->rvbSend);
        provider->Set3D(v->channel, params->volume);
    }
    if (params->apply & VOICE_APPLY_PITCH) provider->SetPitch(v->channel, pitch);
    return ok;
}

// Silences the channel but does not free the slot; Voice_Update does that once the provider
// reports the channel finished. A repeated call returns at the stopped mark.
void Voice_Stop(AVoice* v) {
    AUDIO_CHECK(v != nullptr && v->state != VOICE_STATE_FREE, , "Voice_Stop: bad voice!\n");
    if (v->flags & VOICE_FLAG_STOPPED) return;
    if (SoundProvider* p = Provider()) p->Stop(v->channel);
    // A stopped voice never starts: were its start left pending, the end
    // poll would skip it and the voice would never return to the pool.
    v->flags &= static_cast<uint16_t>(~VOICE_FLAG_START_PENDING);
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_Stop[%d]: state %d.\n", v->channel, static_cast<int>(v->state));
    if (v->state == VOICE_STATE_LOCKED) {
        UList_DeleteAt(&g_core.locked, &v->links);
        v->state = VOICE_STATE_RELEASED;
        // Voice_Update walks only the released list, so a locked voice has to move there to be
        // collected. At the head it is also the first candidate for the next steal, ahead of
        // voices still sounding.
        UList_PushHead(&g_core.released, &v->links);
    }
    v->flags |= VOICE_FLAG_STOPPED;
}

// Stops the voice and cuts its tie to the owner, so no end callback follows. The slot stays in use
// until Voice_Update finds the channel finished.
void Voice_Delete(AVoice* v) {
    AUDIO_CHECK(v, , "Voice_Delete: deleting a NULL voice pointer!.\n");
    AUDIO_CHECK(v->state != VOICE_STATE_FREE, , "Voice_Delete: deleting a voice that's already free!\n");
    AudioDebugPrintf(AUDIO_DBG_TRACK, "Voice_Delete[%d]: state %d.\n", v->channel, static_cast<int>(v->state));
    Voice_Stop(v);
    v->endProc = nullptr;
    v->usr = 0;
    v->usr2 = 0;
}

void Voice_Update() {
    SoundProvider* provider = Provider();
    if (provider == nullptr) return;
    for (UListNode* n = g_core.released.head; n != nullptr;) {
        // Taken before VoiceFree unlinks the node. The end callback runs inside this walk, so it
        // must not free the voice saved here.
        UListNode* next = n->next;
        AVoice* v = AsVoice(n);
        // While a start is pending, the timer is the start delay and belongs to Voice_Render, so
        // it is not counted down here.
        if (!(v->flags & VOICE_FLAG_START_PENDING)) {
            if (v->timer > 0) --v->timer;
            else if (provider->IsFinished(v->channel)) VoiceFree(v);
        }
        n = next;
    }
}

// Accepts released voices only; a locked one has to go through Voice_Stop first. The owner's
// fields are read after UPool_Free, which relies on the pool leaving them intact.
void VoiceFree(AVoice* v) {
    AUDIO_CHECK(v != nullptr && v->state == VOICE_STATE_RELEASED, , "VoiceFree: freeing a voice that's not released !\n");
    UList_DeleteAt(&g_core.released, &v->links);
    UPool_Free(&g_core.pool, v);
    v->state = VOICE_STATE_FREE;
    v->flags = 0;
    AudioDebugPrintf(AUDIO_DBG_TRACK, "VoiceFree[%d] ended: endProc 0x%X.\n", v->channel,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(v->endProc)));
    if (v->endProc != nullptr) {
        VoiceEndProc proc = v->endProc;
        // The callback sees a voice whose state is already free and whose slot is back in the
        // pool, but usr and usr2 still identify the owner until it returns.
        proc(v, VOICE_END_NATURAL);
        v->endProc = nullptr;
        v->usr = 0;
        v->usr2 = 0;
    }
}

void Voice_GetStats(uint32_t* inUse, uint32_t* free, uint32_t* hardSteals) {
    // Without a pool, this reports every voice as free and none in use.
    const uint32_t nfree = g_core.pool.slotBuff != nullptr ? g_core.pool.nfree : MAX_VOICES;
    *inUse = MAX_VOICES - nfree;
    *free = nfree;
    *hardSteals = g_core.hardSteals;
}

void Voice_DumpCore() {
    AudioDebugPrintf(AUDIO_DBG_SOUND, "\n----------------   voice core ----------------\n\n");
    const struct {
        const char* name;
        const UList* list;
    } lists[] = {{"RELEASED", &g_core.released}, {"LOCKED", &g_core.locked}};
    for (const auto& l : lists) {
        AudioDebugPrintf(AUDIO_DBG_SOUND, "\n- %s: %d used.\n", l.name, l.list->nitems);
        for (const UListNode* n = l.list->head; n != nullptr; n = n->next) {
            const AVoice* v = reinterpret_cast<const AVoice*>(n);
            AudioDebugPrintf(AUDIO_DBG_SOUND, "\t- usr %8X, usr2 %ld\n", static_cast<unsigned>(v->usr),
                             static_cast<long>(v->usr2));
        }
    }
}

// Returns the slot whatever its state, so the caller has to check for VOICE_STATE_FREE before
// using it as a live voice.
AVoice* Voice_GetByIndex(uint32_t index) {
    if (g_core.pool.slotBuff == nullptr || index >= g_core.pool.nslots) return nullptr;
    return static_cast<AVoice*>(UPool_GetItemByIndex(&g_core.pool, index));
}
