#include "platform/debugmon/debugmon.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

    void Halt() override {
        if (IsDebuggerPresent()) std::raise(SIGTRAP);
        std::abort();
    }
};

RealMonitor g_realMonitor;
Monitor* g_monitor = &g_realMonitor;

}  // namespace

Monitor& Get() { return *g_monitor; }

Monitor* Install(Monitor* monitor) {
    Monitor* previous = g_monitor;
    g_monitor = monitor ? monitor : &g_realMonitor;
    return previous;
}

bool TracerPidAttached(const char* statusText) {
    if (statusText == nullptr) return false;
    const char* line = std::strstr(statusText, "TracerPid:");
    if (line == nullptr) return false;
    line += std::strlen("TracerPid:");
    while (*line == ' ' || *line == '\t') ++line;
    return *line >= '1' && *line <= '9';
}

}  // namespace platform::debugmon
