#pragma once

// The started sound library the sound targets run in: a fatal stop throws
// SndStopped with its text; a target accepts only the format stops it names
// and starts the library again after one.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndstrm.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/fuzz/fuzzsupport.h"

namespace fuzz {

struct SndStopped {
    std::string text;
};

inline void SndThrow(const char* text) { throw SndStopped{text}; }

// `beforeInit` runs between the reset and the start (a target that shares
// the registry's lock vectors it there).
inline void SndStart(void (*beforeInit)() = nullptr) {
    // Never destroyed: the device's mixing thread may still read the heap
    // while the process exits.
    static std::vector<uint8_t>& heap = *new std::vector<uint8_t>(1 << 20);
    // After a fatal stop the device is still open: close it for the new run.
    if (platform::sound::Get().Release() != platform::sound::Result::kOk && g_snd.state)
        Fail("the sound device did not close");
    SNDI_resetfortests();
    SNDDRV_setthreadenabled(false);
    g_snd.opts.abortfunc = SndThrow;
    if (beforeInit != nullptr) beforeInit();
    if (SNDSYS_init(heap.data(), static_cast<int32_t>(heap.size()), SND_VERSION) != 0)
        Fail("the sound library did not start");
}

// Plays a stream channel out as the hardware would: takes every waiting
// packet of every channel, reports the frames played and runs the callbacks
// (which release the chunks). Call inside the library's critical section.
inline void SndPlayOut(const SNDSTRMCHANNEL* c) {
    SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(c->player);
    if (p == nullptr || p->voice < 0) return;
    int32_t frames = 0;
    int32_t flag = 0;
    for (int32_t k = 0; k < p->format.channels; ++k)
        while (SNDPKTPLAYI_get(c->player, k, &frames, &flag) != nullptr) {
        }
    while (p->completed != p->submitted) SNDPKTPLAYI_get(c->player, 0, &frames, &flag);
    for (int32_t left = p->framesstarted; left > 0; left -= 65535)
        SNDPKTPLAYI_freeframes(c->player, p->refchannel, left < 65535 ? left : 65535);
    SNDPKTPLAYI_dispatch();
}

// Whether the stop's text begins with one of `stops`.
template <size_t N>
bool IsStop(const SndStopped& stopped, const char* const (&stops)[N]) {
    for (const char* stop : stops)
        if (stopped.text.rfind(stop, 0) == 0) return true;
    return false;
}

// Fails unless the stop is one of the target's format stops (text prefixes),
// then starts the library again.
template <size_t N>
void SndExpectFormatStop(const SndStopped& stopped, const char* const (&stops)[N],
                         void (*beforeInit)() = nullptr) {
    if (!IsStop(stopped, stops)) Fail(stopped.text.c_str());
    SndStart(beforeInit);
}

}  // namespace fuzz

// The start of a target that runs in the started sound library.
#define HALDEN_FUZZ_SND_START()                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        fuzz::InstallQuietHandlers();                    \
        fuzz::SndStart();                                \
        return 0;                                        \
    }
