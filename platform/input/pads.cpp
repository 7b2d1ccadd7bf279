/*
 * Keeps the records of the virtual pad ports in one static array, with everything in it guarded by
 * one mutex. A feeder puts a pad in and sets its state or attaches a script; a reader calls
 * InitDevices, opens the port and polls it, and rumble speeds travel back through the same record.
 * Presence and openness are separate flags, so a pad can come and go under an open handle.
 * Insertions and removals also gather in two bit masks until a query takes them.
 */
#include "platform/input/pads.h"

#include <mutex>
#include <vector>

namespace platform::input {

// Lives outside the unnamed namespace because the header declares this type for PortHandle; a
// handle is the address of an element of g_ports.
struct Port {
    bool present = false;  // a pad is in the port
    bool open = false;
    PadState state;
    bool unread = false;  // SetPadState's state not yet taken by GetPortState
    MotorSpeeds motors;
    std::vector<PadState> script;  // states still to play, one per poll
    // Index of the next state to play; a script is playing exactly while this is below
    // script.size().
    size_t next = 0;
};

namespace {

// Not recursive: a function that holds it must not call another that locks it, which is why
// iPortOf leaves locking to its callers.
std::mutex g_lock;
bool g_initialised = false;
Port g_ports[kPortCount];
uint32_t g_inserted = 0;  // pending insertions (pads still in)
uint32_t g_removed = 0;   // pending removals
bool g_liveBackend = false;

// The port record a handle names, or null when it names none.
Port* iPortOf(PortHandle handle) {
    // The handle is only compared, never dereferenced, so null or a foreign pointer simply matches
    // nothing.
    for (Port& port : g_ports) {
        if (&port == handle) return &port;
    }
    return nullptr;
}

}  // namespace

void InitDevices() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_initialised = true;
}

uint32_t GetGamepadMask() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_initialised) return 0;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kPortCount; ++i) {
        if (g_ports[i].present) mask |= 1u << i;
    }
    return mask;
}

bool GetGamepadChanges(uint32_t* inserted, uint32_t* removed) {
    std::lock_guard<std::mutex> lock(g_lock);
    uint32_t in = g_initialised ? g_inserted : 0;
    uint32_t out = g_initialised ? g_removed : 0;
    g_inserted = 0;
    g_removed = 0;
    if (inserted != nullptr) *inserted = in;
    if (removed != nullptr) *removed = out;
    return (in | out) != 0;
}

PortHandle OpenPort(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_initialised || port >= kPortCount) return nullptr;
    Port& record = g_ports[port];
    if (!record.present || record.open) return nullptr;
    // Blocks a second open until ClosePort or ResetPads; pulling the pad does not clear it.
    record.open = true;
    return &record;
}

void ClosePort(PortHandle handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    Port* record = iPortOf(handle);
    if (record == nullptr) return;
    record->open = false;
    record->motors = MotorSpeeds{};
}

bool GetPortState(PortHandle handle, PadState* state) {
    std::lock_guard<std::mutex> lock(g_lock);
    Port* record = iPortOf(handle);
    if (record == nullptr || !record->open || !record->present || state == nullptr) return false;
    if (record->next < record->script.size()) {
        // The played state stays the pad's once the script has run out.
        record->state = record->script[record->next++];
        // Clearing on the last take ends the script at once: with two states, the second poll
        // brings next to 2 and empties the list, and a third poll reads the second state again.
        if (record->next == record->script.size()) {
            record->script.clear();
            record->next = 0;
        }
    }
    *state = record->state;
    record->unread = false;
    return true;
}

uint32_t SendRumble(PortHandle handle, RumbleRecord* record) {
    if (record == nullptr) return kRumbleBadHandle;
    std::lock_guard<std::mutex> lock(g_lock);
    Port* port = iPortOf(handle);
    uint32_t answer = kRumbleDone;
    // Openness is tested before presence, so a pad pulled from an open port answers not connected,
    // while a closed port answers bad handle either way.
    if (port == nullptr || !port->open) {
        answer = kRumbleBadHandle;
    } else if (!port->present) {
        answer = kRumbleNotConnected;
    } else {
        port->motors.left = record->leftMotorSpeed;
        port->motors.right = record->rightMotorSpeed;
    }
    record->status = answer;
    return answer;
}

void InsertPad(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount || g_ports[port].present) return;
    g_ports[port].present = true;
    g_ports[port].state = PadState{};
    g_ports[port].unread = false;
    g_ports[port].motors = MotorSpeeds{};
    // The removed bit stays set: a pad swapped in port 2 between queries leaves both masks at 4,
    // and (4 & ~4) | 4 still gives the current mask.
    g_inserted |= 1u << port;
}

void RemovePad(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount || !g_ports[port].present) return;
    // The old state can stay behind, since readers check present first and InsertPad resets it.
    g_ports[port].present = false;
    g_ports[port].motors = MotorSpeeds{};
    g_ports[port].script.clear();
    g_ports[port].next = 0;
    // A pad that came and went between two queries is simply gone.
    g_inserted &= ~(1u << port);
    g_removed |= 1u << port;
}

bool SetPadState(uint32_t port, const PadState& state) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount || !g_ports[port].present) return false;
    g_ports[port].state = state;
    g_ports[port].unread = true;
    return true;
}

bool IsPadStateRead(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    return port >= kPortCount || !g_ports[port].present || !g_ports[port].unread;
}

MotorSpeeds GetPadRumble(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount || !g_ports[port].present) return MotorSpeeds{};
    return g_ports[port].motors;
}

bool IsPortOpen(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    return port < kPortCount && g_ports[port].open;
}

bool AttachPadScript(uint32_t port, const PadState* states, uint32_t count) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount || !g_ports[port].present || states == nullptr || count == 0) return false;
    // Copies the states, so the caller's array may go away afterwards; the pad's current state
    // changes only at the next successful poll.
    g_ports[port].script.assign(states, states + count);
    g_ports[port].next = 0;
    return true;
}

void DetachPadScript(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kPortCount) return;
    g_ports[port].script.clear();
    g_ports[port].next = 0;
}

bool IsPadScriptAttached(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    return port < kPortCount && g_ports[port].next < g_ports[port].script.size();
}

void SetLiveBackendAttached(bool attached) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_liveBackend = attached;
}

bool IsLiveBackendAttached() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_liveBackend;
}

bool IsInputAttached() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_liveBackend) return true;
    // Tests the scripts directly, because IsPadScriptAttached would lock g_lock a second time.
    for (const Port& port : g_ports)
        if (port.next < port.script.size()) return true;
    return false;
}

void ResetPads() {
    std::lock_guard<std::mutex> lock(g_lock);
    // Handles keep pointing at the same elements, but with open false their reads fail and rumble
    // answers a bad handle.
    for (Port& port : g_ports) port = Port{};
    g_inserted = 0;
    g_removed = 0;
    g_initialised = false;
    g_liveBackend = false;
}

}  // namespace platform::input
