// The front end's menu road on written data: the started program's UI
// layer loads a stream carrying the "base" movie, which ticks the layer, and
// the "start" movie, which reports its load; a root
// screen opens the "start" menu at "_level2", the layer activates, and pad
// presses read by the UI input handler move the selection, which the
// movie's "OnSelect" traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo_layer/lumomanager.h"
#include "system/uiinterfaces.h"
#include "lumo_layer/lumolistener.h"
#include "system/uiinterfaces.h"
#include "modules/ui/uiscreenmanager.h"
#include "platform/input/pads.h"
#include "tests/support/recording.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"
#include "tools/lumoc/lumoc.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "vandre/src/qvstream.h"

namespace {

// The start menu defines "OnSelect", which traces the entry, and
// "OnVideoDone", reports its load and stops.
const char kStartMovie[] = R"(movie 64 64
title start
frame
  action
    DefineFunction OnSelect index
      Push s:"select "
      Push s:"index"
      GetVariable
      StringAdd
      Trace
    EndFunction
    DefineFunction OnVideoDone
      Push s:"video closed"
      Trace
    EndFunction
    PushThis
    TargetPath
    Push i:1 s:"system"
    GetVariable
    Push s:"LoadComplete"
    CallMethod
    Pop
    Stop
  end
end
)";

std::vector<uint8_t> Movie(const std::string& source, const char* name) { return test::CompileMovie(source, name); }
test::AssetChunkFields Uix(const char* name, uint32_t n) { return test::UixAsset(name, n); }

class UIMenuRoadTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
        InputDeviceManager::GetSingleton().Update(0.0f);
        InputDeviceManager::GetSingleton().Update(0.0f);
        g_gameTime.unscaledDeltaSeconds = 0.033f;
    }
    void TearDown() override {
        if (root != nullptr) {
            if (root->GetState() == LumoScreen::STATE_VISIBLE) root->Close(LumoScreen::CLOSE_UNLOAD);
            for (int i = 0; i < 8 && (menu->GetState() != LumoScreen::STATE_HIDDEN || !menu->GetSequence().IsClear()); ++i)
                Frame({});
            CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
            menu->Release();
            root->Release();
        }
        g_gameTime.unscaledDeltaSeconds = 0.0f;
        platform::input::ResetPads();
        ShellTest::TearDown();
    }
    // One running frame with pad 0 held as given: the logic tick, in which
    // the devices and the controller manager read the pads and then the UI
    // module reads its input handler and updates the player.
    static void Frame(const platform::input::PadState& pad) {
        ASSERT_TRUE(platform::input::SetPadState(0, pad));
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    }
    static void Press(uint16_t button) {
        platform::input::PadState down;
        down.buttons = button;
        Frame(down);
        Frame({});
    }
    // The traced lines since the last call.
    std::string Traced() { return test::TakeTraced(&monitor.output); }

    test::RecordingDebugMonitor monitor;
    LumoScreen* root = nullptr;
    UIMenuScreen* menu = nullptr;
};

TEST_F(UIMenuRoadTest, PadPressesMoveTheStartMenusSelection) {
    ASSERT_NE(LumoModule::GetSingletonPtr(), nullptr) << "the game services start the layer";
    const std::vector<uint8_t> chunks =
        test::ChunkStreamBuilder()
            .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                   test::EmbeddedAssetPayload(Uix("base", 1),
                                              [] {
                                                  const std::vector<uint8_t> b = Movie(test::kBaseMovie, "base.lumo");
                                                  return std::string(b.begin(), b.end());
                                              }()))
            .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                   test::EmbeddedAssetPayload(Uix("start", 2), [] {
                       const std::vector<uint8_t> b = Movie(kStartMovie, "start.lumo");
                       return std::string(b.begin(), b.end());
                   }()))
            .Bytes();
    std::vector<uint8_t> bytes = chunks;
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    StreamHandler::ProcessStream(stream);
    QvStreamClose(stream, nullptr);

    root = new LumoScreen("frontend", 0, 0);
    root->AddRef();
    root->RegisterScriptMethods();
    menu = new UIMenuScreen("start");
    menu->AddRef();
    menu->RegisterScriptMethods();
    // The options a "start" script gives: one row of three, accept on A.
    menu->SetOptions(1, 3, new UIMenuScriptEvents("_level2"), UIMenuScreen::LookupButton("ACCEPT"), -1, 0);
    root->Open(nullptr, "root");
    root->OpenChild(menu, "_level2");
    EXPECT_TRUE(LumoModule::GetSingleton().IsActive()) << "a screen with a movie activates the layer";
    // The base movie's ticks load the menu's movie; its load report lets
    // the menu's sequence go on to shown.
    for (int i = 0; i < 12 && !menu->GetListener().IsEnabled(); ++i) Frame({});
    ASSERT_TRUE(menu->GetListener().IsEnabled()) << monitor.output << Reports();
    EXPECT_EQ(LumoGetFrameCount(2), 1);
    EXPECT_STREQ(menu->GetPath(), "_level2");
    EXPECT_EQ(Traced(), "select 0|") << "shown: the current entry";

    Press(platform::input::kButtonDpadRight);
    Press(platform::input::kButtonDpadRight);
    EXPECT_EQ(Traced(), "select 1|select 2|");
    Press(platform::input::kButtonDpadRight);
    EXPECT_EQ(Traced(), "select 0|") << "the row wraps";
    Press(platform::input::kButtonDpadLeft);
    EXPECT_EQ(menu->GetIndex(), 2);
    EXPECT_EQ(Traced(), "select 2|");

    // The script asks to hear of the next video's end: the video interface's
    // close reaches the movie once.
    auto* arm = static_cast<LumoNativeFunction*>(menu->GetMember("SetMovieCallback"));
    ASSERT_NE(arm, nullptr);
    gLumoActionInterpreter.stack.Push(LumoNewString("OnVideoDone"));
    arm->GetCallback()(menu, 1);
    gLumoActionInterpreter.stack.Pop();
    UIVideoInterface::GetSingleton().Close();
    UIVideoInterface::GetSingleton().Close();
    EXPECT_EQ(Traced(), "video closed|");
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
}

}  // namespace
