#pragma once

// The debug monitor: where developer text goes, whether a debugger is
// attached, and the break request. The real monitor writes to stderr and
// breaks with SIGTRAP only under a debugger; tests install a recording one.

namespace platform::debugmon {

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
};

// The installed monitor (the real one until another is installed).
Monitor& Get();
// Installs a monitor (null restores the real one); returns the previous one.
Monitor* Install(Monitor* monitor);

inline void OutputString(const char* text) { Get().OutputString(text); }
inline bool IsDebuggerPresent() { return Get().IsDebuggerPresent(); }
inline void Break() { Get().Break(); }
inline void Halt() { Get().Halt(); }

// Parses the TracerPid line of a /proc/<pid>/status text: true when a tracer is set.
bool TracerPidAttached(const char* statusText);

}  // namespace platform::debugmon
