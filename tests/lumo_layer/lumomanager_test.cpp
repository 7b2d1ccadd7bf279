/*
 * Tests the UI module from construction to destruction: what it builds, where its ticks go, what
 * activation sets up and takes down, and how it keeps handlers and passes on allocations. The base
 * SetUp() builds the module from config, so a fixture picks its flags in its constructor.
 * LumoModuleLifeTest then links a MessageLog to the module's messages if the message flag is set,
 * and LogicTick() drives the module without a running main loop.
 */
#include "lumo_layer/lumomanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/modules/videomanager/videomanager.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumolistener.h"
#include "lumo_layer/lumomsghandler.h"
#include "lumo_layer/lumosystem.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/configuration.h"

namespace {

// Records the module's messages by name.
struct MessageLog : CEventHandler {
    void HandleEvents(const CMsg& msg) override {
        if (msg.GetMsgId() == GetMsgId(iMsgLumoActivate)) calls.emplace_back("activate");
        if (msg.GetMsgId() == GetMsgId(iMsgLumoTick)) calls.emplace_back("tick");
        if (msg.GetMsgId() == GetMsgId(iMsgLumoDeactivate)) calls.emplace_back("deactivate");
    }
    std::vector<std::string> calls;
};

// Update, the on and off calls and the two calls for all buttons go into one string, so their
// order can be checked across calls. The single-button and stick calls leave no trace, so a test
// cannot notice them here.
struct RecordingInput : LumoInputInterface {
    void Update() override { calls += "update "; }
    void Enable() override { calls += "on "; }
    void Disable() override { calls += "off "; }
    void EnableAllButtons() override { calls += "all "; }
    void DisableAllButtons() override { calls += "none "; }
    void EnableButton(uint32_t) override {}
    void DisableButton(uint32_t) override {}
    void EnableAllSticks() override {}
    void DisableAllSticks() override {}
    void EnableStick(uint32_t) override {}
    void DisableStick(uint32_t) override {}
    std::string calls;
};

struct NullVideo : LumoVideoInterface {
    bool Start(const char*) override { return true; }
    void Close() override {}
};

class LumoModuleLifeTest : public test::LumoModuleTest {
protected:
    void SetUp() override {
        LumoModuleTest::SetUp();
        if (HasFatalFailure()) return;
        messages = std::make_unique<MessageLog>();
        // Without the flag the module registers neither the activate nor the deactivate message,
        // so there is nothing to link to.
        if (config.messages) {
            messages->LinkMsg(iMsgLumoActivate, nullptr);
            messages->LinkMsg(iMsgLumoTick, nullptr, 0x9000);
            messages->LinkMsg(iMsgLumoDeactivate, nullptr);
        }
    }
    // The log is unlinked and destroyed first, because the base TearDown() destroys the module and
    // then closes the message system. messages is null if SetUp() stopped early.
    void TearDown() override {
        if (messages && config.messages) {
            messages->UnLinkMsg(iMsgLumoActivate);
            messages->UnLinkMsg(iMsgLumoTick);
            messages->UnLinkMsg(iMsgLumoDeactivate);
        }
        messages.reset();
        LumoModuleTest::TearDown();
    }
    // Hands the running tick straight to the module, so it needs no link and no other handler
    // hears it.
    static void LogicTick() { CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick), &LumoModule::GetSingleton()); }

    std::unique_ptr<MessageLog> messages;
};

class LumoModuleMessagesTest : public LumoModuleLifeTest {
protected:
    // Set here and not in SetUp(), since the base SetUp() already builds the module from config.
    LumoModuleMessagesTest() { config = {1, 512.0f, 448.0f, 0, 0, 1, 0, 1, 1}; }
};

TEST_F(LumoModuleMessagesTest, ConstructionBuildsTheLayerAndFillsTheTable) {
    EXPECT_NE(LumoAuxMemory::GetSingletonPtr(), nullptr);
    EXPECT_NE(Lumo::AnimationManager::GetSingletonPtr(), nullptr);
    EXPECT_NE(LumoDebugCallbacks::GetSingletonPtr(), nullptr);
    EXPECT_NE(LumoListenerRegistry::GetSingletonPtr(), nullptr);
    // These three are built by the first Activate(true), not by the constructor.
    EXPECT_EQ(LumoExternCallbacks::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoTestCallbackObject::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoMsgHandler::GetSingletonPtr(), nullptr);
    EXPECT_NE(LumoSystem::GetSingletonPtr(), nullptr);
    EXPECT_NE(LumoTextObject::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(LumoIsCoreInitialized());
    EXPECT_EQ(LumoRender::GetStageWidth(), 512.0f);
    EXPECT_EQ(LumoRender::GetStageHeight(), 448.0f);
    // The render width comes from the depth raster of the main loop camera, 640 by default in
    // LumoModuleEvents, and not from the 512 wide stage.
    EXPECT_EQ(LumoRender::GetSingleton().GetRenderWidth(), 640);
    LumoCommand& commands = LumoCommand::GetSingleton();
    EXPECT_GE(commands.FindCommand("StartSoundStream", 3), 0);
    EXPECT_GE(commands.FindCommand("SetCurrentLanguage", 1), 0);
    EXPECT_GE(commands.FindCommand("VideoPlay", 2), 0);
    // Every entry the player requires is the game's.
    for (const LumoFuncSlot& slot : gLumoFuncSlots) {
        void* entry = nullptr;
        // The slots hold function pointers of different types, so each is copied as raw bytes from
        // its offset and only tested for null. Slots that are not required may be empty.
        std::memcpy(&entry, reinterpret_cast<const char*>(&gLumoFuncs) + slot.offset, sizeof(entry));
        EXPECT_TRUE(!slot.required || entry != nullptr) << slot.expression;
    }
    EXPECT_TRUE(iMsgLumoActivate.IsRegistered());
    EXPECT_TRUE(iMsgLumoDeactivate.IsRegistered());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoModuleMessagesTest, TicksGoToTheSequencesWhileInactiveAndToThePlayerWhileActive) {
    RecordingInput input;
    module->SetInputHandler(&input);
    EXPECT_EQ(input.calls, "all on ");
    input.calls.clear();
    LogicTick();
    EXPECT_EQ(input.calls, "update ");
    EXPECT_EQ(messages->calls, std::vector<std::string>{"tick"});

    // The "base" entry stands loaded: activation is safe.
    Lumo::AnimationInfo* base = Lumo::AnimationManager::GetSingleton().ReserveEntry();
    std::strcpy(base->m_Name, "base");
    base->SetState(Lumo::AnimationInfo::LOADED);
    EXPECT_TRUE(LumoModule::IsSafeToActivate());
    EXPECT_TRUE(LumoModule::IsAnimationLoaded("base"));
    EXPECT_FALSE(LumoModule::IsAnimationLoaded("bas"));
    messages->calls.clear();
    module->Activate(false);
    module->Activate(false);  // already active: nothing
    EXPECT_TRUE(module->IsActive());
    // While active the module sends no iMsgLumoTick, so the log holds the activation alone. The
    // input is still updated, which gives the second "update" in the string checked at the end.
    LogicTick();
    EXPECT_EQ(messages->calls, std::vector<std::string>{"activate"});
    module->Deactivate();
    module->Deactivate();  // already inactive: nothing
    EXPECT_FALSE(module->IsActive());
    EXPECT_EQ(messages->calls, (std::vector<std::string>{"activate", "deactivate"}));
    Lumo::AnimationManager::GetSingleton().UnloadEntry(base);

    // Input queued for the listeners is delivered on the UI tick.
    LumoListenerRegistry::GetSingleton().PostInput(0, 6);
    // The module is inactive and nobody listens, yet the tick still empties the queue.
    CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
    EXPECT_EQ(LumoListenerRegistry::GetSingleton().GetNumInputs(), 0u);
    // Clearing mirrors setting: SetInputHandler() called EnableAllButtons() and then Enable(), and
    // this calls DisableAllButtons() and then Disable().
    module->ClearInputHandler();
    EXPECT_EQ(input.calls, "update update none off ");
    EXPECT_EQ(module->GetInputHandler(), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoModuleMessagesTest, ActivationWithoutBaseIsReportedAndLoadsItAllTheSame) {
    // The failed check only reports; the module becomes active anyway.
    module->Activate(false);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"IsSafeToActivate()"}));
    EXPECT_TRUE(module->IsActive());
    module->Deactivate();
}

TEST_F(LumoModuleMessagesTest, TestActivationBuildsItsObjectsOnceAndAttachesTheTestObject) {
    // No "base" entry stands here, yet no report is expected: unlike Activate(false), a test
    // activation goes through without one.
    module->Activate(true);
    LumoTestCallbackObject* object = LumoTestCallbackObject::GetSingletonPtr();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(LumoMsgHandler::GetSingletonPtr(), nullptr);
    ASSERT_NE(module->GetExternData(), nullptr);
    EXPECT_EQ(module->GetCallbackObject(), object);
    EXPECT_EQ(LumoMsgHandler::GetSingleton().GetTarget(), object);
    EXPECT_EQ(LumoExternCallbacks::GetSingleton().GetExternData(), &object->GetExternData());
    LumoExternData* data = module->GetExternData();

    // Deactivation detaches it; a second test activation reuses every object.
    module->Deactivate();
    EXPECT_EQ(module->GetCallbackObject(), nullptr);
    EXPECT_EQ(LumoMsgHandler::GetSingleton().GetTarget(), nullptr);
    EXPECT_EQ(LumoExternCallbacks::GetSingleton().GetExternData(), nullptr);
    module->Activate(true);
    EXPECT_EQ(LumoTestCallbackObject::GetSingletonPtr(), object);
    EXPECT_EQ(module->GetExternData(), data);
    EXPECT_EQ(module->GetCallbackObject(), object);
    EXPECT_TRUE(asserts.reports.empty());
}

// The renderer sizes itself by the camera of each full-screen render, so
// the size it last read tells whether the screens were drawn.
TEST_F(LumoModuleMessagesTest, TheScreensAreNotDrawnWhileAFullMotionVideoPlays) {
    // The fixture registers the logic messages only, so the render messages are registered here,
    // and unregistered once the video manager is shut down and the module inactive.
    RegisterRenderMessages();
    QvCamera* small = QvCameraCreate();
    QvRaster* depth = QvRasterCreate(320, 240, 0, qvRASTERTYPEZBUFFER);
    // The 320 by 240 raster tells this camera from the 640 by 480 one of the main loop: a width of
    // 320 means the screens were drawn, 640 that they were skipped.
    QvCameraSetZRaster(small, depth);
    module->Activate(true);
    VideoManager::Init(&allocator);

    // A movie plays while the video manager draws on the render message.
    VideoManager::mDispatcher->LinkMsg(iMsgDoRender, "QvCamera*", VideoManager::kMessagePriority);
    ASSERT_TRUE(VideoManager::IsPlaying());
    CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderFullScreen, small));
    EXPECT_EQ(LumoRender::GetSingleton().GetRenderWidth(), 640);
    // Closed, the screens show again.
    VideoManager::mDispatcher->UnLinkMsg(iMsgDoRender);
    EXPECT_FALSE(VideoManager::IsPlaying());
    CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderFullScreen, small));
    EXPECT_EQ(LumoRender::GetSingleton().GetRenderWidth(), 320);

    VideoManager::Shutdown();
    module->Deactivate();
    // The raster is taken off the camera before either is destroyed, so the camera does not refer
    // to a freed raster.
    QvCameraSetZRaster(small, nullptr);
    QvCameraDestroy(small);
    QvRasterDestroy(depth);
    UnRegisterRenderMessages();
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoModuleMessagesTest, HandlerSettersCheckTheirSlot) {
    NullVideo first, second;
    // A null handler is reported and refused, whereas a second handler is reported and still
    // replaces the first.
    module->SetVideoHandler(nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"handler"}));
    EXPECT_EQ(module->GetVideoHandler(), nullptr);
    module->SetVideoHandler(&first);
    module->SetVideoHandler(nullptr);  // refused: the slot keeps the first
    EXPECT_EQ(module->GetVideoHandler(), &first);
    // Drops the reports of both null calls, so the next comparison sees the occupied slot's report
    // alone.
    asserts.reports.clear();
    module->SetVideoHandler(&second);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pVideoHandler == 0"}));
    EXPECT_EQ(module->GetVideoHandler(), &second);
    module->ClearHandler(LumoModule::VIDEO);
    EXPECT_EQ(module->GetVideoHandler(), nullptr);
    module->ClearInputHandler();  // none set: nothing
}

TEST_F(LumoModuleMessagesTest, AllocAndFreeGoThroughTheUiAllocator) {
    void* block = LumoModule::Alloc(24);
    ASSERT_NE(block, nullptr);
    // SetUp() cleared the records once the player had started, so the first record is this
    // request, with its size unchanged and ALLOC_PARAM_NONE as the whole parameter chain.
    ASSERT_EQ(allocator.sizes, std::vector<uint32_t>{24});
    EXPECT_EQ(allocator.chains[0], (std::vector<std::pair<uint32_t, uintptr_t>>{{Zu::Allocator::ALLOC_PARAM_NONE, 0}}));
    LumoModule::Free(block);
    // Free() is given only the pointer, and the allocator is told a size of 0.
    EXPECT_EQ(allocator.freeSizes, std::vector<uint32_t>{0});
    EXPECT_EQ(allocator.live, started);
}

// No flags: no messages, no registry, no script objects; the UI tick
// reaching the module does nothing.
TEST_F(LumoModuleLifeTest, WithoutTheMessageFlagThereIsNoRegistryNorActivationMessages) {
    EXPECT_EQ(LumoListenerRegistry::GetSingletonPtr(), nullptr);
    EXPECT_FALSE(iMsgLumoActivate.IsRegistered());
    EXPECT_FALSE(iMsgLumoDeactivate.IsRegistered());
    EXPECT_EQ(LumoSystem::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoTextObject::GetSingletonPtr(), nullptr);
    LogicTick();
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgLumoTick), module.get());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoModuleLifeTest, DestructionTakesTheWholeLayerDown) {
    // Destroyed here and not in TearDown(), whose own reset() then finds an empty pointer and does
    // nothing.
    module.reset();
    EXPECT_FALSE(LumoIsCoreInitialized());
    EXPECT_EQ(LumoAuxMemory::GetSingletonPtr(), nullptr);
    EXPECT_EQ(Lumo::AnimationManager::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoCommand::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoRender::GetSingletonPtr(), nullptr);
    EXPECT_EQ(LumoDebugCallbacks::GetSingletonPtr(), nullptr);
    // Compared with empty and not with started: started is what the running player held, and that
    // has to be given back as well.
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
