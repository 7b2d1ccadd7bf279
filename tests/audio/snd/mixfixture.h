#pragma once

// The started library with its lock held, for the mixer's tests: software
// voices started on PCM data, the mixer set up afresh with another
// configuration, a scripted source filter, and voice records for streamed
// voices.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/mix/mixi.h"
#include "audio/snd/mix/resample.h"
#include "tests/audio/snd/sndfixture.h"

namespace test {

// A source filter: frame k of its stream is start + k, and it answers the
// frames asked for; with `dry` set it writes nothing and answers `result`.
// It records the frames it was asked for.
struct ScriptSource {
    SNDFILTER header{};
    float start = 0.0f;
    bool dry = false;
    int32_t result = 0;
    int32_t produced = 0;
    std::vector<int32_t> requests;

    static int32_t Process(SNDFILTER* f, int32_t frames, float* /*work*/, float* out, int32_t /*selector*/) {
        ScriptSource* s = reinterpret_cast<ScriptSource*>(f);
        s->requests.push_back(frames);
        if (s->dry) return s->result;
        for (int32_t k = 0; k < frames; ++k) out[k] = s->start + static_cast<float>(s->produced + k);
        s->produced += frames;
        return frames;
    }
    ScriptSource() { header.process = Process; }
};
static_assert(offsetof(ScriptSource, header) == 0);

class MixTest : public SndTest {
protected:
    void SetUp() override {
        InitFlat();
        SNDSYS_entercritical();
    }

    static int32_t Hw() { return g_snd.snapshot.hwvoices; }

    // AbortOf for a caller inside the lock: an abort leaves the lock, so the
    // test takes it again.
    template <typename F>
    static std::string Refused(F f) {
        const std::string message = AbortOf(f);
        if (!message.empty()) SNDSYS_entercritical();
        return message;
    }

    // Starts a PCM voice on the mixer at unchanged pitch with dry gain 1.0
    // on `channel` (loopend > 0: looped).
    void StartPcm(int32_t voice, const int16_t* data, int32_t length, int32_t loopstart = 0, int32_t loopend = 0,
                  int32_t channel = 0) {
        MIX_playinit(voice, 8, 1, data, nullptr, nullptr, 1, length, loopstart, loopend, 0, 0, 0, 0);
        MIXI_setpitch(voice, SFILTER_UNITYSTEP);
        SNDMIX_setdrygain(voice, channel, 1.0f);
        MIX_play(voice);
    }

    // Makes mixer voice `voice` the only channel of a sound of its own,
    // played by a packet player (answered) whose played frames are counted
    // in `played` when its callbacks are dispatched.
    int32_t OwnSound(int32_t voice) {
        SNDVOICE& r = g_snd.voices[Hw() + voice];
        r.state = SNDVOICE_INUSE;
        r.primary = -1;
        r.handle = Hw() + voice;
        r.channelcount = 1;
        r.channelvoices[0] = static_cast<int16_t>(Hw() + voice);
        const int32_t bytes = SNDPKTPLAY_memrequired(16);
        playerMemory.emplace_back(static_cast<size_t>(bytes + 7) / 8);
        SNDSYS_leavecritical();
        const int32_t player = SNDPKTPLAY_create(
            nullptr, [](int32_t, int32_t frames, uintptr_t context) { *reinterpret_cast<int32_t*>(context) += frames; },
            reinterpret_cast<uintptr_t>(&played), playerMemory.back().data(), bytes);
        SNDSYS_entercritical();
        SNDPKTPLAYSTATE* p = SNDPKTPLAYI_state(player);
        p->voice = r.handle;
        p->format = SNDSTRMFORMAT{48000, 1, 8};
        return player;
    }
    // Submits one channel's packet to a player of OwnSound.
    static void Submit(int32_t player, const void* data, int32_t frames, bool continued = false) {
        SNDPACKET packet{};
        packet.numframes = static_cast<uint32_t>(frames) | (continued ? SNDPKTPLAY_FLAG : 0u);
        packet.psamples[0] = data;
        ASSERT_GE(SNDPKTPLAY_submit(player, &packet), 0);
    }
    // Frames reported played so far.
    int32_t Played() {
        SNDPKTPLAYI_dispatch();
        return played;
    }

    std::vector<std::vector<uint64_t>> playerMemory;
    int32_t played = 0;

    // Sets the mixer up again with another configuration.
    static void Reconfigure(uint8_t channels, uint8_t interleaved, MIXENDFUNC ended = nullptr, uint8_t voices = 4) {
        MIX_restore();
        const MIXINIT init{48000, ended, voices, channels, interleaved};
        MIX_init(&init);
    }

    // One slice into planar 16-bit channels.
    std::vector<std::vector<int16_t>> Slice(int32_t frames) {
        std::vector<std::vector<int16_t>> out(g_mix.config.channels, std::vector<int16_t>(frames, -7));
        int16_t* dest[MIX_MAXCHANNELS];
        for (int32_t c = 0; c < g_mix.config.channels; ++c) dest[c] = out[c].data();
        MIX_audioslice(dest, frames);
        return out;
    }
};

}  // namespace test
