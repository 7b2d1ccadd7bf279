#pragma once

// The started sound library the sound targets run in: a fatal stop throws
// SndStopped with its text; a target accepts only the format stops it names
// and starts the library again after one.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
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

// The stops the stream header format names.
inline constexpr const char* kPatchHeaderStops[] = {
    "SNDSTRM_queue... - PATCH ID INCORRECT",
    "SNDSTRM_queue... - STREAM DATA NOT MEANT FOR THIS PLATFORM.",
    "SNDI_patchtohdr - OBSOLETE STREAM",
    "SNDI_patchtohdr - TOO MANY USER CHUNKS.",
    "SNDSTRM_queue - PATCH PLATFORM VERSION OF",
};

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

// The stops the sound bank format itself names: a wrong identifier or
// version. Addition refuses every other fault, so a bank the library adds
// ends nowhere else.
inline constexpr const char* kBankFormatStops[] = {
    "SNDbankadd - BANK DATA PASSED IN IS NOT A BANK.",
    "SNDbankadd - BANK VERSION",
};

}  // namespace fuzz

// The start of a target that runs in the started sound library.
#define HALDEN_FUZZ_SND_START()                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) { \
        fuzz::InstallQuietHandlers();                    \
        fuzz::SndStart();                                \
        return 0;                                        \
    }
