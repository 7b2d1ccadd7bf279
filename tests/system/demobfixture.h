#pragma once

// Map demoB played in-process from the command line on the manual clock: the
// sample data's files written into drive D, the level loaded, frames of a
// 60 Hz game, pad scripts parsed, and the reports that no run may give.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/rand.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "platform/input/padscript.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "system/levels.h"
#include "tests/system/shellfixture.h"
#include "tools/make_sample_data/sampledata.h"
#include "vandre/plugin/random/qprandom.h"
#include "vandre/src/qvvector.h"

namespace test {

class DemoBTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    }
    void TearDown() override {
        ShellTest::TearDown();
        platform::input::ResetPads();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    // One frame of a 60 Hz game on the manual clock.
    void Frame() {
        platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerSecond / 60);
        loops->manager.Run();
    }
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            Frame();
            std::this_thread::yield();
        }
        return done();
    }
    template <class T>
    static T* Find(const Guid& id) {
        return dynamic_cast<T*>(SimManager::GetSingleton().FindEntity(id, nullptr));
    }

    // Writes the sample data's files into drive D and loads demoB.
    void LoadDemoB(std::vector<sampledata::SampleFile>* written = nullptr) {
        // The sample data's fonts, which start-up loads for the debug
        // texts; the HUD's own font comes with the level's shared stream.
        std::vector<sampledata::SampleFile> fonts;
        std::string fontError;
        ASSERT_TRUE(sampledata::FontFiles(HALDEN_SAMPLE_FONTS_DIR, &fonts, &fontError)) << fontError;
        for (const sampledata::SampleFile& font : fonts)
            ASSERT_TRUE(drives.Write('D', font.path, std::string(font.bytes.begin(), font.bytes.end())));
        Start();
        // The physics assets are converted by the kit the program started.
        std::string error;
        const std::vector<sampledata::SampleFile> files = sampledata::SampleFiles(HALDEN_SAMPLE_FONT_SOURCES, &error);
        ASSERT_FALSE(files.empty()) << error;
        for (const sampledata::SampleFile& file : files)
            ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
        if (written != nullptr) *written = files;
        InitArguments("-stream maps\\demoB demoB.str");
        loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
        // The level streams in on its own thread, so the frames it takes
        // vary from run to run. The clock stands still meanwhile, so that
        // the level's first tick comes at the same game time, with nothing
        // moved, in every run.
        ASSERT_TRUE(ShellTest::RunUntilLoaded([] { return LevelLoaded(); }));
        // The level's machines draw random numbers: they start from the same
        // seeds whatever ran before in this process.
        ConsoleSRand(1);
        QpRandomSeed(1);
    }
    void ExpectNoFaultReports() {
        // A doubled link or a missing one is a fault of its owner, never of the data.
        EXPECT_EQ(ReportsWith({"missing model", "no world", "Unable to", "couldn't find handler", "UpLoad Failed",
                               "ERROR", "WARNING", "refused", "already linked"}),
                  "");
        for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
    }

    // The world position of the entity's frame (a bone) by its name.
    static QvV3d FramePosition(Entity* entity, const char* name) {
        FrameQuery query = 0;
        entity->QueryFrame(query, name);
        QvV3d at{};
        entity->GetFramePosition(at, query);
        return at;
    }
    // A pad script's lines from its text, parsed as the program parses the
    // file `path`.
    static std::vector<platform::input::PadScriptLine> PadScript(const char* path, const std::string& text) {
        std::vector<platform::input::PadScriptLine> lines;
        std::string why;
        EXPECT_TRUE(platform::input::ParsePadScriptText(path, text.data(), text.size(), &lines, &why)) << why;
        return lines;
    }

    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

}  // namespace test
