// Tracks: creation and implementations, control, volume, pause, stop,
// latency, status and state, the five fades, voices and the master track.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/orvane/pathi.h"

namespace {

// Calls `fn` for every track the handle names, its project current.
template <class Fn>
void ForEachNamedTrack(uint32_t handle, Fn fn) {
    // A handle is a set of voice, project and track bits, so one call can reach several tracks in
    // several projects. g_path.current is left on the last project selected, and callers that need
    // another one must select it again.
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        if (PATHI_selectproject(slot, handle) == 0) continue;
        for (int id = 0; id < PATH_MAXTRACKS; ++id) {
            PathTrack* track = g_path.current->tracks[id];
            if (track != nullptr && (handle & (1u << id)) != 0) fn(track);
        }
    }
}

// Counting trailing zeros is undefined for 0, so a project's mask must hold a voice bit.
int VoiceOf(const PathProject* project) { return __builtin_ctz(project->mask >> PATH_VOICESHIFT); }

// Keeps the low byte and reads it as signed: 0xFF becomes -1 and 200 becomes -56.
int8_t Signed8(int value) { return static_cast<int8_t>(value & 0xFF); }

// "%x%s" of voice + 1 and the file's base name; after the first character the
// first character that is not a letter or digit ends the name, which is then
// blank-padded to exactly 11 characters.
void MakeTrackName(char (&name)[32], int voice, const char* fileName) {
    // Backslash, slash and colon all end a directory part, so paths of either style give the same
    // base name.
    const char* base = fileName;
    for (const char* p = fileName; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    // Voice 0 with "music/drums_a.mus" gives "1drums_a.mus"; the underscore then ends the name,
    // leaving "1drums" and five blanks.
    std::snprintf(name, sizeof name, "%x%.30s", voice + 1, base);
    bool ended = false;
    for (int i = 1; i < PATH_NAMESIZE; ++i) {
        // isalnum is undefined for negative values, hence the unsigned char. The terminator is not
        // a letter or digit either, so a short name is padded from there on.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!ended && !std::isalnum(c)) ended = true;
        if (ended) name[i] = ' ';
    }
    name[PATH_NAMESIZE] = '\0';
}

// A negative fadenum is what stops AdvanceFade, and a negative target on the volume fade is what
// PATHI_trackstate and PATH_setvolume read as "not fading". The duration is left as it was, as it
// has no meaning without a fade.
void ClearFade(PathFade& fade) {
    fade.from = fade.to = fade.fadenum = -1;
    fade.start = 0;
}

// The start time is the library clock, so progress depends on elapsed time and not on how often
// the fade is advanced. Numbers and levels are stored in 16 bits.
void StartFade(PathTrack* track, int kind, int from, int to, uint32_t duration, int fadeNumber) {
    PathFade& fade = track->fades[kind];
    fade.start = g_path.clock;
    fade.duration = duration;
    fade.fadenum = static_cast<int16_t>(fadeNumber);
    fade.from = static_cast<int16_t>(from);
    fade.to = static_cast<int16_t>(to);
}

struct FadeTraits {
    const char* levelReport;
    int (*get)(Path::IPathTrack*, const PathTrack*);
    void (*set)(Path::IPathTrack*, const PathTrack*, int);
};

// Indexed by the PATH_FADE_ constants, so the rows have to stay in their order.
const FadeTraits kFades[PATH_NUMFADES] = {
    {"( %.8s )  PATHI_setfadevolume %f fadefrom %d fadeto %d\n",
     [](Path::IPathTrack* imp, const PathTrack*) { return imp->GetVolume(); },
     [](Path::IPathTrack* imp, const PathTrack*, int v) { imp->SetVolume(v); }},
    {"( %.8s )  PATHI_setsfxfadevolume %f fadefrom %d fadeto %d\n",
     [](Path::IPathTrack* imp, const PathTrack*) { return imp->GetFxSendLevel(0); },
     [](Path::IPathTrack* imp, const PathTrack* t, int v) { imp->SetFxSendLevel(t->fxbus, v); }},
    {"( %.8s )  PATHI_setdrylevelfadevolume %f fadefrom %d fadeto %d\n",
     [](Path::IPathTrack* imp, const PathTrack*) { return imp->GetDryLevel(); },
     [](Path::IPathTrack* imp, const PathTrack*, int v) { imp->SetDryLevel(v); }},
    {"( %.8s )  PATHI_setpitchfadevolume %f fadefrom %d fadeto %d\n",
     [](Path::IPathTrack* imp, const PathTrack*) { return imp->GetPitchMult(); },
     [](Path::IPathTrack* imp, const PathTrack*, int v) { imp->SetPitchMult(v); }},
    {"( %.8s )  PATHI_setstretchfadevolume %f fadefrom %d fadeto %d\n",
     [](Path::IPathTrack* imp, const PathTrack*) { return imp->GetStretchMult(); },
     [](Path::IPathTrack* imp, const PathTrack*, int v) { imp->SetStretchMult(v); }},
};

// Multiplies before dividing to keep the precision: scale 127 at volume 50 sends 63, and at volume
// 100 it sends 127.
void SendVolume(PathTrack* track, int scale) {
    if (track->imp != nullptr) track->imp->SetVolume(scale * track->volume / 100);
}

// One pass of a running fade, in single precision. A duration of 0 gives
// 0/0 on the pass that started it, which is neither complete nor under way.
void AdvanceFade(PathTrack* track, int kind) {
    // From 0 to 100 over 1000 with curve 1, after 250: t is 0.25, mirrored to 0.75 for a rise, so
    // w is 0.25 and the level 25. The fall from 100 to 0 has w 0.75 at that moment and level 75.
    PathFade& fade = track->fades[kind];
    // Without an implementation the fade stays pending. The clock runs on meanwhile, so the first
    // pass after one is attached may complete it at once.
    if (fade.fadenum < 0 || track->imp == nullptr) return;
    const float d = static_cast<float>(fade.to - fade.from);
    const bool rising = d >= 0.0f;
    // The low seven bits of the fade number choose the curve, so 0x81 fades like 1.
    const int curve = fade.fadenum & 0x7F;
    // Only the low 16 bits of the duration count, so 65535 is the longest fade.
    float t = static_cast<float>(g_path.clock - fade.start) / static_cast<float>(fade.duration & 0xFFFF);
    if (kind == PATH_FADE_VOLUME)
        PATHI_message(PATH_DEBUG_FADE, "( %.8s )  PATHI_setfadevolume pct done %f\n", track->name, t);
    if (t >= 1.0f) {
        if (kind == PATH_FADE_VOLUME) {
            // The target becomes the lasting scale, so that later volume changes are worked out
            // from the faded level.
            track->volscale = Signed8(fade.to);
            PATHI_message(PATH_DEBUG_FADE | PATH_DEBUG_SETVALUE,
                          "( %.8s )  PATHI_setfadevolume fade complete, track vol now %d\n", track->name,
                          track->volscale);
            SendVolume(track, track->volscale);
        } else {
            kFades[kind].set(track->imp, track, fade.to);
        }
        // Cleared last, because the steps above still read the target.
        ClearFade(fade);
        return;
    }
    // Also catches the not-a-number of a zero duration, which fails both comparisons. Once the
    // clock has moved on, the same division gives infinity and the fade completes.
    if (!(t < 1.0f)) return;
    // A rise is a fall played backwards: with t mirrored, w climbs towards 1 where it would
    // otherwise drop from it.
    if (rising) t = 1.0f - t;
    float w;
    switch (curve) {
    case 1: w = 1.0f - t; break;
    case 2: w = 1.0f - t * t; break;
    // Exceeds 1 while t is below 0.04, and the range test then drops the step. A falling fade
    // therefore sends nothing for its first 4 percent; at half time w is 0.08.
    case 3: w = 1.0f / t / 25.0f; break;
    // An unknown curve fails the range test on each pass, so nothing is sent on the way and the
    // level jumps to the target at the end.
    default: w = -1.0f; break;
    }
    if (!(w >= 0.0f && w <= 1.0f)) return;
    // Measured up from the lower of the two ends, which makes one formula serve both directions.
    const float level = std::fabs(d) * w + static_cast<float>(std::min(fade.from, fade.to));
    PATHI_message(PATH_DEBUG_FADE, kFades[kind].levelReport, track->name, level, fade.from, fade.to);
    // A volume fade moves the scale, which is combined with the track's own volume: level 25 at
    // volume 80 sends 20. The other kinds send the level as it is.
    if (kind == PATH_FADE_VOLUME)
        track->imp->SetVolume(static_cast<int>(static_cast<float>(track->volume) * level / 100.0f));
    else
        kFades[kind].set(track->imp, track, static_cast<int>(level));
}

}  // namespace

// The first project sharing a voice bit and a project bit with the handle decides, and within it
// the lowest track bit. The answer can be null with *out set, when the project exists but the slot
// is empty. The current project is not changed.
PathTrack* PATHI_findtrackin(uint32_t handle, PathProject** out) {
    if ((handle & PATH_TRACKBITS) == 0) return nullptr;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || (project->mask & handle & PATH_VOICEBITS) == 0 ||
            (project->mask & handle & PATH_PROJECTBITS) == 0)
            continue;
        if (out != nullptr) *out = project;
        return project->tracks[__builtin_ctz(handle & PATH_TRACKBITS)];
    }
    return nullptr;
}

PathTrack* PATHI_findtrack(uint32_t handle) {
    PathProject* project = nullptr;
    PathTrack* track = PATHI_findtrackin(handle, &project);
    // The project becomes current even if the track slot is empty, and stays current after the
    // call.
    if (project != nullptr) g_path.current = project;
    return track;
}

const uint8_t* PATHI_gettrackinfo(int trackId) {
    return g_path.current != nullptr ? g_path.current->map.TrackInfo(trackId) : nullptr;
}

// Needs the project to be current already: the handle is only tested for having each kind of bit,
// and is not used to look a project up. Answers the slot number, taken from the lowest track bit,
// or an error.
int PATH_createtrack(uint32_t handle, const char* fileName) {
    if ((handle & PATH_TRACKBITS) == 0) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_createtrack - invalid trackhandle (no track ID).\n");
        return PATH_ERR_BAD;
    }
    if ((handle & PATH_PROJECTBITS) == 0) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_createtrack - invalid trackhandle (no project ID).\n");
        return PATH_ERR_BAD;
    }
    if ((handle & PATH_VOICEBITS) == 0) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_createtrack - invalid trackhandle (no voice ID).\n");
        return PATH_ERR_BAD;
    }
    PathProject* project = g_path.current;
    if (project == nullptr) return PATH_ERR_BAD;
    if (fileName == nullptr) fileName = "";
    const int id = __builtin_ctz(handle & PATH_TRACKBITS);
    // An occupied slot is refused, so an existing track and its implementation are not replaced.
    if (project->tracks[id] != nullptr) return PATH_ERR_NOROOM;
    auto* track = static_cast<PathTrack*>(PATHI_memalloc(sizeof(PathTrack)));
    if (track == nullptr) {
        PATHI_ASSERTFAIL("track");
        return PATH_ERR_NOMEM;
    }
    // Leaves the implementation null and the track unpaused.
    std::memset(static_cast<void*>(track), 0, sizeof *track);
    track->trackid = static_cast<uint8_t>(id);
    track->volume = g_path.defaultvolume.load(std::memory_order_relaxed);
    // Full scale: together with volume 100 this sends 127, the highest level the setters accept.
    track->volscale = 127;
    track->node = track->loopnode = -1;
    track->nodebeat = -1;
    // Keeps the bus within 0 to 7.
    track->fxbus = g_path.defaultfxbus & 7;
    // Only a handle naming the first voice and no other starts active; one naming both voices does
    // not.
    track->activevoice = (handle & PATH_VOICEBITS) == (1u << PATH_VOICESHIFT);
    for (PathFade& fade : track->fades) ClearFade(fade);
    // Only the volume and effects-send fades start with a "no target" value.
    for (int kind = PATH_FADE_DRYLEVEL; kind < PATH_NUMFADES; ++kind) track->fades[kind].to = 0;
    track->state = PATH_STATE_IDLE;
    track->lastqueue = -1;
    track->pendingsubbank = -1;
    track->check = PATH_TRACKCHECK;
    std::snprintf(track->filename, sizeof track->filename, "%s", fileName);
    MakeTrackName(track->name, VoiceOf(project), fileName);
    // Entered in the table last, when all its fields are set.
    project->tracks[id] = track;
    return id;
}

namespace {

int AddTrack(uint32_t handle, const char* fileName) {
    if (!PATHI_selectprojectbyhandle(handle)) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_createtrack - invalid trackhandle (no mapfile added for voice).\n");
        return PATH_ERR_BAD;
    }
    const int result = PATH_createtrack(handle, fileName);
    // Turns the slot number into the plain 0 the public calls answer on success.
    return result >= 0 ? 0 : result;
}

void AttachImp(PathTrack* track, Path::IPathTrack* imp) {
    // The test for the same pointer keeps an implementation that is attached again from being
    // deleted while in use.
    if (track->imp != imp) delete track->imp;  // the track owns its implementation
    track->imp = imp;
    imp->SetName(track->name);
    imp->SetFileName(track->filename);
    // The record is read from the current project, so that must be the track's own by now.
    imp->SetTrackInfo(PATHI_gettrackinfo(track->trackid));
}

}  // namespace

int PATH_createstream(uint32_t handle, const char* fileName, uint32_t latencyMs) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    const int result = AddTrack(handle, fileName);
    // The lookup cannot miss after AddTrack has succeeded. The latency is cut to 16 bits.
    if (result == 0) PATHI_findtrack(handle)->latency = static_cast<uint16_t>(latencyMs);
    PATHI_leave();
    return result;
}

int PATH_createbank(uint32_t handle, const char* fileName, uint16_t subBanks) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    const int result = AddTrack(handle, fileName);
    if (result == 0) {
        PathTrack* track = PATHI_findtrack(handle);
        track->bank = 1;
        track->numsubbanks = subBanks;
    }
    PATHI_leave();
    return result;
}

// The pointer returned is borrowed, because the track owns the implementation. On failure the
// answer is null and the track keeps the implementation it had.
Path::IPathTrack* PATH_createstreamimp(uint32_t handle, int32_t streamParam, float bufferSeconds) {
    if (!PATHI_enter()) return nullptr;
    Path::IPathTrack* imp = nullptr;
    PathTrack* track = PATHI_selectprojectbyhandle(handle) ? PATHI_findtrack(handle) : nullptr;
    if (track != nullptr && g_path.sndbinding != nullptr) {
        const int rate = PATHI_streambyterate(track->trackid);
        // The music file is checked only when verification is switched on, and before the stream
        // is made, so a failed check allocates nothing.
        const bool verified = g_path.verify.load(std::memory_order_relaxed) == 0 ||
                              PATHI_verifymusfile(track, -1, track->filename) >= 0;
        if (verified && g_path.sndbinding->CreateStreamTrack(&imp, streamParam, bufferSeconds, rate) >= 0 &&
            imp != nullptr)
            AttachImp(track, imp);
        else
            imp = nullptr;
    }
    PATHI_leave();
    return imp;
}

Path::IPathTrack* PATH_createbankimp(uint32_t handle) {
    if (!PATHI_enter()) return nullptr;
    Path::IPathTrack* imp = nullptr;
    PathTrack* track = PATHI_selectprojectbyhandle(handle) ? PATHI_findtrack(handle) : nullptr;
    if (track != nullptr && g_path.sndbinding != nullptr &&
        g_path.sndbinding->CreateBankTrack(&imp, track->numsubbanks) >= 0 && imp != nullptr) {
        // A bank track takes its latency from the project's bank interval, where a stream track is
        // given one by PATH_createstream.
        track->latency = static_cast<uint16_t>(g_path.current->bankinterval);
        AttachImp(track, imp);
    } else {
        imp = nullptr;
    }
    PATHI_leave();
    return imp;
}

int PATH_settrackimp(uint32_t handle, Path::IPathTrack* imp) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int result = PATH_ERR_BAD;
    PathTrack* track = PATHI_findtrack(handle);
    if (track != nullptr) {
        if (imp == nullptr) {
            track->imp = nullptr;  // detached, not deleted: the caller keeps it
        } else if (PATHI_gettrackinfo(track->trackid) == nullptr) {
            PATHI_ASSERTFAIL("trackinfo");
        } else {
            // The implementation attached before is dropped without being deleted, unlike in
            // AttachImp, so its owner must hold another pointer to it or take it out first with
            // PATH_removetrackimp.
            track->imp = imp;
            imp->SetName(track->name);
            imp->SetFileName(track->filename);
            imp->SetTrackInfo(PATHI_gettrackinfo(track->trackid));
            result = 0;
        }
    }
    PATHI_leave();
    return result;
}

Path::IPathTrack* PATH_removetrackimp(uint32_t handle) {
    if (!PATHI_enter()) return nullptr;
    Path::IPathTrack* imp = nullptr;
    if (PathTrack* track = PATHI_findtrack(handle); track != nullptr) {
        imp = track->imp;
        // The track lets go of the implementation, so the caller now has to delete it or attach it
        // elsewhere.
        track->imp = nullptr;
    }
    PATHI_leave();
    return imp;
}

Path::IPathTrack* PATH_gettrackimp(uint32_t handle) {
    // Looks the track up without changing the current project, so a query does not disturb work
    // that relies on it.
    PathTrack* track = PATHI_findtrackin(handle, nullptr);
    return track != nullptr ? track->imp : nullptr;
}

int PATH_cachestreamdata(uint32_t handle, const void* data, uint32_t bytes) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int result = PATH_ERR_BAD;
    PathTrack* track = PATHI_findtrack(handle);
    if (track == nullptr)
        PATHI_message(PATH_DEBUG_ERROR, "PATH_cachestreamdata invalid trackhandle %x\n", handle);
    else if (track->bank)
        PATHI_message(PATH_DEBUG_ERROR, "PATH_cachestreamdata only for stream tracks\n");
    else if (track->imp == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_createtrackimp not called for trackhandle %x\n", handle);
        result = PATH_ERR_NOIMP;
    } else
        result = track->imp->CacheStreamData(data, bytes);
    PATHI_leave();
    return result;
}

int PATH_control(uint32_t handle, uint32_t value) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    if (value < 128)
        ForEachNamedTrack(handle, [&](PathTrack* track) { track->control = static_cast<uint8_t>(value); });
    else
        PATHI_message(PATH_DEBUG_ERROR, "PATH_control - CONTROLLER VALUE OUT OF RANGE.\n");
    PATHI_leave();
    return 0;
}

int PATH_latency(uint32_t handle, uint32_t ms) {
    PathTrack* track = PATHI_findtrackin(handle, nullptr);
    if (track == nullptr) {
        PATHI_message(PATH_DEBUG_ERROR, "PATH_latency - bad trackhandle %X\n", handle);
        return PATH_ERR_BAD;
    }
    track->latency = static_cast<uint16_t>(ms);
    return 0;
}

int PATH_setvolume(uint32_t handle, int volume) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    // The value is cut to a signed byte before it is clamped: 200 becomes -56 and then 0, while
    // 300 becomes 44.
    const int v = std::clamp<int>(Signed8(volume), 0, 100);
    // The handle with all bits set also changes the volume that tracks created later start with.
    if (handle == 0xFFFFFFFFu) g_path.defaultvolume.store(static_cast<uint8_t>(v), std::memory_order_relaxed);
    ForEachNamedTrack(handle, [&](PathTrack* track) {
        track->volume = static_cast<uint8_t>(v);
        // While a volume fade runs nothing is sent here, as it would make the level jump; the next
        // pass of the fade works with the new volume.
        if (track->fades[PATH_FADE_VOLUME].to < 0) SendVolume(track, track->volscale);
    });
    PATHI_leave();
    return 0;
}

int PATH_pause(uint32_t handle, int on) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    if (handle == 0xFFFFFFFFu) g_path.globalpause.store(static_cast<uint8_t>(on), std::memory_order_relaxed);
    ForEachNamedTrack(handle, [&](PathTrack* track) {
        if (track->imp != nullptr) track->imp->Pause(on & 0xFF);
        track->paused = on & 1;
    });
    PATHI_leave();
    return 0;
}

// Clearing the node is what makes the track idle to PATHI_trackstate and keeps PATHI_selectmaster
// from choosing it. Running fades are left alone.
void PATHI_stop(PathTrack* track) {
    PATHI_message(track->bank ? PATH_DEBUG_BANKPLAY : PATH_DEBUG_STREAMPLAY, "( %.8s )  STOPPED.\n", track->name);
    if (track->imp != nullptr) track->imp->Stop();
    track->node = -1;
    track->nodebeat = -1;
}

int PATH_stop(uint32_t handle) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    ForEachNamedTrack(handle, PATHI_stop);
    PATHI_leave();
    return 0;
}

// Fades.

void PATHI_fade(PathTrack* track, int target, uint32_t duration, int fadeNumber) {
    // A fade starts from the level the implementation reports, so one begun in the middle of
    // another continues from where that one was.
    const int from = track->imp != nullptr ? track->imp->GetVolume() : 0;
    StartFade(track, PATH_FADE_VOLUME, from, Signed8(target), duration, fadeNumber);
    // Set to the target at once and not at the end, so the scale already names where the fade is
    // going.
    track->volscale = Signed8(target);
    PATHI_message(PATH_DEBUG_FADE, "( %.8s )  PATHI_fade fadenum %d fadeto %d volscale %d\n", track->name,
                  fadeNumber, target, track->volume);
}

namespace {

void CustomFade(PathTrack* track, int kind, int to, uint32_t duration, int fadeNumber, const char* report) {
    // Without an implementation there is no level to read and the fade starts from 0.
    const int from = track->imp != nullptr ? kFades[kind].get(track->imp, track) : 0;
    StartFade(track, kind, from, to, duration, fadeNumber);
    PATHI_message(PATH_DEBUG_FXSEND | PATH_DEBUG_FADE, report, track->name, fadeNumber, to);
}

}  // namespace

void PATHI_customsfxfade(PathTrack* track, int target, uint32_t duration, int fadeNumber) {
    CustomFade(track, PATH_FADE_FXSEND, Signed8(target), duration, fadeNumber,
               "( %.8s )  PATHI_customsfxfade fadenum %d fadeto %d \n");
}

void PATHI_customdrylevelfade(PathTrack* track, int target, uint32_t duration, int fadeNumber) {
    CustomFade(track, PATH_FADE_DRYLEVEL, Signed8(target), duration, fadeNumber,
               "( %.8s )  PATHI_customdrylevelfade fadenum %d fadeto %d \n");
}

void PATHI_custompitchfade(PathTrack* track, int target, uint32_t duration, int fadeNumber) {
    // Pitch needs 16 bits, since values up to 0x4000 are allowed; the send and dry levels fit in a
    // signed byte.
    CustomFade(track, PATH_FADE_PITCH, static_cast<int16_t>(target & 0xFFFF), duration, fadeNumber,
               "( %.8s )  PATHI_custompitchfade fadenum %d fadeto %d \n");
}

void PATHI_customstretchfade(PathTrack* track, int target, uint32_t duration, int fadeNumber) {
    CustomFade(track, PATH_FADE_STRETCH, static_cast<int16_t>(target & 0xFFFF), duration, fadeNumber,
               "( %.8s )  PATHI_customstretchfade fadenum %d fadeto %d \n");
}

void PATHI_setfadevolume(PathTrack* track) { AdvanceFade(track, PATH_FADE_VOLUME); }
void PATHI_setsfxfadevolume(PathTrack* track) { AdvanceFade(track, PATH_FADE_FXSEND); }
void PATHI_setdrylevelfadevolume(PathTrack* track) { AdvanceFade(track, PATH_FADE_DRYLEVEL); }
void PATHI_setpitchfadevolume(PathTrack* track) { AdvanceFade(track, PATH_FADE_PITCH); }
void PATHI_setstretchfadevolume(PathTrack* track) { AdvanceFade(track, PATH_FADE_STRETCH); }

void PATHI_setvolscale(PathTrack* track, int scale) {
    track->volscale = static_cast<int8_t>(scale);
    SendVolume(track, track->volscale);
    // Ends a running volume fade, whose next pass would otherwise overwrite the level just sent.
    ClearFade(track->fades[PATH_FADE_VOLUME]);
}

// Moves only the target of the effects-send fade; its start time, duration and starting level
// stay. A negative fade number keeps the curve already chosen.
void PATHI_setfxfadetarget(PathTrack* track, int target, int fadeNumber) {
    PathFade& fade = track->fades[PATH_FADE_FXSEND];
    fade.to = Signed8(target);
    if (fadeNumber >= 0) fade.fadenum = static_cast<int16_t>(fadeNumber);
}

int PATH_fade(uint32_t handle, int target, uint32_t durationMs, int fadeNumber) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    ForEachNamedTrack(handle, [&](PathTrack* track) { PATHI_fade(track, target, durationMs, fadeNumber); });
    PATHI_leave();
    return 0;
}

int PATH_fxfade(uint32_t handle, int target, int unused, int fadeNumber) {
    (void)unused;
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    ForEachNamedTrack(handle, [&](PathTrack* track) { PATHI_setfxfadetarget(track, target, fadeNumber); });
    PATHI_leave();
    return 0;
}

// Status and state.

int PATHI_status(PathTrack* track, Path::PathTrackStatus* status) {
    if (track->imp == nullptr) return PATH_ERR_NOIMP;
    return track->imp->GetStatus(status);
}

int PATH_status(uint32_t handle, Path::PathTrackStatus* status) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int result = PATH_ERR_BAD;
    // This lookup also makes the track's project current, which the status needs for finding the
    // node's bars and beats.
    PathTrack* track = PATHI_findtrack(handle);
    if (track == nullptr)
        PATHI_message(PATH_DEBUG_STATUS | PATH_DEBUG_ERROR, "PATH_status - bad trackhandle %X\n", handle);
    else if (status != nullptr)
        result = PATHI_status(track, status);
    PATHI_leave();
    return result;
}

int PATHI_canqueue(PathTrack* track) {
    // A sub-bank still pending means that the track cannot take another node yet, whatever the
    // implementation would say.
    if (track->pendingsubbank >= 0 || track->imp == nullptr) return 0;
    return track->imp->CanQueue();
}

int PATHI_queuedtime(PathTrack* track) {
    if (track->imp == nullptr) return 0;
    // An implementation answers for each of its buffers and then a negative
    // value; the bound keeps a faulty one from holding the guard forever.
    constexpr int kMostBuffers = 256;
    // Summed in 64 bits and capped at the end, as 256 large answers could pass INT32_MAX. A bank
    // track answers for buffer 0 and then -1, so its loop ends on the second turn.
    int64_t total = 0;
    for (int k = 0; k < kMostBuffers; ++k) {
        const int t = track->imp->GetQueuedTime(k);
        if (t < 0) break;
        total += t;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// The later tests win: paused comes before everything, then fading, ending, playing and idle. The
// result is also stored in the track.
uint32_t PATHI_trackstate(PathTrack* track) {
    if (track == nullptr) return 0;
    uint32_t state = PATH_STATE_IDLE;
    if (track->paused) {
        state = PATH_STATE_PAUSED;
    } else if (track->node >= 0) {
        state = PATH_STATE_PLAYING;
        // Ending means that it is time to queue the next node: with latency 200, a track that can
        // queue and has 150 left is ending, one with 300 left is still playing.
        if (track->pendingsubbank < 0 && PATHI_canqueue(track) &&
            PATHI_queuedtime(track) <= static_cast<int>(track->latency))
            state = PATH_STATE_ENDING;
        if (track->fades[PATH_FADE_VOLUME].to >= 0) state = PATH_STATE_FADING;
    }
    track->state = state;
    return state;
}

int PATH_trackstate(uint32_t handle) { return static_cast<int>(PATHI_trackstate(PATHI_findtrackin(handle, nullptr))); }

uint32_t PATH_findplayingvoice(int projectId, int trackId) {
    if (projectId < 0 || projectId >= PATH_MAXPROJECTS || trackId < 0 || trackId >= PATH_MAXTRACKS) return 0;
    // Voice 1 is asked before voice 0, so it wins when both play. 0 can mean "none", because a
    // real handle has a voice, a project and a track bit set.
    for (int voice : {1, 0}) {
        const uint32_t handle =
            (1u << (PATH_VOICESHIFT + voice)) | (1u << (PATH_PROJECTSHIFT + projectId)) | (1u << trackId);
        Path::PathTrackStatus status{};
        if (PATH_status(handle, &status) >= 0 && status.word[0] >= 0) return handle;
    }
    return 0;
}

// Voices and master.

void PATHI_setactivevoice(PathTrack* track, int on) {
    // The same track of the same project may exist on another voice. With on set to 1 this track
    // is active and its counterpart is not; with 0 they change places.
    track->activevoice = on != 0;
    const PathProject* self = g_path.current;
    if (self == nullptr) return;
    bool first = true;
    for (PathProject* project : g_path.projects) {
        if (project == nullptr || project == self ||
            (project->mask & PATH_PROJECTBITS) != (self->mask & PATH_PROJECTBITS))
            continue;
        PathTrack* other = project->tracks[track->trackid];
        if (other == nullptr) continue;
        // Only the first counterpart found takes the opposite state; further ones are switched
        // off, so that no two of them are active together.
        other->activevoice = first ? !(on > 0) : 0;
        first = false;
    }
    // Without a counterpart there is nothing to hand over to, so the track stays active even when
    // asked to switch off.
    if (on <= 0 && first) track->activevoice = 1;
}

// Chooses the playing, unpaused track with the largest latency. On a tie the lower slot stays:
// latencies 100, 250 and 250 choose slot 1. With no candidate the index stays -1.
void PATHI_selectmaster() {
    PathProject* project = g_path.current;
    if (project == nullptr) return;
    project->masterindex = -1;
    project->masterlatency = 0;
    project->masterbeat = 0;
    for (int id = 0; id < PATH_MAXTRACKS; ++id) {
        const PathTrack* track = project->tracks[id];
        if (track == nullptr || track->paused || track->node < 0 || track->sectionnode == nullptr) continue;
        if (project->masterindex >= 0 && track->latency <= project->masterlatency) continue;
        project->masterindex = id;
        project->masterlatency = track->latency;
        // Bits 20 to 23 of the little-endian word at offset 4: 0x00400000 gives 4.
        project->masterbeat = (LoadLE32(track->sectionnode + 4) >> 20) & 0xF;  // beats per bar
    }
}

// With after set, the tracks are only marked stale and read again when someone asks; otherwise
// they are refreshed now. The projects are walked directly, so g_path.current is not changed here.
void PATHI_refreshtracks(int after) {
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (PathTrack* track : project->tracks) {
            if (track == nullptr || track->imp == nullptr) continue;
            if (after)
                track->imp->Invalidate();
            else
                track->imp->Refresh();
        }
    }
}
