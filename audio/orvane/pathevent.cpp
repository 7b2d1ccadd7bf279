// The event queue: posting, the per-project queues and event spaces with
// compaction, per-pass processing with expiry, completion and priority purges,
// filters and removal.
#include <cstring>

#include "audio/orvane/pathi.h"

namespace {

// Byte offsets of the five little-endian words in an event's 20-byte header; its actions follow
// directly, 12 bytes each. Map records and queued copies share this layout, so the readers below
// work on both.
constexpr uint32_t kOfsQueueTime = 0;
constexpr uint32_t kOfsLifetime = 4;
constexpr uint32_t kOfsLastAction = 8;
constexpr uint32_t kOfsId = 12;
constexpr uint32_t kOfsFlags = 16;
constexpr uint32_t kOwnerShift = 18;
constexpr uint32_t kCallbackBit = 1u << 20;
// Tested in an action's second word, not in the event's flags word.
constexpr uint32_t kSkipBit = 1u << 15;

uint32_t EventId(const uint8_t* e) { return LoadLE32(e + kOfsId) & 0xFFFFFF; }
uint32_t NumActions(const uint8_t* e) { return LoadLE32(e + kOfsId) >> 24; }
// The priority is a signed 4-bit number in bits 12-15 of the flags: a stored 7 is 7, 8 is -8 and
// 15 is -1.
int Priority(const uint8_t* e) {
    const int p = static_cast<int>((LoadLE32(e + kOfsFlags) >> 12) & 0xF);
    return p >= 8 ? p - 16 : p;
}

bool InSpace(const PathProject* project, const uint8_t* e) {
    return e >= project->eventspace && e < project->eventspace + PATH_EVENTSPACE;
}

// Null means the record lies in no project's event space, so there is no gap to close when it
// goes.
PathProject* Holder(const uint8_t* e) {
    for (PathProject* project : g_path.projects)
        if (project != nullptr && InSpace(project, e)) return project;
    return nullptr;
}

// Copies lie packed from the start of a space; its used bytes end with the
// last copy that any queue still refers to.
uint32_t UsedBytes(const PathProject* space) {
    uint32_t used = 0;
    // All queues are searched, not just the owner's, because a copy in this space may be queued by
    // other projects. With copies of 32 and 44 bytes at offsets 0 and 32 the answer is 76. A copy
    // that no queue holds yet does not count, so it must be queued before the next one is made.
    for (const PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (uint32_t i = 0; i < project->queuelength; ++i) {
            const uint8_t* e = project->queue[i];
            if (!InSpace(space, e)) continue;
            const uint32_t end = static_cast<uint32_t>(e - space->eventspace) + PATHI_eventsize(e);
            if (end > used) used = end;
        }
    }
    return used;
}

void Unqueue(const uint8_t* e) {
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (uint32_t i = 0; i < project->queuelength; ++i) {
            if (project->queue[i] != e) continue;
            std::memmove(&project->queue[i], &project->queue[i + 1],
                         sizeof(uint8_t*) * (project->queuelength - i - 1));
            // The freed last slot is cleared. The search of this queue then stops, so at most one
            // entry per queue is taken out.
            project->queue[--project->queuelength] = nullptr;
            break;
        }
    }
}

// Takes a copy out of every queue, then closes its gap in the space that
// holds it, whichever project that is, and moves the entries behind it.
void RemoveCopy(uint8_t* e) {
    // The size has to be read first: the move below overwrites this record with the one behind it.
    const uint32_t size = PATHI_eventsize(e);
    Unqueue(e);
    PathProject* holder = Holder(e);
    if (holder == nullptr) return;
    uint8_t* const spaceEnd = holder->eventspace + PATH_EVENTSPACE;
    const uint32_t tail = static_cast<uint32_t>(spaceEnd - (e + size));
    std::memmove(e, e + size, tail);
    std::memset(spaceEnd - size, 0, size);
    // Queued pointers must follow the bytes that moved. If a 32-byte copy at offset 32 goes, an
    // entry for offset 64 now points to offset 32. Entries in front of the gap stay as they are.
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (uint32_t i = 0; i < project->queuelength; ++i)
            if (InSpace(holder, project->queue[i]) && project->queue[i] > e) project->queue[i] -= size;
    }
}

void EventName(char (&name)[256], uint32_t id) {
    std::strcpy(name, "?");
    PATHI_lookupname(name, 0, static_cast<int32_t>(id));
}

// Runs the event's actions in order from its cursor until one stays pending or none is left, and
// returns how many finished. The cursor lives in the copy's flags, so the next pass resumes at the
// pending action.
int RunEvent(uint32_t index) {
    PathProject* project = g_path.current;
    uint8_t* e = project->queue[index];
    const uint32_t clock = g_path.clock;
    // An event stamped later than this pass's clock waits for a later pass.
    if (clock < LoadLE32(e + kOfsLastAction)) return 0;
    int ran = 0;
    for (;;) {
        const uint32_t flags = LoadLE32(e + kOfsFlags);
        const uint32_t cursor = flags & 0xFF;
        if (cursor >= NumActions(e)) break;
        uint8_t* action = e + PATH_EVENT_HEADERSIZE + PATH_ACTION_SIZE * cursor;
        const bool done = (LoadLE32(action + 4) & kSkipBit) != 0 || PATHI_doaction(e, action) != 0;
        if (!done) break;
        // The action may have moved the cursor (a loop back); advance from there.
        const uint32_t now = LoadLE32(e + kOfsFlags);
        // Only the cursor byte changes. It wraps at eight bits, so an action that leaves 0xFF
        // there makes action 0 run next.
        PathStoreLE32(e + kOfsFlags, (now & ~0xFFu) | (((now & 0xFF) + 1) & 0xFF));
        PathStoreLE32(e + kOfsLastAction, clock);
        ++ran;
    }
    return ran;
}

// Compares one event with those queued after it; earlier ones had their own turn. It may remove
// later events on the way, and false tells the caller to purge this one. Priority 0 neither purges
// nor is purged.
bool EventSurvives(uint32_t index) {
    PathProject* project = g_path.current;
    const int p = Priority(project->queue[index]);
    const int a = p < 0 ? -p : p;
    for (uint32_t j = index + 1; j < project->queuelength;) {
        const int q = Priority(project->queue[j]);
        if (q == 0) {
            ++j;
            continue;
        }
        const int b = q < 0 ? -q : q;
        // A positive priority purges weaker later events, and rounding odd values up to even makes
        // an odd one purge its equals too. Priority 3 gives a limit of 4 and removes sizes 1 to 3;
        // priority 4 also gives 4, so another 4 stays.
        if (p > 0 && b < p + (p % 2)) {
            PATHI_removeevent(static_cast<int>(j), PATH_REASON_PURGED);
            // j stays put, since the next event has moved into this slot.
            continue;
        }
        // A later event purges this one if it is negative or larger in size, with the same
        // rounding. A later -3 purges a 3 or -3 that has not removed it above, a later -4 leaves a
        // size of 4 alone, and a later 5 purges a 4.
        if ((q < 0 || b > a) && a < b + (b % 2)) return false;
        ++j;
    }
    return true;
}

}  // namespace

uint32_t PATHI_eventsize(const uint8_t* e) { return PATH_EVENT_HEADERSIZE + PATH_ACTION_SIZE * NumActions(e); }

const uint8_t* PATHI_findevent(uint32_t eventId) {
    const int index = PATHI_findeventindex(eventId);
    return index >= 0 ? g_path.current->map.Event(index) : nullptr;
}

// Searches from the end, so of two events with the same ID the higher index wins. The top eight
// bits of the argument are ignored, which lets PATH_event pass its whole value.
int PATHI_findeventindex(uint32_t eventId) {
    const PathProject* project = g_path.current;
    if (project == nullptr) return -1;
    for (int i = project->map.NumEvents() - 1; i >= 0; --i)
        if (EventId(project->map.Event(i)) == (eventId & 0xFFFFFF)) return i;
    return -1;
}

uint8_t* PATHI_copyevent(const uint8_t* event) {
    PathProject* project = g_path.current;
    const uint32_t used = UsedBytes(project);
    const uint32_t size = PATHI_eventsize(event);
    // A copy that would fill the space exactly is refused as well: 2004 bytes used plus 44 makes
    // 2048 and fails. Even an empty space therefore takes at most 168 actions, 2036 bytes.
    if (used + size >= PATH_EVENTSPACE) {
        PATHI_message(PATH_DEBUG_EVENT | PATH_DEBUG_ERROR, "Can't add new event, size %d bytes (%d bytes free).\n",
                      static_cast<int>(size), static_cast<int>(PATH_EVENTSPACE - used));
        return nullptr;
    }
    uint8_t* copy = project->eventspace + used;
    std::memcpy(copy, event, size);
    const uint32_t flags = LoadLE32(copy + kOfsFlags);
    PathStoreLE32(copy + kOfsFlags, (flags & ~(7u << kOwnerShift)) | ((project->mask & 7u) << kOwnerShift));
    char name[256];
    EventName(name, EventId(event));
    PATHI_message(PATH_DEBUG_EVENT, "( %.8X )  Added event '%s' (%X), %d bytes left in event space\n",
                  project->mask, name, EventId(event), static_cast<int>(PATH_EVENTSPACE - used - size));
    return copy;
}

int PATHI_queueevent(uint32_t mask, uint8_t* event) {
    // Nesting depths pair the block actions of the copy.
    int depth = 0;
    // An opening action and its closing one get the same depth, and what lies between gets one
    // more. Open, plain action, middle, close are marked 0, 1, 0, 0. The field has three bits, so
    // depths repeat after 7.
    for (uint32_t k = 0; k < NumActions(event); ++k) {
        uint8_t* action = event + PATH_EVENT_HEADERSIZE + PATH_ACTION_SIZE * k;
        const uint32_t w1 = LoadLE32(action + 4);
        const uint32_t type = (w1 >> 8) & 0x7F;
        const uint32_t block = (w1 >> 20) & 7;
        int d = depth;
        if (type == 1) {
            if (block == 0 || block == 1)
                d = depth++;
            else if (block == 2 || block == 3)
                d = depth - 1;
            else if (block == 4)
                d = --depth;
            else
                continue;
        }
        PathStoreLE32(action + 4, (w1 & ~(7u << 26)) | ((static_cast<uint32_t>(d) & 7u) << 26));
    }
    int result = PATH_ERR_BAD;
    for (PathProject* project : g_path.projects) {
        // A project takes part only if every bit of its own mask is set in the top byte of the
        // given mask.
        if (project == nullptr || (project->mask & mask & 0xFF000000u) != project->mask) continue;
        // A full queue ends the whole call; projects visited before it keep the event.
        if (project->queuelength >= PATH_QUEUESIZE) return PATH_ERR_NOROOM;
        const uint32_t now = PATHI_now();
        PathStoreLE32(event + kOfsQueueTime, now);
        PathStoreLE32(event + kOfsLastAction, now);
        project->queue[project->queuelength++] = event;
        result = 0;
    }
    return result;
}

// Makes one pass over the current project's queue and returns the number of actions finished. Each
// event is judged before it runs, so one that finishes its last action now is removed as completed
// on a later pass.
int PATHI_processevents() {
    PathProject* project = g_path.current;
    if (project == nullptr) return 0;
    int ran = 0;
    for (uint32_t i = 0; i < project->queuelength;) {
        const uint8_t* e = project->queue[i];
        int reason = PATH_REASON_PENDING;
        if ((LoadLE32(e + kOfsFlags) & 0xFF) >= NumActions(e)) reason = PATH_REASON_COMPLETED;
        const uint32_t lifetime = LoadLE32(e + kOfsLifetime);
        // A lifetime of 0 never expires. Queued at 1000 with lifetime 500, an event still runs at
        // clock 1500 and expires at 1501. Expired replaces completed as the reason, and purged
        // below replaces both.
        if (lifetime != 0 && LoadLE32(e + kOfsQueueTime) + lifetime < g_path.clock) reason = PATH_REASON_EXPIRED;
        // Purging later events can close gaps and move this copy, so e is stale after this call.
        // RunEvent and PATHI_removeevent fetch the pointer again by index.
        if (Priority(e) != 0 && !EventSurvives(i)) reason = PATH_REASON_PURGED;
        if (reason == PATH_REASON_PENDING) {
            ran += RunEvent(i);
            ++i;
        } else {
            PATHI_removeevent(static_cast<int>(i), reason);
        }
    }
    return ran;
}

// Takes the event out for every project that shares the copy, not only the current one. An index
// outside the queue is ignored.
void PATHI_removeevent(int index, int reason) {
    PathProject* project = g_path.current;
    if (project == nullptr || index < 0 || static_cast<uint32_t>(index) >= project->queuelength) return;
    uint8_t* e = project->queue[index];
    // ID and ownership are read now because RemoveCopy lets other bytes slide over the record.
    const uint32_t id = EventId(e);
    const bool own = InSpace(project, e);
    if (!own) {
        const PathEventCallback callback = g_path.eventcallback.load(std::memory_order_relaxed);
        if (callback != nullptr && (LoadLE32(e + kOfsFlags) & kCallbackBit) != 0) callback(e, reason);
    }
    RemoveCopy(e);
    if (own) {
        char name[256];
        EventName(name, id);
        PATHI_message(PATH_DEBUG_EVENT, "( %.8X )  Event '%s' (%X) %s, %d bytes left in event space\n", project->mask,
                      name, id, g_pathReasonNames[reason & 3],
                      static_cast<int>(PATH_EVENTSPACE - UsedBytes(project)));
    }
}

// The project must still be listed in g_path.projects. Unqueue walks that list, so otherwise the
// first loop would never empty this queue.
void PATHI_forgetevents(PathProject* doomed) {
    while (doomed->queuelength != 0) RemoveCopy(doomed->queue[0]);
    for (PathProject* project : g_path.projects) {
        if (project == nullptr) continue;
        for (uint32_t i = 0; i < project->queuelength;) {
            if (InSpace(doomed, project->queue[i]))
                RemoveCopy(project->queue[i]);
            else
                ++i;
        }
    }
}

void PATHI_seteventfilter(const uint8_t* event, int on) {
    const uint32_t id = EventId(event);
    const int index = PATHI_findeventindex(id);
    // Also taken when no project is current, as the search then gives -1; below this point
    // g_path.current is not null.
    if (index < 0) {
        PATHI_message(PATH_DEBUG_EVENT, "PATHI_seteventfilter: event %d not found in Queue\n", static_cast<int>(id));
        return;
    }
    // The flag sits in the map state, so it holds for all projects loaded from the same image.
    g_path.current->mapstate->filtered[index] = on & 1;
    PATHI_message(PATH_DEBUG_EVENT, "PATHI_seteventfilter: event %d filter now %d\n", static_cast<int>(id), on & 1);
}

void PATHI_clearalleventfilters() {
    if (g_path.current == nullptr) return;
    std::memset(g_path.current->mapstate->filtered, 0, sizeof g_path.current->mapstate->filtered);
    PATHI_message(PATH_DEBUG_EVENT, "PATHI_clearalleventfilters: all event filters cleared\n");
}

// Queues the event in each selected project that the value names and whose map has it. All of them
// share one copy, held in the first space with room. The result comes from the last project that
// got as far as the filter test, and stays PATH_ERR_BAD if none did.
int PATH_event(uint32_t handle, uint32_t value) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int result = PATH_ERR_BAD;
    uint8_t* copy = nullptr;
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        if (PATHI_selectproject(slot, handle) == 0) continue;
        PathProject* project = g_path.current;
        if ((value & (1u << (PATH_PROJECTSHIFT + project->map.ProjectId()))) == 0) continue;
        const int index = PATHI_findeventindex(value);
        if (index < 0) continue;
        if (project->mapstate->filtered[index]) {
            result = PATH_ERR_BUSY;
            continue;
        }
        if (copy == nullptr) copy = PATHI_copyevent(project->map.Event(index));
        if (copy == nullptr) {
            result = PATH_ERR_NOROOM;
            continue;
        }
        result = PATHI_queueevent(project->mask, copy);
    }
    PATHI_leave();
    return result;
}

// The buffer needs 12 free bytes behind the record, and the count must be below 255. The action is
// stored before the count rises, because PATHI_eventsize finds the end from the old count.
void PATHI_appendaction(uint8_t* event, const uint8_t* action) {
    const uint32_t idWord = LoadLE32(event + kOfsId);
    std::memcpy(event + PATHI_eventsize(event), action, PATH_ACTION_SIZE);
    PathStoreLE32(event + kOfsId, idWord + (1u << 24));
}

int PATH_branchto(uint32_t handle, int node) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    // The zeroed header means no lifetime and priority 0, so this event neither expires nor takes
    // part in purging. The buffer ends with the call, hence the copy into an event space.
    uint8_t event[PATH_EVENT_HEADERSIZE + PATH_ACTION_SIZE] = {};
    uint8_t action[PATH_ACTION_SIZE];
    PathStoreLE32(action, handle);
    PathStoreLE32(action + 4, (4u << 8) | 0xFFu);
    PathStoreLE32(action + 8, (static_cast<uint32_t>(node) & 0xFFFF) | (0xFFu << 16));
    PATHI_appendaction(event, action);
    int result = 0;
    uint8_t* copy = nullptr;
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        if (PATHI_selectproject(slot, handle) == 0) continue;
        if (copy == nullptr) copy = PATHI_copyevent(event);
        if (copy == nullptr) {
            result = PATH_ERR_NOROOM;
            continue;
        }
        PATHI_queueevent(g_path.current->mask, copy);
    }
    PATHI_leave();
    return result;
}

int PATH_clearevents(uint32_t handle) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    for (int slot = 0; slot < PATH_MAXPROJECTS; ++slot) {
        if (PATHI_selectproject(slot, handle) == 0) continue;
        while (g_path.current->queuelength != 0) PATHI_removeevent(0, PATH_REASON_PURGED);
    }
    PATHI_leave();
    return 0;
}

// Answers for the first project whose bits match, not a sum over several; 0 if none matches.
int PATH_numevents(uint32_t handle) {
    if (!PATHI_enter()) return PATH_ERR_BUSY;
    int count = 0;
    for (const PathProject* project : g_path.projects) {
        if (project == nullptr || (project->mask & handle & PATH_PROJECTBITS) == 0) continue;
        count = static_cast<int>(project->queuelength);
        break;
    }
    PATHI_leave();
    return count;
}
