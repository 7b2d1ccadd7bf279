// The virtual debug keyboards and their keystroke queue.
#include "platform/input/debugkeyboard.h"

#include <mutex>

#include "platform/kernel/clock.h"

namespace platform::input {

// Keeps the virtual keyboards and one ring of keystrokes, all in g_keyboards under g_lock.
// PressKey and ReleaseKey turn key changes into events, which enter the ring only if the port is
// open and the queue's flags ask for that kind; GetKeystroke takes them out, oldest first. No
// timer runs: repeats are worked out from the kernel clock by iCatchUpLocked, which runs at the
// start of each call that presses, releases, unplugs, reads or counts, so events stay in time
// order. InitKeystrokeQueue must come before any event is kept.
struct KeyboardPort {
    bool present = false;
    bool open = false;
    KeyboardPolling polling;
    bool held = false;  // a key is down
    Keystroke key;      // the held key's down event
    int64_t nextRepeat = 0;
};

namespace {

enum : uint32_t { kMaxQueue = 255 };

struct Keyboards {
    KeyboardPort ports[kKeyboardPortCount];
    uint32_t inserted = 0;
    uint32_t removed = 0;
    bool queueReady = false;
    uint32_t queueFlags = 0;
    uint32_t capacity = 0;
    int64_t repeatDelay = 0;     // clock units
    int64_t repeatInterval = 0;  // clock units
    // A ring: the oldest entry is at head and the next free one at head + count. Indexes wrap at
    // kMaxQueue, not at capacity, which only limits count.
    Keystroke queue[kMaxQueue];
    uint32_t head = 0;
    uint32_t count = 0;
};

// Public functions take this lock; the helpers ending in Locked expect it held. It is not
// recursive, so no helper may call a public function.
std::mutex g_lock;
Keyboards g_keyboards;

// Matches the handle by address alone and reads nothing through it, so a null or foreign handle
// just gives null.
KeyboardPort* iPortOf(KeyboardHandle handle) {
    for (KeyboardPort& port : g_keyboards.ports)
        if (&port == handle) return &port;
    return nullptr;
}

// A full queue drops new keystrokes, as the kit's does.
void iPushLocked(const Keystroke& keystroke) {
    Keyboards& k = g_keyboards;
    if (!k.queueReady || k.count >= k.capacity) return;
    k.queue[(k.head + k.count) % kMaxQueue] = keystroke;
    ++k.count;
}

// Queues the repeats of held keys that came due. A clock that jumped far
// ahead costs no more than the queue's room: once it is full the rest drop.
void iCatchUpLocked() {
    Keyboards& k = g_keyboards;
    if (!k.queueReady) return;
    const int64_t now = kernel::ClockNow();
    for (KeyboardPort& port : k.ports) {
        if (!port.held || !port.open || now < port.nextRepeat) continue;
        // An interval of 0 counts as one clock unit, which keeps the division below valid.
        const int64_t interval = k.repeatInterval > 0 ? k.repeatInterval : 1;
        // Counts the repeat at nextRepeat itself too: with nextRepeat 100, interval 10 and now
        // 130, four are due (100, 110, 120, 130) and nextRepeat moves to 140.
        const int64_t due = (now - port.nextRepeat) / interval + 1;
        if ((k.queueFlags & kKeystrokeQueueRepeat) != 0) {
            Keystroke repeat = port.key;
            repeat.flags = static_cast<uint8_t>(repeat.flags | kKeystrokeRepeat);
            for (int64_t i = 0; i < due && k.count < k.capacity; ++i) iPushLocked(repeat);
        }
        // Moves on even when repeats are not kept or the queue was full, so dropped repeats are
        // not made up later.
        port.nextRepeat += due * interval;
    }
}

void iStopKeyLocked(KeyboardPort& port) {
    port.held = false;
    port.key = Keystroke{};
}

}  // namespace

bool InitKeystrokeQueue(uint32_t flags, uint32_t capacity, uint32_t repeatDelayMs, uint32_t repeatIntervalMs) {
    std::lock_guard<std::mutex> lock(g_lock);
    const uint32_t events = kKeystrokeQueueKeyDown | kKeystrokeQueueRepeat | kKeystrokeQueueKeyUp;
    if (capacity == 0 || capacity > kMaxQueue || (flags & events) == 0) return false;
    Keyboards& k = g_keyboards;
    k.queueReady = true;
    k.queueFlags = flags;
    k.capacity = capacity;
    k.repeatDelay = int64_t{repeatDelayMs} * kernel::kClockUnitsPerMillisecond;
    k.repeatInterval = int64_t{repeatIntervalMs} * kernel::kClockUnitsPerMillisecond;
    k.head = 0;
    k.count = 0;
    return true;
}

bool GetKeyboardChanges(uint32_t* inserted, uint32_t* removed) {
    std::lock_guard<std::mutex> lock(g_lock);
    const uint32_t in = g_keyboards.inserted;
    const uint32_t out = g_keyboards.removed;
    g_keyboards.inserted = 0;
    g_keyboards.removed = 0;
    if (inserted != nullptr) *inserted = in;
    if (removed != nullptr) *removed = out;
    return (in | out) != 0;
}

KeyboardHandle OpenKeyboard(uint32_t port, const KeyboardPolling& polling) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kKeyboardPortCount) return nullptr;
    KeyboardPort& record = g_keyboards.ports[port];
    if (!record.present || record.open) return nullptr;
    record.open = true;
    record.polling = polling;
    return &record;
}

void CloseKeyboard(KeyboardHandle handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    KeyboardPort* record = iPortOf(handle);
    if (record == nullptr) return;
    record->open = false;
    record->polling = KeyboardPolling{};
    iStopKeyLocked(*record);
}

bool GetKeystroke(Keystroke* keystroke) {
    std::lock_guard<std::mutex> lock(g_lock);
    iCatchUpLocked();
    Keyboards& k = g_keyboards;
    // A null pointer takes nothing out; the keystroke stays queued.
    if (k.count == 0 || keystroke == nullptr) return false;
    *keystroke = k.queue[k.head];
    k.head = (k.head + 1) % kMaxQueue;
    --k.count;
    return true;
}

void InsertKeyboard(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kKeyboardPortCount || g_keyboards.ports[port].present) return;
    g_keyboards.ports[port].present = true;
    g_keyboards.inserted |= 1u << port;
}

void RemoveKeyboard(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kKeyboardPortCount || !g_keyboards.ports[port].present) return;
    // Repeats due before the unplugging are queued while the key still counts as held.
    iCatchUpLocked();
    KeyboardPort& record = g_keyboards.ports[port];
    record.present = false;
    iStopKeyLocked(record);
    // A keyboard plugged in and pulled out between two queries is reported as removed only. The
    // port's open flag is left alone, so a keyboard put back feeds the old handle again.
    g_keyboards.inserted &= ~(1u << port);
    g_keyboards.removed |= 1u << port;
}

bool PressKey(uint32_t port, uint8_t virtualKey, uint8_t character, uint8_t flags) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kKeyboardPortCount || !g_keyboards.ports[port].present) return false;
    // The key held so far gets its due repeats in before the new key's down event.
    iCatchUpLocked();
    KeyboardPort& record = g_keyboards.ports[port];
    // The event-kind bits are masked off, so the stored event is a plain key-down from which
    // repeats and the key-up are copied.
    record.key = Keystroke{virtualKey, character,
                           static_cast<uint8_t>(flags & ~(kKeystrokeKeyUp | kKeystrokeRepeat))};
    record.held = true;
    record.nextRepeat = kernel::ClockNow() + g_keyboards.repeatDelay;
    if (record.open && (g_keyboards.queueFlags & kKeystrokeQueueKeyDown) != 0) iPushLocked(record.key);
    return true;
}

bool ReleaseKey(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (port >= kKeyboardPortCount || !g_keyboards.ports[port].present) return false;
    iCatchUpLocked();
    KeyboardPort& record = g_keyboards.ports[port];
    if (!record.held) return true;
    if (record.open && (g_keyboards.queueFlags & kKeystrokeQueueKeyUp) != 0) {
        // The key-up carries the character and modifiers of the press, not those at the time of
        // release.
        Keystroke up = record.key;
        up.flags = static_cast<uint8_t>(up.flags | kKeystrokeKeyUp);
        iPushLocked(up);
    }
    iStopKeyLocked(record);
    return true;
}

uint32_t PendingKeystrokes() {
    std::lock_guard<std::mutex> lock(g_lock);
    iCatchUpLocked();
    return g_keyboards.count;
}

KeyboardPolling GetKeyboardPolling(uint32_t port) {
    std::lock_guard<std::mutex> lock(g_lock);
    return port < kKeyboardPortCount && g_keyboards.ports[port].open ? g_keyboards.ports[port].polling
                                                                     : KeyboardPolling{};
}

void ResetKeyboards() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_keyboards = Keyboards{};
}

}  // namespace platform::input
