#pragma once

// The audio system started with one session loaded from SessionWriter data
// and test emitters over it: an emitter instance with its bank record, the
// generator update built from an attenuation and request flags, and a frame
// of the track cycle and the voice update. The shared random counter starts
// at 0 and the recorded track events are cleared for every test.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "audio/game/cmn/sequence.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/sys/emitter.h"
#include "modules/vehicleai/roadnetwork.h"
#include "tests/audio/game/audiofixture.h"
#include "tools/audiowriter/sessionwriter.h"

namespace test {

inline constexpr uint32_t kInstrumentKey = 900;

// An instrument of `tones` tones; tone t plays patch t.
inline SessionWriter::Bank ToneBank(size_t tones, bool looping = false) {
    SessionWriter::Instrument inst;
    inst.key = kInstrumentKey;
    inst.tones.resize(tones);
    for (size_t t = 0; t < tones; ++t) {
        inst.tones[t].patch = static_cast<int32_t>(t);
        inst.tones[t].sampleFlags = looping ? 1 : 0;
    }
    SessionWriter::Bank bank;
    bank.instruments.push_back(inst);
    return bank;
}

inline SessionWriter::Emitter Track(uint32_t soundId, std::vector<SessionWriter::Command> commands,
                                    uint8_t voicePoly = 4, uint32_t trackFlags = 0) {
    SessionWriter::Emitter e;
    e.soundId = soundId;
    e.instrumentKey = kInstrumentKey;
    e.voicePoly = voicePoly;
    e.trackFlags = trackFlags;
    e.polyMax = 8;
    e.commands = std::move(commands);
    return e;
}

class TrackTest : public AudioTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        Emitter_ClearTrackEvents();
        g_randomFloatCounter = 0;
    }
    // The performances point at the emitters: they go first.
    ~TrackTest() override {
        if (ASystem::GetSingletonPtr() != nullptr) Audio_SystemShutdown();
        g_randomFloatCounter = 0;
    }

    ASession* Load(const SessionWriter& writer) {
        const std::vector<uint8_t> data = writer.Build();
        const std::vector<uint8_t> asset = SessionWriter::AssetHeader(static_cast<uint32_t>(data.size()), 1024);
        ASession* s = Sessions().AllocSession(asset.data());
        if (s == nullptr) return nullptr;
        std::memcpy(s->pSessionHeader, data.data(), data.size());
        return Sessions().ProcessHeader(s) ? s : nullptr;
    }

    struct TestEmitter {
        SoundBank bank;
        EmitterInstance inst;
    };
    // An emitter of the loaded sound `soundId`, not yet playing.
    EmitterInstance* Emitter(uint32_t soundId, ASession* session) {
        const EmitterTemplate* t = Sessions().FindAudioScriptById(soundId);
        if (t == nullptr) return nullptr;
        TestEmitter& e = emitters.emplace_back();
        e.bank.pSession = session;
        e.inst = EmitterInstance{.pres = t, .bank = &e.bank, .dopplerFactor = 1.0f};
        return &e.inst;
    }
    static const ASessionTrack* TrackOf(const EmitterInstance* e) { return &e->pres->track; }

    // The generator update of the emitter's track.
    static bool Update(EmitterInstance* e, float attn, uint16_t flags = 0, uint8_t startValue = 255) {
        const EmitterTrackParams u{e, TrackOf(e), attn, 0, flags, startValue};
        return Sequence_UpdatePerf(e->track, &u);
    }
    // Allocated and started at once, as a continuous track's first update does.
    static TrackPerformance* Play(EmitterInstance* e, float attn = 1.0f) {
        Update(e, attn);
        return e->track;
    }
    static void Frame(float dt = 0.03f) {
        Track_Cycle(dt);
        Voice_Update();
    }
    static uint32_t Voices(const TrackPerformance* p) { return p->flags.voicePoly; }
    static uint32_t FreeVoices() {
        uint32_t used, free, steals;
        Voice_GetStats(&used, &free, &steals);
        return free;
    }
    bool Asserted(const std::string& text) const {
        for (const RecordedAssert& a : asserts.reports)
            if (a.message.find(text) != std::string::npos) return true;
        return false;
    }
    static uint32_t Events(uint32_t reason) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < Emitter_TrackEventCount(); ++i)
            if (Emitter_TrackEventAt(i)->reason == reason) ++n;
        return n;
    }

    std::deque<TestEmitter> emitters;
};

}  // namespace test
