#pragma once

// The debug monitor: where developer text goes, whether a debugger is
// attached, the break request, back traces and the program's own symbol
// names. The real monitor writes to stderr and breaks with SIGTRAP only under
// a debugger; tests install a recording one. Any thread may call.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::debugmon {

inline constexpr uint32_t kMaxBackTrace = 32;

class Monitor {
public:
    virtual ~Monitor() = default;
    // Writes one text unchanged to the debugger output.
    virtual void OutputString(const char* text) = 0;
    virtual bool IsDebuggerPresent() = 0;
    // A breakpoint: returns when the debugger resumes (or at once without one).
    virtual void Break() = 0;
    // Stops the program for good after a fatal report, when no debugger can
    // take over. A test monitor records the request and returns.
    virtual void Halt() = 0;
    // Fills `addresses` with up to `count` return addresses of the calling
    // thread, its own caller first (call it on Get() itself: a wrapper
    // would be a frame of its own), and zeroes the rest of the `count`
    // entries. `count` is cut to kMaxBackTrace. False (all zero) when no
    // frame can be taken or `addresses` is null. The default is the real
    // walk, so a double overrides it only to give fixed frames.
    virtual bool BackTrace(uintptr_t* addresses, uint32_t count);
    // The program's own symbol holding `address`: its linker name (still
    // decorated, valid while the program runs) and its start in `*start`
    // (when `start` is not null). Only exported symbols are known; null for
    // any other address. The default reads the dynamic symbol table.
    virtual const char* SymbolAt(uintptr_t address, uintptr_t* start);
};

// The installed monitor (the real one until another is installed).
Monitor& Get();
// Installs a monitor (null restores the real one); returns the previous one.
Monitor* Install(Monitor* monitor);

inline void OutputString(const char* text) { Get().OutputString(text); }
inline bool IsDebuggerPresent() { return Get().IsDebuggerPresent(); }
inline void Break() { Get().Break(); }
inline void Halt() { Get().Halt(); }
inline const char* SymbolAt(uintptr_t address, uintptr_t* start) { return Get().SymbolAt(address, start); }

inline constexpr uint32_t kMaxUndecoratedChars = 1023;

// The plain function name of a linker name: demangled when it is a mangled
// name (kept as given otherwise), cut at the first '(' (no argument list)
// and at `maxChars` characters (at most kMaxUndecoratedChars). The answer is
// a terminated text in a block from `alloc`, which the caller frees through
// its own allocator. Null when `decorated` or `alloc` is null or `alloc`
// refuses. The demangler's own scratch memory is the C library's.
char* UndecorateSymbolName(const char* decorated, uint32_t maxChars, void* (*alloc)(size_t size));

// Outside bytes (a file's text, a launch word) as a report may show them on
// the terminal: printable ASCII as it is and every other byte as \xNN, so
// that no escape sequence or control byte reaches the terminal raw and the
// report stays on its line. Past `most` input bytes the text is cut and
// ends in "...".
std::string PrintableBytes(const char* bytes, size_t size, size_t most);
// The same for a terminated text, read no further than it needs to decide
// the cut. A null text shows as nothing, as a missing name does.
std::string PrintableBytes(const char* text, size_t most);

// Parses the TracerPid line of a /proc/<pid>/status text: true when a tracer is set.
bool TracerPidAttached(const char* statusText);

}  // namespace platform::debugmon
