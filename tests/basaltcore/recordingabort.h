#pragma once

// Records what reaches the runtime's abort handler: the format it was called
// with and the formatted text. Installs itself on construction and puts the
// previous handler back on destruction.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "basaltcore/debug/abort.h"

namespace test {

struct RecordedAbort {
    std::string format;
    std::string text;
};

class RecordingAbortHandler {
public:
    RecordingAbortHandler()
        : m_previous(BASALT_setabortmessage(&Handle)), m_outer(s_current) {
        s_current = this;
    }
    ~RecordingAbortHandler() {
        BASALT_setabortmessage(m_previous);
        s_current = m_outer;
    }
    RecordingAbortHandler(const RecordingAbortHandler&) = delete;
    RecordingAbortHandler& operator=(const RecordingAbortHandler&) = delete;

    BASALT_ABORTHANDLER previous() const { return m_previous; }

    std::vector<RecordedAbort> aborts;

private:
    [[gnu::format(printf, 1, 2)]] static void Handle(const char* format, ...) {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (s_current != nullptr) s_current->aborts.push_back({format, text});
    }

    static inline RecordingAbortHandler* s_current = nullptr;
    BASALT_ABORTHANDLER m_previous;
    RecordingAbortHandler* m_outer;  // a recorder installed before this one
};

}  // namespace test
