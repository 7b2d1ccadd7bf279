// The sample data's sound, heard in the sound device's output while the
// program runs its front end: the front end's music once its streams have
// loaded, then the menu's "click" and "move" played by name through the
// UI's sound path, each heard within 100 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/game/cmn/asession.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/audiosys.h"
#include "common/hash.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "lumo_layer/lumoauxsound.h"
#include "platform/sound/softwaredevice.h"
#include "system/gameflowdatabase.h"
#include "tests/system/shellfixture.h"
#include "tools/flowwriter/flowwriter.h"
#include "tools/make_sample_data/sampledata.h"

namespace {

using platform::sound::CaptureStream;

class SampleAudioTest : public test::ShellTest {
protected:
    void SetUp() override {
        previous = platform::sound::Install(&device);
        ShellTest::SetUp();
    }
    void TearDown() override {
        ShellTest::TearDown();
        platform::sound::Install(previous);
    }

    // The loudest sample the device puts out over the next `ms` of running.
    int Loudest(int ms) {
        device.Capture().Clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            loops->manager.Run();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<int16_t> mix(4800 * 6);
        int loudest = 0;
        for (size_t n; (n = device.Capture().Read(CaptureStream::kMix, mix.data(), 4800)) != 0;)
            for (size_t i = 0; i < n * 6; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(mix[i])));
        return loudest;
    }
    // Whether some 100 ms window within the next `ms` is loud.
    bool HeardWithin(int ms) {
        for (int waited = 0; waited < ms; waited += 100)
            if (Loudest(100) > 1000) return true;
        return false;
    }
    static bool Plays(const Guid& project) {
        const char* type = nullptr;
        auto* found = static_cast<MusicProject*>(CResourceManager::Find(&project, &type, nullptr, nullptr));
        AMusicManager* music = AMusicManager::GetSingletonPtr();
        return found != nullptr && music != nullptr && music->FindStream(found->GetMapfile()) == 0;
    }

    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kThread, 48000 * 2}};
    platform::sound::Device* previous = nullptr;
};

TEST_F(SampleAudioTest, TheFrontEndsMusicAndTheMenuSoundsAreHeard) {
    Start();
    std::string error;
    const std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
    ASSERT_FALSE(files.empty()) << error;
    for (const sampledata::SampleFile& file : files)
        ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
    // A root menu of the title screen alone: the front end stays.
    FlowFileWriter flow;
    flow.SetRootMenu(flow.AddMenu("Main", {flow.AddEntry(eENTRY_TYPE_SCREEN, "Title")}));
    const std::vector<uint8_t> bytes = flow.Write();
    ASSERT_TRUE(drives.Write('D', "flow/flow.flo", std::string(bytes.begin(), bytes.end())));
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));

    ASSERT_TRUE(RunUntilLoaded([] { return Plays(sampledata::kFrontEndMusic); })) << Reports();
    // The stream buffers before it sounds: the first of its notes is heard
    // within a few windows.
    EXPECT_TRUE(HeardWithin(3000)) << "the front end's music";

    // The menu sounds alone: the music goes first.
    ASSERT_TRUE(Audio_DestroyMusicStreams());
    Loudest(300);  // what the device still held of the music
    EXPECT_LT(Loudest(100), 100) << "silence without the music";
    ASSERT_NE(ASessionManager::GetSingleton().FindAudioScriptById(CommonHash(sampledata::kMenuSoundNames[0])), nullptr);
    for (const char* id : {"click", "move.wav"}) {
        const uintptr_t handle = LUMOCallback_LoadSound(0, 0, id);
        ASSERT_NE(handle, 0u) << id;
        LUMOCallback_StartSound(handle, 0);
        EXPECT_GT(Loudest(100), 1000) << id << " is heard within 100 ms";
        LUMOCallback_FreeSound(handle);
        Loudest(300);
        EXPECT_LT(Loudest(200), 100) << id << " plays once";
    }
    EXPECT_EQ(ReportsWith({"Cannot find sound", "Prime Failed", "AMusicManager", "Could not"}), "");
    // The program's shutdown does not leave the loop it is in, nor unload
    // the front end's stream: its clock goes with its exit, its objects and
    // resources here.
    loops->frontend.Exit();
    SimManager::GetSingleton().DeleteAllEntities();
    CResourceManager::RemoveAll();
}

}  // namespace
