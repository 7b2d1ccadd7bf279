#pragma once

// A started sound library sharing the interface registry's lock, with one
// definition file subscribed (classes "Jetpack" and "Flame", function "Boom",
// global "Speed"), and module banks from ModuleBankWriter added in place.
// Every block the registry gave must be back at the end.

#include <cstring>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndvelm.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/kori/korifixture.h"
#include "tools/audiowriter/modulebankwriter.h"

namespace test {

inline const ModuleBankWriter::Interface kJetpack{"Jetpack", 7, 0};
inline const ModuleBankWriter::Interface kFlame{"Flame", 10, 0};
inline const ModuleBankWriter::Interface kBoom{"Boom", 8, 0};
inline const ModuleBankWriter::Interface kSpeed{"Speed", 9, 0};

inline void* KeepInPlace(void* file, uint32_t, uint32_t) { return file; }

class SndVelmTest : public SndTest {
protected:
    void SetUp() override {
        StartKori(&core);
        if (HasFatalFailure()) return;
        ASSERT_EQ(Snd::System::VectorToKoriMutex(), 0);
        InitFlat();
        definition = Aligned(
            KoriDefWriter().Function("Boom", 8).Class("Jetpack", 7).Class("Flame", 10).Global("Speed", 9, 5).Build());
        ASSERT_EQ(Kori::System::Subscribe(definition.data(), definition.size() * 4 - 4), 0);
        jetpack.Set(&jetpack, {"Jetpack", 0, 7});
        flame.Set(&flame, {"Flame", 0, 10});
        boom.Set(&boom, {"Boom", 0, 8});
        speed.Set(&speed, {"Speed", 0, 9});
    }
    void TearDown() override {
        const bool aborted = g_snd.aborted;
        if (g_snd.state && !aborted) SNDSYS_restore();
        SNDI_resetfortests();
        StopKori();
        if (!aborted) {
            EXPECT_TRUE(core.live.empty());
        }
    }

    // Adds a bank kept alive (4-byte aligned) by the fixture: the result.
    int32_t Add(const ModuleBankWriter& writer, SNDVELMMALLOCCB callback = KeepInPlace) {
        files.push_back(Aligned(writer.Build()));
        return SNDVELM_addmodulebank(files.back().data(), static_cast<uint32_t>(writer.Build().size()), nullptr, 0,
                                     callback);
    }
    uint8_t* LastFile() { return reinterpret_cast<uint8_t*>(files.back().data()); }

    // Runs the update client `n` times inside the lock.
    void Update(int n = 1) {
        SNDSYS_entercritical();
        for (int i = 0; i < n; ++i) SNDVELMI_update(0);
        SNDSYS_leavecritical();
    }
    int InstanceCount() const {
        int n = 0;
        for (SNDVELMINSTANCE* i = SNDVELMI_firstinstance(); i != nullptr; i = i->next) ++n;
        return n;
    }
    static int32_t Word(const SNDVELMINSTANCE* instance, uint32_t offset) {
        int32_t value;
        std::memcpy(&value, instance->data + offset, 4);
        return value;
    }
    static void SetWord(SNDVELMINSTANCE* instance, uint32_t offset, int32_t value) {
        std::memcpy(instance->data + offset, &value, 4);
    }

    RecordingCore core;
    std::vector<uint32_t> definition;
    std::vector<std::vector<uint32_t>> files;
    Kori::ClassHandle jetpack, flame;
    Kori::FunctionHandle boom;
    Kori::GlobalVariableHandle speed;
};

}  // namespace test
