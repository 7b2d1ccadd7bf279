#pragma once

// A started library with banks written by BankWriter: adds them outside the
// lock and plays them inside it.

#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "tests/audio/snd/sndfixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace test {

class SndBankTest : public SndTest {
protected:
    void SetUp() override { InitFlat(); }

    // Adds a bank (kept alive by the fixture); the handle, or the result.
    int32_t Add(const BankWriter& writer) {
        banks.push_back(writer.Build());
        int32_t handle = -1;
        const int32_t r = SNDbankadd(&handle, banks.back().data(), static_cast<uint32_t>(banks.back().size()));
        return r == SNDBANK_ADDED ? handle : r;
    }
    static SNDPLAYOPTS Options() {
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        return o;
    }
    int32_t Play(int32_t bank, int32_t patch, SNDPLAYOPTS o = Options()) {
        SNDSYS_entercritical();
        const int32_t r = SNDBANK_play(bank, patch, &o);
        SNDSYS_leavecritical();
        return r;
    }
    // Runs `f` inside the lock.
    template <typename F>
    auto Locked(F f) {
        SNDSYS_entercritical();
        auto r = f();
        SNDSYS_leavecritical();
        return r;
    }
    SNDVOICE& Voice(int32_t handle) { return g_snd.voices[handle & 0xFF]; }

    std::vector<std::vector<uint8_t>> banks;
};

}  // namespace test
