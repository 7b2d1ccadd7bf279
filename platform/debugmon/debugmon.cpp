/*
 * Writes developer text to stderr, detects a debugger, walks the stack and names symbols, all
 * behind one replaceable monitor. Both stopping calls ask IsDebuggerPresent first, which reads
 * /proc/self/status and leaves the parsing to TracerPidAttached. The back trace and symbol lookup
 * live in the base class, so an installed double inherits them unless it overrides them. The name
 * and byte helpers are free functions that do not use the monitor.
 */
#include "platform/debugmon/debugmon.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unwind.h>
#include <unistd.h>

namespace platform::debugmon {

namespace {

class RealMonitor final : public Monitor {
public:
    void OutputString(const char* text) override {
        if (text == nullptr) return;
        size_t len = std::strlen(text);
        // write(2) rather than stdio: the text must reach the terminal even
        // when the program stops right after it.
        while (len > 0) {
            // write may take only part of the text, so the loop goes on with the rest. An error or
            // a zero result ends it silently.
            ssize_t n = ::write(STDERR_FILENO, text, len);
            if (n <= 0) break;
            text += n;
            len -= static_cast<size_t>(n);
        }
    }

    bool IsDebuggerPresent() override {
        int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char buf[4096];
        // One byte is kept back for the terminator that the text search in TracerPidAttached
        // needs.
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) return false;
        buf[n] = '\0';
        return TracerPidAttached(buf);
    }

    void Break() override {
        // Without a debugger a trap would kill the program; the break is then a no-op.
        if (IsDebuggerPresent()) std::raise(SIGTRAP);
    }

    // Under a debugger the trap comes first so the state can be inspected; resuming then runs into
    // abort, so this does not return.
    void Halt() override {
        if (IsDebuggerPresent()) std::raise(SIGTRAP);
        std::abort();
    }
};

RealMonitor g_realMonitor;
Monitor* g_monitor = &g_realMonitor;

}  // namespace

namespace {

// The walk's state, handed through the unwinder's untyped argument. taken is both the number of
// entries filled and the next slot to write.
struct Walk {
    uintptr_t* addresses;
    uint32_t count;
    uint32_t taken;
    bool skippedOwn;
};

_Unwind_Reason_Code TakeFrame(struct _Unwind_Context* context, void* argument) {
    Walk* walk = static_cast<Walk*>(argument);
    // The unwinder's own caller (the walk below) is not a frame anyone asked for.
    if (!walk->skippedOwn) {
        walk->skippedOwn = true;
        return _URC_NO_REASON;
    }
    // Tested before the write, so a walk with count 2 stops at the third wanted frame without
    // touching a third slot.
    if (walk->taken == walk->count) return _URC_END_OF_STACK;
    const uintptr_t address = _Unwind_GetIP(context);
    if (address == 0) return _URC_END_OF_STACK;
    walk->addresses[walk->taken++] = address;
    return _URC_NO_REASON;
}

}  // namespace

// Not inlined, so the frame skipped above is always this one.
__attribute__((noinline)) bool Monitor::BackTrace(uintptr_t* addresses, uint32_t count) {
    if (addresses == nullptr) return false;
    // Cut before the zeroing, so a count of 50 touches just the first 32 entries.
    if (count > kMaxBackTrace) count = kMaxBackTrace;
    for (uint32_t i = 0; i < count; ++i) addresses[i] = 0;
    if (count == 0) return false;
    Walk walk{addresses, count, 0, false};
    _Unwind_Backtrace(TakeFrame, &walk);
    return walk.taken > 0;
}

const char* Monitor::SymbolAt(uintptr_t address, uintptr_t* start) {
    Dl_info info;
    if (address == 0 || ::dladdr(reinterpret_cast<void*>(address), &info) == 0) return nullptr;
    // dladdr can succeed by finding the module alone, with no symbol for the address; that counts
    // as unknown here.
    if (info.dli_sname == nullptr || info.dli_saddr == nullptr) return nullptr;
    if (start != nullptr) *start = reinterpret_cast<uintptr_t>(info.dli_saddr);
    return info.dli_sname;
}

char* UndecorateSymbolName(const char* decorated, uint32_t maxChars, void* (*alloc)(size_t size)) {
    if (decorated == nullptr || alloc == nullptr) return nullptr;
    if (maxChars > kMaxUndecoratedChars) maxChars = kMaxUndecoratedChars;
    int status = 0;
    char* demangled = abi::__cxa_demangle(decorated, nullptr, nullptr, &status);
    // A name that does not demangle, such as a plain C one, is used as given. A demangled
    // "ns::Run(int)" is cut to "ns::Run" below.
    const char* plain = status == 0 && demangled != nullptr ? demangled : decorated;
    size_t length = std::strcspn(plain, "(");
    if (length > maxChars) length = maxChars;
    char* name = static_cast<char*>(alloc(length + 1));
    if (name != nullptr) {
        std::memcpy(name, plain, length);
        name[length] = '\0';
    }
    // Freed after the copy because plain may point into this block; free accepts null when
    // demangling failed.
    std::free(demangled);
    return name;
}

Monitor& Get() { return *g_monitor; }

// Passing the returned pointer back later restores the earlier monitor. Ownership does not move,
// so a monitor must outlive its installation.
Monitor* Install(Monitor* monitor) {
    Monitor* previous = g_monitor;
    g_monitor = monitor ? monitor : &g_realMonitor;
    return previous;
}

std::string PrintableBytes(const char* bytes, size_t size, size_t most) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    if (bytes == nullptr) return text;
    const size_t shown = size < most ? size : most;
    for (size_t i = 0; i < shown; ++i) {
        // Unsigned, so a byte such as 0xFF gives the digits F and F instead of a negative table
        // index. A newline becomes \x0A.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    if (shown < size) text += "...";
    return text;
}

std::string PrintableBytes(const char* text, size_t most) {
    if (text == nullptr) return std::string();
    // One byte past `most` tells a text that must be cut from one that fits.
    const size_t look = most < SIZE_MAX ? most + 1 : most;
    return PrintableBytes(text, strnlen(text, look), most);
}

bool TracerPidAttached(const char* statusText) {
    if (statusText == nullptr) return false;
    const char* line = std::strstr(statusText, "TracerPid:");
    if (line == nullptr) return false;
    line += std::strlen("TracerPid:");
    while (*line == ' ' || *line == '\t') ++line;
    // The first digit decides: "TracerPid: 0" means no tracer, and "TracerPid: 1234" means one is
    // attached.
    return *line >= '1' && *line <= '9';
}

}  // namespace platform::debugmon
