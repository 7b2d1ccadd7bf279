// The service passes: each project's tracks are advanced to their next node
// ahead of time, stream tracks on their buffer level, bank tracks on the
// master track's beats; the stream pass also runs the event queue and
// completes sub-bank loads.
#include <cmath>

#include "audio/orvane/pathi.h"

namespace {

// Bank tracks wake this many bank intervals before the beat they start on.
constexpr uint32_t kLeadIntervals = 5;
constexpr int kMostEventRounds = PATH_QUEUESIZE;
// Kind of the latest pass, ' ' for stream or 'B' for bank. It only labels the trace in
// PATHI_queuenode, where the %.1s precision stops printf from reading past this single char.
char g_passKind = ' ';

const uint8_t* SectionFlags(const uint8_t* section) { return section + 12; }
bool UsesMasterBeat(const uint8_t* section) { return (*SectionFlags(section) & 1) != 0; }
bool BeatSliced(const uint8_t* record) { return (record[12] & 2) != 0; }

// Milliseconds from the second word of the sample entry. Steering nodes have no sample and give 0,
// so callers must not divide by the result unchecked.
uint32_t NodeDuration(const PathNode& node) {
    if (node.index <= 0) return 0;
    const uint8_t* sample = g_path.current->map.Sample(static_cast<uint32_t>(node.index - 1));
    return sample != nullptr ? LoadLE32(sample + 4) : 0;
}

// Truncation of a float that may be out of range or not a number: 0 then.
int Truncate(double value) {
    // The range test must come before the cast, since converting a double that doesn't fit an int
    // is undefined.
    if (!std::isfinite(value) || value >= 2147483647.0 || value <= -2147483648.0) return 0;
    return static_cast<int>(value);
}

// Sign-extends the low five bits, which keeps beat numbers within -16..15: 15 stays 15, 16 becomes
// -16 and 31 becomes -1.
int8_t Wrap5(int value) {
    const int v = value & 0x1F;
    return static_cast<int8_t>(v >= 16 ? v - 32 : v);
}

// Fades, pauses and resumes are handled for the project's tracks in both kinds of pass; only the
// choice of the next node is limited to tracks of the pass's own kind.
void ServeTracks(char kind) {
    PathProject* project = g_path.current;
    const uint32_t interval = kind == 'B' ? project->bankinterval : project->streaminterval;
    const uint32_t now = g_path.clock;
    if (kind == ' ') PATHI_processevents();
    for (int id = 0; id < PATH_MAXTRACKS; ++id) {
        PathTrack* track = project->tracks[id];
        if (track == nullptr || track->imp == nullptr) continue;
        // PATHI_queuenode clears both fields at a dead end, so a track that has run out gets no
        // more fades or nodes.
        const bool active = track->node >= 0 && track->sectionnode != nullptr;
        if (active) {
            PATHI_setfadevolume(track);
            PATHI_setsfxfadevolume(track);
            PATHI_setdrylevelfadevolume(track);
            PATHI_setpitchfadevolume(track);
            PATHI_setstretchfadevolume(track);
        }
        // Half an interval is added so that the pass nearest to the wanted time acts: with 50 ms
        // passes, a pause set for 1020 happens in the pass at 1000, because 1025 has reached it.
        // Zero means no pause is set.
        if (track->pauseat != 0 && track->pauseat <= now + interval / 2) {
            track->imp->Pause(1);
            track->paused = 1;
            track->pauseat = 0;
        }
        // Tested after the pause, so a track with both times due in one pass ends up running.
        if (track->resumeat != 0 && track->resumeat <= now + interval / 2) {
            track->imp->Pause(0);
            track->paused = 0;
            track->resumeat = 0;
        }
        // A negative pendingsubbank means nothing is awaited. Tying this to the stream pass keeps
        // the two passes from both completing a load.
        if (kind == ' ' && track->pendingsubbank >= 0) PATHI_subbankready(track, track->pendingsubbank);
        const bool ours = (track->bank != 0) == (kind == 'B');
        if (!ours || !active || track->paused || !PATHI_canqueue(track)) continue;
        // Without a beat time, which is stored as 0, the track is due once less than its latency
        // is left in the buffer. This holds for bank tracks as well.
        const int queued = PATHI_queuedtime(track);
        // The beat time is compared as a difference: a beat due less than the
        // lead after the clock's start (or its wrap) is already due.
        const bool due = track->nextbeattime != 0 ? static_cast<int32_t>(track->nextbeattime - now) <= 0
                                                  : queued < static_cast<int>(track->latency);
        if (!due) continue;
        PathFade& volume = track->fades[PATH_FADE_VOLUME];
        if (volume.to == 0 && track->imp->GetVolume() == 0) volume.to = -1;  // the fade to silence has ended
        PATHI_message(PATH_DEBUG_STATUS, "( %.8s )  Current buffer ends %.3f, seek next\n", track->name,
                      static_cast<double>(now + static_cast<uint32_t>(queued)) / 1000.0);
        PATHI_advancetrack(id);
    }
    // Events that queue events run in the same pass; a map whose events
    // queue each other without end is cut off after a queue's worth of rounds.
    if (kind == ' ')
        for (int round = 0; round < kMostEventRounds && PATHI_processevents() != 0; ++round) {
        }
}

void ForEachImp(void (*fn)(Path::IPathTrack*)) {
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (PathTrack* track : project->tracks)
            if (track != nullptr && track->imp != nullptr) fn(track->imp);
    }
}

}  // namespace

// Runs one pass over the projects. A global pause or a refused entry drops the tick; once entered,
// the function must reach PATHI_leavepass, so don't add a return in between.
void PATHI_servicepass(char kind) {
    if (g_path.globalpause.load(std::memory_order_relaxed) != 0) return;
    if (!PATHI_enterpass()) return;
    g_passKind = kind;
    // Read once per pass, so that due tests, beat times and traces for all tracks agree on the
    // same moment.
    g_path.clock = PATHI_now();
    // Refresh on every track comes before any decision and Invalidate after the last one, so the
    // two bracket the work on all projects, not on each in turn.
    ForEachImp([](Path::IPathTrack* imp) { imp->Refresh(); });
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        // A mask of all ones accepts any slot that holds a map. The call also sets g_path.current,
        // which the rest of the loop body works on.
        if (PATHI_selectproject(slot, 0xFFFFFFFFu) == 0) continue;
        PATHI_selectmaster();
        ServeTracks(kind);
    }
    ForEachImp([](Path::IPathTrack* imp) { imp->Invalidate(); });
    PATHI_leavepass();
}

void PATHI_streamtick() { PATHI_servicepass(' '); }
void PATHI_banktick() { PATHI_servicepass('B'); }

// Moves a track to its next node or beat and queues it. The new position is written first, because
// PATHI_queuenode reads it from the track.
void PATHI_advancetrack(int trackId) {
    PathProject* project = g_path.current;
    PathTrack* track = project->tracks[trackId];
    const uint32_t savedQueue = project->queuelength;
    if (track == nullptr || track->node < 0) return;
    // Choosing a branch and resolving it change the loop counter, loop node and section. The copy
    // lets a failed queue attempt undo these along with the position, so a repeat is not used up
    // by a node that never played.
    const PathTrack before = *track;
    const uint8_t* record = PATHI_nodeinfo(track->node);
    if (record == nullptr) return;
    const PathNode node = PATHI_decodenode(record);
    int beat = track->bank ? 1 : -1;
    int next;
    // nodebeat holds the beat still to play. With 4 beats and 2 bars, 1 to 8 stay on this node;
    // after beat 8 PATHI_queuenode stores 0, which leads to the branch choice below.
    if (track->nodebeat >= 1 && BeatSliced(record) && track->nodebeat <= node.beats * node.bars) {
        next = track->node;  // the next beat of the same node
        beat = track->nodebeat;
    } else {
        next = PATHI_choosebranch(track->node, track->control, 1);
        if (next < 0) {
            // PATHI_resolvenode is skipped for a negative node, so its own dead-end callback would
            // not run; the end is reported here instead.
            const PathNodeCallback callback = g_path.nodecallback.load(std::memory_order_relaxed);
            if (callback != nullptr) callback(project->mask, next);
        }
    }
    // A repeated beat passes through here too. Its node is already playable, so resolving returns
    // at once with only redirects applied.
    if (next >= 0) next = PATHI_resolvenode(track->node, next, track->control, 1);
    track->node = static_cast<int16_t>(next);
    track->nodebeat = next < 0 ? -1 : Wrap5(beat);
    const int r = PATHI_queuenode(track);
    // PATH_ERR_NOTFINISHED is a request to wait, not a failure, so the new node and beat are kept.
    // A track that reached its end gets 0 from PATHI_queuenode and isn't rolled back either.
    if (r < 0 && r != PATH_ERR_NOTFINISHED) {
        *track = before;
        project->queuelength = savedQueue;
    }
}

// Works out timing for track->node and hands it to the player, or only notes when to start.
// Returns PlayNode's result, 0 when there is nothing to play yet, or PATH_ERR_NOTFINISHED.
int PATHI_queuenode(PathTrack* track) {
    PathProject* project = g_path.current;
    PathTrack* master = project->masterindex >= 0 ? project->tracks[project->masterindex] : nullptr;
    const uint8_t* record = track->node >= 0 ? PATHI_nodeinfo(track->node) : nullptr;
    if (record == nullptr) {
        track->lastqueue = -1;
        track->node = -1;
        track->nodebeat = -1;
        track->sectionnode = nullptr;
        return 0;
    }
    const PathNode node = PATHI_decodenode(record);
    const uint8_t* section = node.section >= 0 ? PATHI_nodeinfo(node.section) : nullptr;
    if (section == nullptr) section = record;  // a node outside every section stands for itself
    track->sectionnode = section;
    uint32_t duration = NodeDuration(node);
    const uint32_t beats = static_cast<uint32_t>(node.beats) * node.bars;
    // The zero tests guard the divisions. A node of 8000 ms with 4 beats and 2 bars gets bars of
    // 4000 and beats of 1000; without bars or beats the whole node counts as one.
    track->barlength = node.bars != 0 ? duration / node.bars : duration;
    track->beatlength = beats != 0 ? duration / beats : duration;
    const uint32_t now = g_path.clock;
    // With the default bank interval of 10 ms, tracks wake 50 ms before their beat.
    const uint32_t lead = kLeadIntervals * project->bankinterval;
    int beat = 0;
    if (!track->bank) {
        track->nodebeat = -1;
    } else {
        // A track that is itself the master must not wait for its own beat, so it counts as having
        // none.
        const bool hasMaster = master != nullptr && master != track;
        const bool useMasterBeat = hasMaster && UsesMasterBeat(section);
        const bool sliced = BeatSliced(section);
        // Zeroed because PATHI_masterinfo leaves it untouched when the master has no node.
        PathMasterInfo info{};
        if (hasMaster) PATHI_masterinfo(master, &info);
        const PathNode sectionNode = PATHI_decodenode(section);
        // A negative nodebeat marks a start that hasn't been aligned yet. This call only records
        // the beat and the wake-up time; PlayNode is not reached.
        if (track->nodebeat < 0 && sectionNode.syncMode != 0 && hasMaster) {
            uint32_t at = 0;
            track->nodebeat = Wrap5(PATHI_nextbeat(track->node, section, &info, &at));
            // The subtraction may wrap: a beat at 30 with a lead of 50 gives a huge unsigned
            // value, which the signed difference in ServeTracks still sees as due.
            track->nextbeattime = at - lead;
            PATHI_message(PATH_DEBUG_BEATSYNC, "JUST SET nextbeattime %d (%d), nodebeat %d\n",
                          static_cast<int>(track->nextbeattime), static_cast<int>(track->nextbeattime + lead),
                          track->nodebeat);
            PATHI_message(PATH_DEBUG_BEATSYNC, "masterinfo.timetonextbeat %d beatduration %d\n", info.timetonextbeat,
                          info.beatlength);
            return 0;
        }
        // Refuses to start when the master's next beat is at least one interval away but closer
        // than half a beat. For 500 ms beats and a 10 ms interval, 10 to 249 waits, while 4 or 300
        // goes ahead.
        if (track->nodebeat >= 0 && useMasterBeat && info.timetonextbeat >= static_cast<int>(project->bankinterval) &&
            info.timetonextbeat < info.beatlength / 2) {
            PATHI_message(PATH_DEBUG_BEATSYNC, "skipped playing cuz timetonextbeat %d too long (nextbeatttime %d)\n",
                          info.timetonextbeat, static_cast<int>(track->nextbeattime));
            return PATH_ERR_NOTFINISHED;
        }
        if (track->nodebeat <= 0) track->nodebeat = 1;
        // Cleared first, so a track that doesn't follow the master's beat falls back to the buffer
        // test in ServeTracks.
        track->nextbeattime = 0;
        beat = track->nodebeat;
        if (useMasterBeat && info.beatlength != 0) {
            int t = info.timetonextbeat;
            // A beat closer than one interval is the one being started now, so the wake-up is set
            // for the one after: 4 ms to go with 500 ms beats becomes 504.
            if (t < static_cast<int>(project->bankinterval)) t += info.beatlength;
            track->nextbeattime = now + static_cast<uint32_t>(t) - lead;
            PATHI_message(PATH_DEBUG_BEATSYNC, "nextbeattime %d (%d) nodebeat %d masterinfo.timetonextbeat %d\n",
                          static_cast<int>(track->nextbeattime), static_cast<int>(track->nextbeattime + lead),
                          track->nodebeat, info.timetonextbeat);
        }
        if (sliced) {
            // `beat` already holds the beat to play now, so nodebeat can move on to the next one,
            // or to 0 after the last. The duration shrinks to match: 8000 ms over 8 beats passes
            // 1000 to PlayNode.
            track->nodebeat = static_cast<uint32_t>(track->nodebeat) >= beats ? 0 : Wrap5(track->nodebeat + 1);
            if (beats != 0) duration /= beats;
        } else {
            // Zero fails the same-node test in PATHI_advancetrack, so the next call chooses a
            // branch.
            track->nodebeat = 0;
        }
    }
    const uint32_t offset = PATHI_sampleoffset(track->node);
    PATHI_message(PATH_DEBUG_BANKPLAY | PATH_DEBUG_STREAMPLAY, "( %.8s )%.1s Queue node %d beat %d offset 0x%X\n",
                  track->name, &g_passKind, track->node, beat, offset);
    const int result = track->imp->PlayNode(track->node, offset, beat, 0, duration);
    track->lastqueue = result;
    if (result < 0)
        PATHI_message(PATH_DEBUG_ERROR, "PATHI_queuenode - failed, result = %x\n", static_cast<unsigned>(result));
    else
        PATHI_message(PATH_DEBUG_BANKPLAY | PATH_DEBUG_STREAMPLAY, "                start play at %.3f\n",
                      static_cast<double>(now) / 1000.0);
    return result;
}

// Returns the current beat number, or -1 with `info` left as it was. `info` may be null if only
// the number is wanted.
int PATHI_masterinfo(PathTrack* track, PathMasterInfo* info) {
    if (track->node < 0) return -1;
    const uint8_t* record = PATHI_nodeinfo(track->node);
    if (record == nullptr) return -1;
    const PathNode node = PATHI_decodenode(record);
    if (node.index <= 0) PATHI_ASSERTFAIL("nodeinfo->index > 0");
    if (node.bars == 0) PATHI_ASSERTFAIL("nodeinfo->bars");
    Path::PathTrackStatus status{};
    PATHI_status(track, &status);
    const int beatNumber = status.word[2] & 0xFF;
    if (info != nullptr) {
        // Packs beats per bar into bits 0-3, the beat unit into bits 4-7 and the beat number from
        // bit 8 up: 4 beats, unit 4, beat 3 gives 0x344. PATHI_beatsync takes the unit back out.
        info->beatinfo = (node.beats & 0xFu) | ((node.beatUnit & 0xFu) << 4) | (static_cast<uint32_t>(beatNumber) << 8);
        info->beatlength = status.word[8];
        info->barlength = status.word[7];
        info->nodelength = status.word[6];
        info->timetonextbeat = status.word[11];
        info->timetonextbar = status.word[10];
        info->timeleft = status.word[9];
    }
    return beatNumber;
}

int PATHI_beatinfo(PathTrack* track, int* beatLength) {
    PathMasterInfo info{};
    if (PATHI_masterinfo(track, &info) < 0) {
        *beatLength = 0;
        // A track without a node gives -1 and a beat length of 0, so test the length before
        // dividing by it.
        return -1;
    }
    *beatLength = info.beatlength;
    return info.timetonextbeat;
}

// Finds when `node` may start against the master described by `info`, and which of its beats to
// start on. Every early return leaves *time at now and starts on beat 1.
int PATHI_nextbeat(int node, const uint8_t* section, const PathMasterInfo* info, uint32_t* time) {
    const uint32_t now = g_path.clock;
    *time = now;
    const uint8_t* record = node >= 0 ? PATHI_nodeinfo(node) : nullptr;
    if (record == nullptr || PATHI_decodenode(section).section < 0) return 1;
    const PathNode n = PATHI_decodenode(record);
    const PathNode s = PATHI_decodenode(section);
    const int beats = n.beats;
    double b = static_cast<double>(NodeDuration(n));
    if (beats != 0 && n.bars != 0) b /= static_cast<double>(beats * n.bars);
    // With this flag the master's beat replaces the node's own. It must stay ahead of the test for
    // zero length, as either source can be 0.
    if (record[12] & 1) b = static_cast<double>(info->beatlength);
    // A beat of no length has no lines to count: the first beat, at once.
    if (!(b > 0.0)) return 1;
    // Position within the master's node. Elapsed and remaining time are both counted in beats of
    // length b, because the modes measure from different ends.
    const double elapsed = static_cast<double>(info->nodelength) - static_cast<double>(info->timeleft);
    const int nLeft = Truncate(static_cast<double>(info->timeleft) / b);
    const int nElapsed = Truncate(elapsed / b);
    int delay = 0;
    int beat = 1;
    switch (s.syncMode) {
    case 1:
        // Waits for the next beat line and enters the bar at the matching beat. With b 500, 4
        // beats and 1200 ms elapsed, two beats are complete: the delay is 1500 - 1200 = 300 and
        // the beat is 3 % 4 + 1 = 4.
        delay = Truncate((nElapsed + 1) * b - elapsed);
        beat = beats != 0 ? ((nElapsed + 1) % beats) + 1 : 1;
        break;
    case 2:
        // The lines are counted back from the end of the master's node: with 6800 ms left and b
        // 500, the remainder of 300 is the delay.
        delay = Truncate(std::fmod(static_cast<double>(info->timeleft), b));
        beat = beats != 0 ? beats - (nLeft % beats) + 1 : 1;
        break;
    case 3:
        // Same line as in mode 1, but the node begins at its first beat whatever the master's
        // position.
        delay = Truncate((nElapsed + 1) * b - elapsed);
        beat = 1;
        break;
    default: break;
    }
    *time = now + static_cast<uint32_t>(delay);
    return beat;
}

// Time from now to the next sync point in the master's bar. Points lie `every` notes apart,
// starting `offset` notes into the bar.
int PATHI_beatsync(int every, int note, int offset, const PathMasterInfo* info) {
    const double unit = static_cast<double>((info->beatinfo >> 4) & 0xF);
    // Converts notes to beats: a beat unit of 4 and eighth notes give 0.5. A note of 0 gives 0,
    // which leads to the no-length case below.
    const double r = note != 0 ? unit / note : 0.0;
    const double step = every * r;
    const double first = offset * r;
    const int bar = info->barlength;
    // With a bar of 2000 ms and 900 left, the position is 1100. Points every 250 ms from 0 then
    // step to 1250, the first one past it, and the wait is 150.
    const int timeInBar = bar - info->timetonextbar;
    const int t0 = Truncate(info->beatlength * first);
    const int stride = Truncate(info->beatlength * step);
    int t = t0;
    // A step of no length would never leave the bar: the next bar's first point.
    if (stride <= 0) {
        if (t <= timeInBar) t = bar + t0;
    } else {
        while (t <= timeInBar && t < bar) t += stride;
    }
    // Points start over in each bar, so one past the bar's end moves to the next bar's first
    // point. With a stride of 750 at position 1600, 2250 exceeds 2000 and the wait becomes 400,
    // not 650.
    if (t > bar) t = bar + t0;
    const int wait = t - timeInBar;
    if (wait <= 0) PATHI_ASSERTFAIL("nextsynchtime > timeinbar");
    return wait;
}
