// A screen with a movie opened over the whole player and the UI back end:
// the movie, compiled by lumoc and served by the animation manager, reports
// its load through the "system" object and ticks the UI layer itself; the
// screen's sequence reaches shown, a posted pair reaches it, and closing
// with flags 2 unloads the movie.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumosystem.h"
#include "lumo_layer/uixloader.h"
#include "tests/lumo_layer/lumoscreenfixture.h"
#include "tools/lumoc/lumoc.h"

namespace {

// Frame 1 calls system.LoadComplete(<path>) and system.Tick(), then stops.
std::string ScreenMovie(const std::string& title, const std::string& pathSource) {
    return "movie 64 64\ntitle " + title + R"(
shape box
  record 255 255 255 255
  rect 0 0 8 8
end
frame
  place 1 box
  action
)" + pathSource + R"(
    Push i:1 s:"system"
    GetVariable
    Push s:"LoadComplete"
    CallMethod
    Pop
    Push i:0 s:"system"
    GetVariable
    Push s:"Tick"
    CallMethod
    Pop
    Stop
  end
end
)";
}

class ScreenEndToEndTest : public test::LumoScreenTest {
protected:
    ScreenEndToEndTest() { hostMovies = false; }
    void SetUp() override {
        LumoScreenTest::SetUp();
        if (HasFatalFailure()) return;
        animations = Lumo::AnimationManager::GetSingletonPtr();
        system = new LumoSystem();
        ASSERT_TRUE(LumoRegisterExtObject(system));
    }
    void BeforeStop() override {
        LumoScreenTest::BeforeStop();
        // Entries the player still holds go with its shutdown.
        for (Lumo::AnimationInfo* entry : entries) animations->UnloadEntry(entry);
    }
    void Container(const std::string& source) {
        std::string error;
        containers.emplace_back();
        ASSERT_TRUE(lumoc::Compile(source, "screen.lumo", &containers.back(), &error)) << error;
        Lumo::AnimationInfo* entry = animations->ReserveEntry();
        ASSERT_NE(entry, nullptr);
        entries.push_back(entry);
        Lumo::UixLoader loader(containers.back().data(), static_cast<int32_t>(containers.back().size()), "screen");
        ASSERT_TRUE(loader.Load(entry)) << loader.GetError();
    }

    Lumo::AnimationManager* animations = nullptr;
    LumoSystem* system = nullptr;
    std::vector<std::vector<uint8_t>> containers;
    std::vector<Lumo::AnimationInfo*> entries;
};

TEST_F(ScreenEndToEndTest, AMovieReportsItsLoadTicksTheLayerAndUnloadsOnClose) {
    // The clip's own path: "_level2" for the root of level 2.
    Container(ScreenMovie("options", "    PushThis\n    TargetPath"));
    Container("movie 64 64\ntitle base\nframe\n  action\n    Stop\n  end\nend\n");
    LumoLoadMovie("base", "_level0");
    LumoUpdate(0);

    test::LogScreen* screen = Make("options", "options");
    screen->EnableButton(6, true);
    screen->EnableController(1, true);
    screen->callScript = true;
    screen->Open(nullptr, "_level2");
    EXPECT_EQ(activations->calls, std::vector<std::string>{"Activate"});
    Tick();  // the layer's tick before the movie runs: load, then stall
    EXPECT_STREQ(screen->GetPath(), "_level2");
    EXPECT_TRUE(screen->GetSequence().IsStalled());
    EXPECT_EQ(Log(), "options.open options.queued ");

    // The movie's frame reports the load and ticks: the sequence reaches shown.
    for (int i = 0; i < 3 && !screen->GetListener().IsEnabled(); ++i) LumoUpdate(33);
    EXPECT_EQ(LumoGetFrameCount(2), 1);
    EXPECT_EQ(Log(), "options.shown ");
    EXPECT_TRUE(screen->GetSequence().IsClear());

    // A posted pair reaches the screen, which calls its movie's handler.
    LumoListenerRegistry::GetSingleton().PostInput(1, 6);
    Tick();
    EXPECT_EQ(Log(), "options.input:1/6 ");

    screen->Close(LumoScreen::CLOSE_UNLOAD);
    Tick();
    LumoUpdate(33);
    EXPECT_EQ(Log(), "options.close options.hidden ");
    EXPECT_EQ(LumoGetFrameCount(2), 0);
    EXPECT_STREQ(screen->GetPath(), "");
    EXPECT_EQ(activations->calls, (std::vector<std::string>{"Activate", "Deactivate"}));
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    EXPECT_TRUE(host->asserts.empty()) << host->AssertTexts()[0];
}

}  // namespace
