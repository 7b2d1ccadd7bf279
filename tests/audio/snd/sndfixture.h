#pragma once

// A started sound library on the recording sound device, the driver thread
// off (tests run its pass), the debug output recorded and an abort function
// that throws SndAborted with the full text. Every test begins and ends with
// the library reset to its state at program start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/support/recording.h"
#include "tests/support/recordingsounddevice.h"

namespace test {

struct SndAborted {
    std::string text;
};

inline void ThrowingAbort(const char* text) { throw SndAborted{text}; }

// The message part of an abort text (before " FILE ").
inline std::string AbortMessage(const SndAborted& aborted) {
    return aborted.text.substr(0, aborted.text.find(" FILE "));
}

// Runs `f` and answers the message it aborted with ("" when it returned).
template <typename F>
std::string AbortOf(F f) {
    try {
        f();
    } catch (const SndAborted& aborted) {
        return AbortMessage(aborted);
    }
    return "";
}

class SndTest : public ::testing::Test {
protected:
    static constexpr int32_t kHeapBytes = 409'600;

    SndTest() : heap(kHeapBytes + 16) {
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = ThrowingAbort;
    }
    ~SndTest() override {
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(true);
    }

    // The heap block, 16-byte aligned.
    uint8_t* Heap() {
        const uintptr_t p = reinterpret_cast<uintptr_t>(heap.data());
        return reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t{15});
    }

    // Initializes through the flat entry points.
    void InitFlat(int32_t bytes = kHeapBytes) { ASSERT_EQ(SNDSYS_init(Heap(), bytes, SND_VERSION), 0); }
    void InitObject(int32_t bytes = kHeapBytes) {
        ASSERT_EQ(Snd::Memory::SetHeap(0, Heap(), bytes), 0);
        ASSERT_EQ(Snd::System::Init(SND_VERSION), 0);
    }

    // Lines the debug output received, split at line ends.
    std::vector<std::string> OutputLines() const {
        std::vector<std::string> lines;
        std::string line;
        for (char c : monitor.output) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }
    bool Printed(const std::string& text) const { return monitor.output.find(text) != std::string::npos; }

    RecordingDebugMonitor monitor;
    RecordingSoundDevice device;
    std::vector<uint8_t> heap;
};

}  // namespace test
