// Nodes: lookups, branch choice with the nearest-range fallback, redirect
// lists, resolution of steering chains into the next playable node, and the
// library's random generator.
#include <cstdlib>

#include "audio/orvane/pathi.h"

namespace {

// Starting words of the generator and also what PATHI_seedrandom adds its seed to, so changing one
// changes both the default and the seeded sequences.
constexpr uint32_t kSeedOffsets[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                                      0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
uint32_t g_random[6] = {kSeedOffsets[0], kSeedOffsets[1], kSeedOffsets[2],
                        kSeedOffsets[3], kSeedOffsets[4], kSeedOffsets[5]};

// Keeps the low four bits as a signed number, so the result stays within -8..7: 7 stays 7, 8
// becomes -8 and 15 becomes -1.
int8_t Wrap4(int value) {
    const int v = value & 0xF;
    return static_cast<int8_t>(v >= 8 ? v - 16 : v);
}

PathTrack* TrackOf(const PathNode& node) {
    return g_path.current != nullptr ? g_path.current->tracks[node.track] : nullptr;
}

// The pointer is loaded once, so the test and the call use the same value even if the callback is
// swapped meanwhile. A current project must be selected.
void CallNodeCallback(int node) {
    const PathNodeCallback callback = g_path.nodecallback.load(std::memory_order_relaxed);
    if (callback != nullptr) callback(g_path.current->mask, node);
}

}  // namespace

const uint8_t* PATHI_nodeinfo(int node) {
    const uint8_t* record = g_path.current != nullptr ? g_path.current->map.Node(node) : nullptr;
    if (record == nullptr) PATHI_message(PATH_DEBUG_ERROR, "%s line %d: Bad node index %d\n", __FILE__, __LINE__, node);
    return record;
}

// Gives the first word of the node's sample entry. An invalid node and a steering node both give
// 0, so a caller can't tell these from a real offset of 0.
uint32_t PATHI_sampleoffset(int node) {
    const uint8_t* record = g_path.current != nullptr ? g_path.current->map.Node(node) : nullptr;
    if (record == nullptr) {
        PATHI_message(PATH_DEBUG_FILE | PATH_DEBUG_ERROR, "PATHI_sampleoffset invalid node %d\n", node);
        return 0;
    }
    const PathNode n = PATHI_decodenode(record);
    if (n.index <= 0) return 0;
    return LoadLE32(g_path.current->map.Sample(static_cast<uint32_t>(n.index - 1)));
}

// Returns the target node, or a negative number at a dead end. With commit 0 it is a pure lookup:
// the loop counter stays put and a dead end is not logged.
int PATHI_choosebranch(int node, int control, int commit) {
    if (node < 0) return -1;
    const uint8_t* record = PATHI_nodeinfo(node);
    PATHI_CHECK(record != nullptr, -1);
    const PathNode n = PATHI_decodenode(record);
    PathTrack* track = TrackOf(n);
    // While the track loops on this node, the remaining count replaces the caller's control. A
    // repeat of 2 offers 2, 1 and 0 on three visits; the last one clears loopnode, so a later
    // visit can start the loop afresh. A negative repeat is never counted down.
    if (track != nullptr && track->loopnode == node) {
        control = track->loopcount & 0x7F;
        if (n.repeat > 0 && commit) {
            const int before = track->loopcount;
            track->loopcount = Wrap4(before - 1);
            if (before == 0) track->loopnode = -1;
        }
    }
    // A branch holds a signed low and high bound, both inclusive, then a signed 16-bit target. The
    // first range that fits wins, so their order matters.
    const uint8_t* branches = record + PATH_NODE_HEADERSIZE;
    int target = -1;
    bool matched = false;
    for (int b = 0; b < n.branches; ++b) {
        const int low = static_cast<int8_t>(branches[4 * b]);
        const int high = static_cast<int8_t>(branches[4 * b + 1]);
        if (low <= control && control <= high) {
            target = static_cast<int16_t>(LoadLE16(branches + 4 * b + 2));
            matched = true;
            break;
        }
    }
    // Also reached when the matching branch has a negative target. Distance is measured to the
    // nearer bound, and a tie keeps the earlier branch: control 50 against 0..40 and 70..100 gives
    // 10 and 20, so the first is taken.
    if ((!matched || target < 0) && n.branches != 0) {
        int best = 0;
        int bestDistance = 127;
        for (int b = 0; b < n.branches; ++b) {
            const int low = static_cast<int8_t>(branches[4 * b]);
            const int high = static_cast<int8_t>(branches[4 * b + 1]);
            const int distance = std::min(std::abs(low - control), std::abs(high - control));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = b;
            }
        }
        target = static_cast<int16_t>(LoadLE16(branches + 4 * best + 2));
    }
    if (target < 0 && commit)
        PATHI_message(PATH_DEBUG_STATUS | PATH_DEBUG_ERROR, "( %s )  %s", track != nullptr ? track->name : "?",
                      "Dead end.\n");
    return target;
}

int PATHI_redirectnode(int fromnode, int node) {
    if (fromnode < 0 || g_path.current == nullptr) return node;
    const uint8_t* record = g_path.current->map.Node(fromnode);
    if (record == nullptr) return node;
    const uint8_t *entry, *last;
    if (!g_path.current->map.RedirectList(PATHI_decodenode(record).redirect, &entry, &last)) return node;
    // Each word has the node to replace in its high half and the replacement in its low half. The
    // scan goes on with the new number, so 5 to 7 followed by 7 to 9 turns 5 into 9.
    for (; entry < last; entry += 4) {
        const uint32_t w = LoadLE32(entry);
        if (static_cast<int16_t>(w >> 16) == node) node = static_cast<int16_t>(w & 0xFFFF);
    }
    return static_cast<int16_t>(node);
}

// Follows steering nodes from `node` until a playable one, using the redirect list of `fromnode`.
// Only commit 1 starts loops, draws random numbers, queues events and calls the callback.
int PATHI_resolvenode(int fromnode, int node, int control, int commit) {
    if (node < 0 || g_path.current == nullptr) return -1;
    node = PATHI_redirectnode(fromnode, node);
    PATHI_CHECK(node >= 0, -1);
    const uint8_t* record = PATHI_nodeinfo(node);
    PATHI_CHECK(record != nullptr, -1);
    // Every step visits a node; more steps than nodes means a cycle of
    // steering nodes, which is as final as a missing branch.
    for (int step = 0; step <= g_path.current->map.NumNodes(); ++step) {
        const PathNode n = PATHI_decodenode(record);
        // The list runs once more here, so an entry placed before the one that matched can still
        // apply: with 7 to 9 listed before 5 to 7, node 5 became 7 earlier and becomes 9 now.
        if (n.index > 0) return PATHI_redirectnode(fromnode, node);
        PathTrack* track = TrackOf(n);
        // Starts again from the caller's control at each step, so a random draw steers only the
        // node that made it.
        int c = control;
        if (commit) {
            if (n.index == PATH_NODE_CONTROL) {
                if (track != nullptr) track->sectionnode = record;
                if (n.controlMode == 1) c = static_cast<int>(PATHI_random() % 128);
                CallNodeCallback(node);
            } else if (n.index == PATH_NODE_REPEAT) {
                // The loopnode test keeps a return to the same node from restarting the countdown
                // that PATHI_choosebranch is running.
                if (n.repeat != 0 && track != nullptr && track->loopnode != node) {
                    track->loopcount = Wrap4(n.repeat);
                    track->loopnode = static_cast<int16_t>(node);
                }
            } else if (n.index == PATH_NODE_RANDOM) {
                c = static_cast<int>(PATHI_random() % 128);
                PATHI_message(PATH_DEBUG_STATUS | PATH_DEBUG_CONTROL, "( %.8s )  random control = %d (%d percent)\n",
                              track != nullptr ? track->name : "?", c, static_cast<int>(c / 1.27));
            } else if (n.index == PATH_NODE_EVENT) {
                const uint32_t id = n.word3 & 0xFFFFFF;
                const uint8_t* event = PATHI_findevent(id);
                uint8_t* copy = event != nullptr ? PATHI_copyevent(event) : nullptr;
                const char* name = track != nullptr ? track->name : "?";
                // A failure here is only logged; the chain still goes on through the event node's
                // branch.
                if (copy != nullptr && PATHI_queueevent(g_path.current->mask | PATH_VOICEBITS, copy) == 0)
                    PATHI_message(PATH_DEBUG_STATUS | PATH_DEBUG_EVENT, "( %.8s )  trigger event = %X\n", name, id);
                else
                    PATHI_message(PATH_DEBUG_STATUS | PATH_DEBUG_EVENT, "( %.8s )  could not trigger event = %X\n",
                                  name, id);
            }
        }
        node = PATHI_choosebranch(node, c, commit);
        if (node >= 0) node = PATHI_redirectnode(fromnode, node);
        record = node >= 0 ? PATHI_nodeinfo(node) : nullptr;
        if (record == nullptr) break;
    }
    if (commit && fromnode >= 0) CallNodeCallback(-1);
    return -1;
}

// Adds the words into each other from x[4] up to x[0], carrying overflow along, then adds one to
// the whole state as a single number with x[5] lowest. The increment moves on to the next word
// only when one wraps to 0.
uint32_t PATHI_random() {
    uint32_t* x = g_random;
    uint32_t t = x[5] + x[4];
    uint32_t c = (t < x[5] || t < x[4]) ? 1 : 0;
    x[4] = t;
    for (int k = 3; k >= 1; --k) {
        t = t + x[k] + c;
        c = t < x[k] ? 1 : 0;
        x[k] = t;
    }
    x[0] = t + x[0] + c;
    for (int k = 5; k >= 0; --k)
        if (++x[k] != 0) break;
    return x[0];
}

void PATHI_seedrandom(uint32_t seed) {
    for (int k = 0; k < 6; ++k) g_random[k] = seed + kSeedOffsets[k];
    // Between 1 and 32 values are thrown away: seed 0 drops 32, seed 155 drops 1.
    const uint32_t discards = 32 - ((seed / 5) % 32);
    for (uint32_t i = 0; i < discards; ++i) PATHI_random();
}

// Restores the start-up state without discarding, so the sequence differs from that after
// PATHI_seedrandom(0).
void PATHI_resetrandomfortest() {
    for (int k = 0; k < 6; ++k) g_random[k] = kSeedOffsets[k];
}
