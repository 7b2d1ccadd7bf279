// Actions of queued events: the executor, its blocks, and the value reader and
// writer with the special values and the named variables.
#include <climits>
#include <cstring>

#include "audio/orvane/pathi.h"

namespace {

// Runs one action of a queued event against the tracks it names and answers whether the event may
// move on. PATHI_doaction filters the tracks and sends block actions to Block and the others to
// RunKind. Both record progress in the event itself: a done bit per action, the state of a wait in
// the operand word, the cursor in the header; the event must therefore be a writable copy.
// Operands are read through PATHI_getvalue and results stored through PATHI_setvalue. The project
// comes from g_path.current, which has to be set first.
constexpr uint32_t kDoneBit = 1u << 15;
// Byte offsets of little-endian words in the event header. The word at 12 holds the event ID in
// its low 24 bits and the number of actions in the top 8; the word at 16 holds the cursor in bits
// 0 to 7 and the priority in bits 12 to 15.
constexpr uint32_t kOfsLifetime = 4;
constexpr uint32_t kOfsLastAction = 8;
constexpr uint32_t kOfsId = 12;
constexpr uint32_t kOfsFlags = 16;
// A wait on a countdown special value stays pending with this time.
constexpr int kNeverReached = INT_MAX;
int g_heldKind = -1;

// The order is part of the event data: BlockOf reads these numbers straight from a 3-bit field.
enum : int { kBlockWhile, kBlockIf, kBlockElseIf, kBlockElse, kBlockEnd };

// Word 1 packs the kind in bits 8 to 14, done in 15, the two operand kinds in 16 to 19, the block
// type in 20 to 22, the comparison in 23 to 25 and the depth in 26 to 28. So 0x08100500 is kind 5,
// not done, block type IF, depth 2.
uint32_t Word1(const uint8_t* action) { return LoadLE32(action + 4); }
int KindOf(const uint8_t* action) { return static_cast<int>((Word1(action) >> 8) & 0x7F); }
int BlockOf(const uint8_t* action) { return static_cast<int>((Word1(action) >> 20) & 7); }
int DepthOf(const uint8_t* action) { return static_cast<int>((Word1(action) >> 26) & 7); }
bool IsDone(const uint8_t* action) { return (Word1(action) & kDoneBit) != 0; }
void SetDone(uint8_t* action, bool on) {
    const uint32_t w1 = Word1(action);
    PathStoreLE32(action + 4, on ? (w1 | kDoneBit) : (w1 & ~kDoneBit));
}
int Low(uint32_t operand) { return static_cast<int16_t>(operand & 0xFFFF); }
int High(uint32_t operand) { return static_cast<int16_t>(operand >> 16); }
// Sign-extends the `bits`-wide field at `shift`.
int SignedField(uint32_t word, int shift, int bits) {
    // Flipping the sign bit and then subtracting it extends the sign: with 4 bits, 13 becomes 5
    // and then -3, while 3 becomes 11 and then 3 again.
    const uint32_t field = (word >> shift) & ((1u << bits) - 1);
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int>(field ^ sign) - static_cast<int>(sign);
}

uint32_t NumActions(const uint8_t* event) { return LoadLE32(event + kOfsId) >> 24; }
uint8_t* ActionAt(uint8_t* event, uint32_t k) { return event + PATH_EVENT_HEADERSIZE + PATH_ACTION_SIZE * k; }
uint32_t Cursor(const uint8_t* event) { return LoadLE32(event + kOfsFlags) & 0xFF; }

void EventName(char (&name)[256], uint32_t id) {
    std::strcpy(name, "?");
    PATHI_lookupname(name, 0, static_cast<int32_t>(id));
}

int ClipReport(int value, int lo, int hi, const char* format) {
    const int clipped = value < lo ? lo : (value > hi ? hi : value);
    if (clipped != value) PATHI_message(PATH_DEBUG_ERROR, format, value, clipped);
    return clipped;
}

int StatusWord(PathTrack* track, int word) {
    Path::PathTrackStatus status{};
    // A failed status query reads as 0, so a countdown on such a track counts as run out instead
    // of holding the event.
    if (PATHI_status(track, &status) < 0) return 0;
    return status.word[word];
}

// The countdown special values a time wait treats as boundaries.
bool IsCountdown(int value) {
    return value == PATH_SPECIALVALUE_TIMETONEXTBEAT || value == PATH_SPECIALVALUE_TIMETONEXTBAR ||
           value == PATH_SPECIALVALUE_TIMELEFT;
}

int ElapsedSinceLastAction(const uint8_t* event) {
    // The unsigned difference survives a wrap of the clock: now 5 and a stamp of 0xFFFFFFFB give
    // 10 ms. It turns negative when the stamp lies ahead, as Block may leave it, and then even a
    // wait of 0 is not over.
    return static_cast<int>(PATHI_now() - LoadLE32(event + kOfsLastAction));
}

// A plain time is over once that many ms have passed since the event's last action: 500 with a
// stamp of 1000 ends at 1500. A countdown shrinks by itself and cannot be compared like that, so
// its lowest reading is kept in the operand's high half, and the wait ends when the countdown
// jumps up or reads 0.
void WaitTime(PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand) {
    const int kindB = static_cast<int>((Word1(action) >> 18) & 3);
    const int low = Low(operand);
    int stored = High(LoadLE32(action + 8));
    int v = PATHI_getvalue(low, kindB, track, event);
    if (stored > 0 && stored < v) v = 0;  // the countdown jumped back up: its boundary passed
    if (kindB == 1 && IsCountdown(low)) {
        // Readings of 300, 120 and 480 store 300, then 120; at 480 the stored 120 is smaller, so v
        // is 0 and the wait ends.
        if (stored == 0 || v < stored) stored = v;
        if (v > 0) v = kNeverReached;
    }
    uint32_t word2 = (LoadLE32(action + 8) & 0xFFFF) | (static_cast<uint32_t>(stored & 0xFFFF) << 16);
    if (v <= ElapsedSinceLastAction(event)) {
        word2 &= 0xFFFF;
        SetDone(action, true);
        PATHI_message(PATH_DEBUG_EVENT, "( %.8s )  PATHACTION_WAITTIME finished (lastact at %d ms)\n", track->name,
                      static_cast<int>(LoadLE32(event + kOfsLastAction)));
    }
    PathStoreLE32(action + 8, word2);
}

void WaitBeat(PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand) {
    const uint32_t word2 = LoadLE32(action + 8);
    const int stored = static_cast<int>(word2 & 0xFFFF);
    const int lastAct = static_cast<int>(LoadLE32(event + kOfsLastAction));
    // The first pass works out the wait; later passes compare it with the time since the last
    // action. The high half of the word holds the beat parameters and must stay intact.
    if (stored == 0) {
        track->imp->Invalidate();
        PathMasterInfo info{};
        if (PATHI_masterinfo(track, &info) < 0) {
            // Without timing information there is no beat to wait for, so the action ends at once
            // rather than blocking the event.
            SetDone(action, true);
            return;
        }
        // An operand of 0x00210000 means every 1, note 4 (1 << 2) and offset 0.
        const int every = static_cast<int>((operand >> 16) & 0xF);
        const int note = 1 << ((operand >> 20) & 0xF);
        const int offset = static_cast<int>((operand >> 24) & 0xF);
        int wait = PATHI_beatsync(every, note, offset, &info);
        // The stored wait doubles as "not computed yet" at 0 and is 16 bits wide.
        wait = wait < 1 ? 1 : (wait > 0xFFFF ? 0xFFFF : wait);
        PathStoreLE32(action + 8, (word2 & 0xFFFF0000u) | static_cast<uint32_t>(wait));
        PATHI_message(PATH_DEBUG_EVENT,
                      "( %.8s )  PATHACTION_WAITBEAT till %d (every %d note %d offset %d, lastact at %d ms)\n",
                      track->name, wait, every, note, offset, lastAct);
        return;
    }
    if (stored <= ElapsedSinceLastAction(event)) {
        PathStoreLE32(action + 8, word2 & 0xFFFF0000u);
        SetDone(action, true);
        PATHI_message(PATH_DEBUG_EVENT, "( %.8s )  PATHACTION_WAITBEAT finished (lastact at %d ms)\n", track->name,
                      lastAct);
    }
}

// The target-th control node (counting from 0) of a group, or -1.
int ControlNodeOfGroup(int group, int ordinal) {
    const PathProject* project = g_path.current;
    int seen = 0;
    for (int n = 0; n < project->map.NumNodes(); ++n) {
        const PathNode node = PATHI_decodenode(project->map.Node(n));
        if (node.index != PATH_NODE_CONTROL || node.group != group) continue;
        if (seen++ == ordinal) return n;
    }
    return -1;
}

// Takes the target from the operand's low half, the group from bits 16 to 23 and a stop request
// from bit 24. The done bit is set only after the queueing has succeeded; each earlier return
// leaves it alone, so a pending action is tried again.
void BranchTo(PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand, uint32_t savedQueue) {
    PathProject* project = g_path.current;
    const PathTrack before = *track;
    const uint32_t w1 = Word1(action);
    int target = PATHI_getvalue(Low(operand), static_cast<int>((w1 >> 16) & 3), track, event);
    const int group = PATHI_getvalue(SignedField(operand, 16, 8), static_cast<int>((w1 >> 18) & 3), track, event);
    if (target < -1 || target >= project->map.NumNodes()) {
        PATHI_message(PATH_DEBUG_EVENT, "( %.8s )  PATHACTION_BRANCHTO bad node ID = %d, \n", track->name, target);
        target = -1;
    }
    if (target >= 1 && PATHI_decodenode(project->map.Node(target)).track != track->trackid) return;
    if (track->branchlock) return;
    // With a group, the target is an ordinal: group 3 and target 1 mean the second control node of
    // group 3.
    if (group >= 0 && target >= 0) target = ControlNodeOfGroup(group, target);
    if ((operand >> 24) & 1) PATHI_stop(track);
    int r = -1;
    if (PATHI_canqueue(track)) {
        track->nodebeat = -1;
        track->node = static_cast<int16_t>(PATHI_resolvenode(before.node, target, track->control, 1));
        r = PATHI_queuenode(track);
    }
    if (r < 0) {
        // Retried in the next pass from exactly the state before this try.
        *track = before;
        project->queuelength = savedQueue;
        return;
    }
    SetDone(action, true);
}

// Finishes as soon as the fade is handed over; waiting for its end takes a wait action. Pitch and
// stretch targets need 14 bits, which leaves 3 signed bits for the fade number and 14 for the
// time. The other fades use 8, 7 signed and 16.
void FadeAction(PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand, int kind) {
    const int kindB = static_cast<int>((Word1(action) >> 18) & 3);
    if (kind == PATHACTION_PITCHFADE || kind == PATHACTION_STRETCHFADE) {
        const int to = static_cast<int>(operand & 0x3FFF);
        const int number = SignedField(operand, 14, 3);
        const uint32_t duration = static_cast<uint32_t>(PATHI_getvalue(static_cast<int>(operand >> 18), kindB, track, event));
        if (kind == PATHACTION_PITCHFADE)
            PATHI_custompitchfade(track, to, duration, number);
        else
            PATHI_customstretchfade(track, to, duration, number);
    } else {
        // With a constant time, 0x03E8007F is a fade to 127 with number 0 over 1000 ms. The time
        // is taken unsigned, so constants reach 65535.
        const int to = static_cast<int>(operand & 0xFF);
        const int number = SignedField(operand, 8, 7);
        const uint32_t duration = static_cast<uint32_t>(PATHI_getvalue(static_cast<int>(operand >> 16), kindB, track, event));
        if (kind == PATHACTION_FADE)
            PATHI_fade(track, to, duration, number);
        else if (kind == PATHACTION_DRYLEVELFADE)
            PATHI_customdrylevelfade(track, to, duration, number);
        else
            PATHI_customsfxfade(track, to, duration, number);
    }
    SetDone(action, true);
}

// Two's-complement arithmetic: overflow wraps, and the one quotient that does
// not fit (INT_MIN / -1) keeps the dividend.
int Arithmetic(int value, int op, int operand) {
    const uint32_t a = static_cast<uint32_t>(value), b = static_cast<uint32_t>(operand);
    switch (op) {
    case 1: return static_cast<int>(a + b);
    case 2: return static_cast<int>(a - b);
    case 3: return static_cast<int>(a * b);
    case 4:
        if (operand == 0) return value;
        if (operand == -1) return static_cast<int>(0u - a);
        return value / operand;
    case 5:
        if (operand == 0) return value;
        // The remainder by -1 is 0 for every value, while computing it for INT_MIN would be
        // undefined.
        if (operand == -1) return 0;
        return value % operand;
    default: return value;
    }
}

bool Compare(int compare, int a, int b) {
    switch (compare) {
    case 0: return true;
    case 1: return a == b;
    case 2: return a != b;
    case 3: return a > b;
    case 4: return a < b;
    case 5: return a >= b;
    case 6: return a <= b;
    default: return false;
    }
}

// Runs a block action: the executor's answer when it returns at once, -1 when
// it goes on with the next track.
int Block(PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand) {
    const uint32_t w1 = Word1(action);
    const int block = BlockOf(action);
    uint8_t* last = ActionAt(event, NumActions(event) - 1);
    // Arriving at an ELSE that is not done means the branches before it failed, since a branch
    // that held marks the later ones done through PATHI_skipblock.
    if (block == kBlockElse) {
        SetDone(action, true);
        return 1;
    }
    if (block == kBlockEnd) {
        SetDone(action, true);
        // PATHI_loopblock has moved the cursor back to the WHILE, so the answer is 0 to keep the
        // event from advancing past it. The END of an IF finds no WHILE, stays done and answers 1.
        if (PATHI_loopblock(action, event)) {
            SetDone(action, false);
            // The loop runs again in a later pass at the earliest.
            if (LoadLE32(event + kOfsLastAction) == g_path.clock) PathStoreLE32(event + kOfsLastAction, g_path.clock + 1);
        }
        return IsDone(action) ? 1 : 0;
    }
    const int kindA = static_cast<int>((w1 >> 16) & 3);
    const int compare = static_cast<int>((w1 >> 23) & 7);
    bool result;
    // Comparison 7 is no general operator: it holds only for the special value STATE against the
    // constant 4 while the track is idle, and other operands make it false.
    if (compare == 7) {
        result = kindA == 1 && Low(operand) == PATH_SPECIALVALUE_STATE && High(operand) == 4 &&
                 PATHI_trackstate(track) == PATH_STATE_IDLE;
    } else {
        const int a = PATHI_getvalue(Low(operand), kindA, track, event);
        const int b = PATHI_getvalue(High(operand), static_cast<int>((w1 >> 18) & 3), track, event);
        result = Compare(compare, a, b);
    }
    if (block == kBlockWhile) {
        // A false WHILE marks its body and its END done, so the loop is left. A true one answers 1
        // without being done, which lets the body run.
        if (!result) PATHI_skipblock(action, 0, last);
        SetDone(action, !result);  // a true WHILE stays armed for its next iteration
        return 1;
    }
    // For IF, fade, ELSE, fade, END, a true result marks the last three done and leaves the first
    // fade to run; a false one marks just the first fade, so the ELSE comes next.
    PATHI_skipblock(action, result ? 1 : 0, last);
    SetDone(action, true);
    return -1;
}

void RunKind(int kind, PathTrack* track, uint8_t* event, uint8_t* action, uint32_t operand, uint32_t savedQueue,
             uint32_t handle) {
    PathProject* project = g_path.current;
    const uint32_t w1 = Word1(action);
    const int kindA = static_cast<int>((w1 >> 16) & 3);
    const int kindB = static_cast<int>((w1 >> 18) & 3);
    // The cases that return set the done bit themselves, and waits and branches may need several
    // passes. Those that break are marked done below, whatever their calls answered.
    switch (kind) {
    case PATHACTION_WAITTIME: WaitTime(track, event, action, operand); return;
    case PATHACTION_WAITBEAT: WaitBeat(track, event, action, operand); return;
    case PATHACTION_BRANCHTO: BranchTo(track, event, action, operand, savedQueue); return;
    case PATHACTION_FADE:
    case PATHACTION_DRYLEVELFADE:
    case PATHACTION_SFXFADE:
    case PATHACTION_PITCHFADE:
    case PATHACTION_STRETCHFADE: FadeAction(track, event, action, operand, kind); return;
    case PATHACTION_SETVALUE:
        PATHI_setvalue(static_cast<int>((operand >> 16) & 0xFF), kindA,
                       PATHI_getvalue(Low(operand), kindB, track, event), track, event);
        break;
    case PATHACTION_EVENT: {
        const uint32_t id = operand & 0xFFFFFF;
        const uint8_t* found = PATHI_findevent(id);
        if (found != nullptr) {
            char name[256];
            EventName(name, id);
            PATHI_message(PATH_DEBUG_EVENT, "( %.8s )  PATHACTION_EVENT '%s' (%X)\n", track->name, name, id);
            // Running an event writes into it, and the map image must stay unwritten, so a copy
            // goes into the queue. When no copy can be made the event is dropped and the action
            // still counts as done.
            uint8_t* copy = PATHI_copyevent(found);
            if (copy != nullptr) PATHI_queueevent(project->mask | PATH_VOICEBITS, copy);
        }
        break;
    }
    case PATHACTION_EVENTFILTER:
    case PATHACTION_EVENTFILTER + 1:
    case PATHACTION_EVENTFILTER + 2: {
        const uint32_t id = operand & 0xFFFFFF;
        if (id == 0) {
            PATHI_clearalleventfilters();
        } else {
            uint8_t header[PATH_EVENT_HEADERSIZE] = {};
            PathStoreLE32(header + kOfsId, id);
            PATHI_seteventfilter(header, static_cast<int>((operand >> 24) & 1));
        }
        break;
    }
    case PATHACTION_CALLBACK: {
        // One load into a local keeps the test and the call on the same pointer, even if the hook
        // is replaced meanwhile.
        const PathUserEventCallback callback = g_path.usercallback.load(std::memory_order_relaxed);
        const int first = PATHI_getvalue(static_cast<int>(operand >> 16), kindB, track, event);
        const int second = PATHI_getvalue(Low(operand), kindA, track, event);
        if (callback != nullptr) callback(handle, first, second);
        break;
    }
    case PATHACTION_ARITHMETIC: {
        // With plain named variables, 0x00050103 adds 5 to variable 3: the same number is source
        // and destination.
        const int variable = static_cast<int>(operand & 0xFF);
        const int value = PATHI_getvalue(variable, kindA, track, event);
        const int by = PATHI_getvalue(High(operand), kindB, track, event);
        PATHI_setvalue(variable, kindA, Arithmetic(value, static_cast<int>((operand >> 8) & 0xFF), by), track, event);
        break;
    }
    case PATHACTION_PAUSE: {
        // A delay under 1 acts right away. Otherwise just the due time is noted: 250 at clock 1000
        // gives 1250.
        const int delay = PATHI_getvalue(static_cast<int>(operand & 0xFFFF), kindB, track, event);
        const int on = static_cast<int>((operand >> 16) & 1);
        if (delay < 1) {
            track->paused = static_cast<uint8_t>(on);
            track->imp->Pause(on);
        } else if (on) {
            track->pauseat = PATHI_now() + static_cast<uint32_t>(delay);
        } else {
            track->resumeat = PATHI_now() + static_cast<uint32_t>(delay);
        }
        break;
    }
    case PATHACTION_LOADBANK: {
        const int subBank = PATHI_getvalue(static_cast<int>(operand & 0xFF), kindB, track, event);
        if (((operand >> 8) & 0xFF) == 0)
            PATHI_loadbank(track, subBank);
        else
            PATHI_unloadbank(track, subBank);
        break;
    }
    default: {
        // An unknown kind is reported and then marked done, so it cannot stall the event.
        const uint32_t id = LoadLE32(event + kOfsId) & 0xFFFFFF;
        char name[256];
        EventName(name, id);
        PATHI_message(PATH_DEBUG_ERROR, "WARNING: event '%s' (%X) action %d not recognized.\n", name, id,
                      static_cast<int>(Cursor(event)));
        break;
    }
    }
    SetDone(action, true);
}

}  // namespace

// Answers 1 when the event may go on and 0 when this action has to be called again. The done bit
// is not tested beforehand, so a finished action passed in runs again. The action must lie inside
// `event`, because block actions walk to its neighbours.
int PATHI_doaction(uint8_t* event, uint8_t* action) {
    PathProject* project = g_path.current;
    const uint32_t w0 = LoadLE32(action);
    const int kind = KindOf(action);
    if (kind == g_heldKind) return 0;
    const uint32_t operand = LoadLE32(action + 8);
    const uint32_t savedQueue = project->queuelength;
    if ((w0 & project->mask & PATH_PROJECTBITS) == 0) return IsDone(action) ? 1 : 0;
    for (int id = 0; id < PATH_MAXTRACKS; ++id) {
        if ((w0 & (1u << id)) == 0) continue;
        PathTrack* track = project->tracks[id];
        if (track == nullptr || track->imp == nullptr) continue;
        // Bit 28 selects only tracks that are the active voice; without it, any of bits 29 to 31
        // selects only the others, and with all four clear both kinds pass.
        if ((w0 & (1u << 28)) != 0) {
            if (!track->activevoice) continue;
        } else if ((w0 & 0xE0000000u) != 0 && track->activevoice) {
            continue;
        }
        const uint32_t handle = (project->mask & (PATH_PROJECTBITS | PATH_VOICEBITS)) | (1u << id);
        if (kind == PATHACTION_IF) {
            const int answer = Block(track, event, action, operand);
            if (answer >= 0) return answer;
            continue;
        }
        RunKind(kind, track, event, action, operand, savedQueue, handle);
    }
    // If no track qualified, nothing here has set the done bit, so a pending action stays pending
    // until one does.
    return IsDone(action) ? 1 : 0;
}

void PATHI_skipblock(uint8_t* action, int mode, uint8_t* last) {
    // Mode 0 marks a failed branch done up to the next branch of the same depth; mode 1 spares the
    // running branch and marks all from the next one to the END. Deeper blocks carry another depth
    // and count as plain content. `last` bounds the walk when no END turns up.
    const int depth = DepthOf(action);
    const int called = mode;
    for (uint8_t* a = action + PATH_ACTION_SIZE; a <= last && mode >= 0; a += PATH_ACTION_SIZE) {
        if (KindOf(a) == PATHACTION_IF && DepthOf(a) == depth) {
            if (BlockOf(a) == kBlockEnd) {
                SetDone(a, true);
                return;
            }
            if (called == 0) return;
            mode = 0;
        }
        if (mode == 0) SetDone(a, true);
    }
}

int PATHI_loopblock(uint8_t* end, uint8_t* event) {
    // For a WHILE at index 2 and its END at 5, the cursor becomes 2 and actions 2 to 5 lose their
    // done bits.
    const int depth = DepthOf(end);
    uint8_t* first = ActionAt(event, 0);
    for (uint8_t* a = end - PATH_ACTION_SIZE; a >= first; a -= PATH_ACTION_SIZE) {
        if (KindOf(a) != PATHACTION_IF || DepthOf(a) != depth) continue;
        const int block = BlockOf(a);
        // Only the WHILE that opened this block loops: an IF or an earlier
        // block's END of the same depth ends the search.
        if (block == kBlockIf || block == kBlockEnd) return 0;
        if (block != kBlockWhile) continue;
        const uint32_t position = static_cast<uint32_t>(a - first) / PATH_ACTION_SIZE;
        const uint32_t flags = LoadLE32(event + kOfsFlags);
        PathStoreLE32(event + kOfsFlags, (flags & ~0xFFu) | position);
        for (uint8_t* b = a; b <= end; b += PATH_ACTION_SIZE) {
            SetDone(b, false);
            // The waits start over on every iteration.
            if (KindOf(b) == PATHACTION_WAITTIME) PathStoreLE32(b + 8, LoadLE32(b + 8) & 0xFFFF);
            if (KindOf(b) == PATHACTION_WAITBEAT) PathStoreLE32(b + 8, LoadLE32(b + 8) & 0xFFFF0000u);
        }
        return 1;
    }
    return 0;
}

// Kind 2 reads a named variable and kind 1 a special value; 0 and 3 hand the operand back as the
// constant itself.
int PATHI_getvalue(int operand, int kind, PathTrack* track, uint8_t* event) {
    if (kind == 2) {
        const PathProject* project = g_path.current;
        if (operand < 0 || operand >= project->map.NumNamedVars()) {
            PATHI_ASSERTFAIL("val >= 0 && val < vnstate->pmap->numnamedvars");
            return 0;
        }
        return project->mapstate->namedvars[operand];
    }
    if (kind != 1) return operand;
    const int val = operand;
    PATHI_CHECK(val > PATH_SPECIALVALUE_BAD && val < PATH_SPECIALVALUE_MAX, 0);
    // Without an implementation the levels read 0 and the multipliers 1.
    Path::IPathTrack* imp = track->imp;
    switch (val) {
    case PATH_SPECIALVALUE_CONTROL: return track->control;
    case PATH_SPECIALVALUE_NODE: return track->node;
    case PATH_SPECIALVALUE_SECTION:
    case PATH_SPECIALVALUE_GROUP: {
        const uint8_t* record = track->node >= 0 ? PATHI_nodeinfo(track->node) : nullptr;
        if (record == nullptr) return -1;
        const PathNode node = PATHI_decodenode(record);
        return val == PATH_SPECIALVALUE_SECTION ? node.section : node.group;
    }
    case PATH_SPECIALVALUE_EVENTLIFETIME: return static_cast<int>(LoadLE32(event + kOfsLifetime));
    case PATH_SPECIALVALUE_EVENTPRIORITY: return SignedField(LoadLE32(event + kOfsFlags), 12, 4);
    case PATH_SPECIALVALUE_FXBUS: return track->fxbus & 7;
    case PATH_SPECIALVALUE_DRYLEVEL: return imp != nullptr ? imp->GetDryLevel() : 0;
    case PATH_SPECIALVALUE_FXLEVEL: return imp != nullptr ? imp->GetFxSendLevel(track->fxbus & 7) : 0;
    case PATH_SPECIALVALUE_ACTIVEVOICE: return track->activevoice ? 1 : 0;
    case PATH_SPECIALVALUE_NEXTNODE:
        return PATHI_resolvenode(track->node, PATHI_choosebranch(track->node, track->control, 0), track->control, 0);
    case PATH_SPECIALVALUE_BRANCHLOCK: return track->branchlock;
    case PATH_SPECIALVALUE_NODELENGTH: return StatusWord(track, 6);
    case PATH_SPECIALVALUE_PAUSED: return track->paused;
    case PATH_SPECIALVALUE_PITCHMULT: return imp != nullptr ? imp->GetPitchMult() : 1;
    case PATH_SPECIALVALUE_PLAYINGNODE: return StatusWord(track, 0);
    case PATH_SPECIALVALUE_STATE: return static_cast<int>(PATHI_trackstate(track));
    case PATH_SPECIALVALUE_RANDOM: return static_cast<int>((PATHI_random() / 23) % 65536);
    case PATH_SPECIALVALUE_TIME: return static_cast<int>(PATHI_now());
    case PATH_SPECIALVALUE_TIMETONEXTBEAT: return StatusWord(track, 11);
    case PATH_SPECIALVALUE_TIMETONEXTBAR: return StatusWord(track, 10);
    case PATH_SPECIALVALUE_TIMELEFT: return StatusWord(track, 9);
    case PATH_SPECIALVALUE_VOLSCALE: return track->volscale;
    case PATH_SPECIALVALUE_STRETCHMULT: return imp != nullptr ? imp->GetStretchMult() : 1;
    case PATH_SPECIALVALUE_BARLENGTH: return StatusWord(track, 7);
    default: return StatusWord(track, 8);  // PATH_SPECIALVALUE_BEATLENGTH
    }
}

// The kinds are those of PATHI_getvalue, but a constant cannot be assigned, so kinds 0 and 3 do
// nothing.
void PATHI_setvalue(int operand, int kind, int value, PathTrack* track, uint8_t* event) {
    if (kind == 2) {
        const int setwhat = operand;
        PathProject* project = g_path.current;
        if (setwhat < 0 || setwhat >= project->map.NumNamedVars()) {
            PATHI_ASSERTFAIL("setwhat >= 0 && setwhat < vnstate->pmap->numnamedvars");
            return;
        }
        project->mapstate->namedvars[setwhat] = value;
        return;
    }
    if (kind != 1) return;
    const int setwhat = operand;
    PATHI_CHECK(setwhat > PATH_SPECIALVALUE_BAD && setwhat < PATH_SPECIALVALUE_MAX, );
    Path::IPathTrack* imp = track->imp;
    switch (setwhat) {
    case PATH_SPECIALVALUE_CONTROL:
        // Clipping comes before the cast; the other way round, 300 would wrap to 44 instead of
        // giving 127.
        track->control = static_cast<uint8_t>(ClipReport(value, 0, 127, "invalid track control %d clipped to %d\n"));
        break;
    case PATH_SPECIALVALUE_EVENTLIFETIME: PathStoreLE32(event + kOfsLifetime, static_cast<uint32_t>(value)); break;
    case PATH_SPECIALVALUE_EVENTPRIORITY: {
        // The priority is a signed 4-bit field: -3 is stored as 0xD, and PATHI_getvalue reads it
        // back as -3.
        const int p = ClipReport(value, -7, 7, "invalid event priority %d clipped to %d\n");
        const uint32_t flags = LoadLE32(event + kOfsFlags);
        PathStoreLE32(event + kOfsFlags, (flags & ~0xF000u) | ((static_cast<uint32_t>(p) & 0xF) << 12));
        break;
    }
    case PATH_SPECIALVALUE_FXBUS: track->fxbus = static_cast<uint8_t>(value & 7); break;
    case PATH_SPECIALVALUE_DRYLEVEL: {
        const int level = value < 0 ? 0 : (value > 127 ? 127 : value);
        if (imp != nullptr) imp->SetDryLevel(level);
        break;
    }
    case PATH_SPECIALVALUE_FXLEVEL: {
        const int level = value < 0 ? 0 : (value > 127 ? 127 : value);
        if (imp != nullptr) imp->SetFxSendLevel(track->fxbus & 7, level);
        break;
    }
    case PATH_SPECIALVALUE_ACTIVEVOICE: PATHI_setactivevoice(track, value); break;
    case PATH_SPECIALVALUE_BRANCHLOCK: track->branchlock = value != 0; break;
    case PATH_SPECIALVALUE_PAUSED:
        track->paused = value != 0;
        if (imp != nullptr) imp->Pause(track->paused);
        break;
    case PATH_SPECIALVALUE_PITCHMULT:
        if (imp != nullptr) imp->SetPitchMult(value);
        break;
    case PATH_SPECIALVALUE_VOLSCALE: PATHI_setvolscale(track, value < 0 ? 0 : (value > 127 ? 127 : value)); break;
    case PATH_SPECIALVALUE_STRETCHMULT:
        if (imp != nullptr) imp->SetStretchMult(value);
        break;
    default: break;  // read-only values
    }
}

// Actions of the held kind answer 0 and stay pending in every project until another kind is given;
// -1 holds none, as KindOf yields 0 to 127.
void PATHI_holdactionkindfortest(int kind) { g_heldKind = kind; }
