// The game services: the construction and teardown orders, the fonts, the
// owner's assertions and every accessor after shutdown.
#include "system/gameservices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/game/sys/asystem.h"
#include "framework/core/audio/audiosystem.h"
#include "common/hash.h"
#include "compression/kompakcompressor.h"
#include "effects/effect_tracer/effect_tracer.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/persistence/persistableregistry.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/modules/controllermanager/controllereditor.h"
#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "framework/modules/occlusion/occludermgr.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/modules/videomanager/videomanager.h"
#include "framework/toolkits/animation/cctdatamanager.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"
#include "framework/toolkits/debugtools/debugtool.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"
#include "framework/toolkits/debugtools/snapshot.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/impactsurface/impactsurfacematrix.h"
#include "locale/localemanager.h"
#include "lumo_layer/lumomanager.h"
#include "modules/controllervibration/shockmanager.h"
#include "modules/controllervibration/shockprofilemanager.h"
#include "modules/hud/hudresourcemanager.h"
#include "modules/npc/disturbance.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/vehicleai/roadnetwork.h"
#include "pyra/vfxservices.h"
#include "rt_cct/cctallocator.h"
#include "modules/sequa/sequainterfaceproject.h"
#include "sequa/sequa.h"
#include "statemachine/statemachinemanager.h"
#include "system/gameflowdatabase.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "system/gameflowmanager.h"
#include "system/multiplayergame.h"
#include "tests/system/shellfixture.h"
#include "tests/support/configuration.h"

namespace {

// Steps in the order the services report them. The observer is a plain function pointer that
// carries no context, so the list has to be global, and each test shares it with the ones before.
std::vector<std::string> g_steps;
void RecordStep(const char* pStep) { g_steps.push_back(pStep); }

class GameServicesTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Clearing after the base SetUp leaves out any steps that were recorded during it or by an
        // earlier test.
        g_steps.clear();
        SetServiceStepObserver(RecordStep);
    }
    void TearDown() override {
        // The base class goes first, so the observer is still installed while it takes things
        // down; only then is it removed.
        ShellTest::TearDown();
        SetServiceStepObserver(nullptr);
    }
    // The steps from `first` up to and including `last`.
    static std::vector<std::string> Steps(const std::string& first, const std::string& last) {
        // The search for the last step starts at the first one, so an earlier step of the same
        // name is not mistaken for it. If the first step is missing the result is empty; if the
        // last is missing the result runs to the end of the list. Either way the comparison with
        // the expected list fails and prints what was recorded. For steps x, a, b, c, y the call
        // Steps("a", "c") gives a, b, c.
        auto begin = std::find(g_steps.begin(), g_steps.end(), first);
        auto end = std::find(begin, g_steps.end(), last);
        return std::vector<std::string>(begin, end == g_steps.end() ? end : end + 1);
    }
};

// The full order of start-up, arguments included, so a changed capacity fails the test just as a
// changed order does. Some places depend on others: the fonts are loaded after FontManager exists,
// and the compressor is added right after it is made. Entries marked "dev:" belong to the
// development tools. The first and last entries also serve as the limits passed to Steps, so a
// step added at either end must be added here to be checked at all.
const std::vector<std::string> kConstruction = test::BuildSteps({
    "PersistableRegistry(allocator)", "InputDeviceManager(1)", "ControllerManager(allocator)",
    "ControllerDataManager(allocator)", "dev:ControllerEditor()", "KompakCompressor()", "compressor added",
    "memory policies", "texture find callback", "CCT::SetAllocator(allocator)", "CCTDataManager(allocator, 64)",
    "sentient messages", "player variable table", "visual effects", "tracer effect", "MeshResourceHandler()",
    "Audio::System(allocator, configuration)", "AudioDataManager(allocator)", "SimManager(1024, 1024, allocator)",
    "ShockManager(allocator)", "ShockProfileManager(allocator)", "FontManager(allocator)",
    "DebugMenuManager(allocator)", "dev:DebugKeyBuffer(8)", "dev:DebugToolDispatcher(allocator, 32)", "dev:TimingSystem()",
    "fonts", "LocaleManager(allocator)", "LumoModule(allocator, config)", "UI interfaces", "UI screens",
    "ObjectiveManager()", "GameFlowDatabase()", "GameFlowManager()", "debug menu", "audio and effects debug menus",
    "OccluderMgr(allocator)", "MetaModelMgr(allocator)", "milestone state class", "cinematic project",
    "Sequa(allocator)", "ScreenFadeManager()", "RoadNetwork(allocator)", "DisturbanceManager()",
    "ImpactSurfaceMatrix(allocator)", "HUDResourceManager(allocator)", "MultiplayerGame()", "dev:screenshot module",
    "VideoManager(allocator)", "StateMachineManager(512, 512, allocator)"});

// Mostly the construction order backwards, but not strictly, so it is written out rather than
// derived. VideoManager is built next to last yet goes only after MeshResourceHandler,
// ControllerEditor outlives the two controller managers although it was built after them, and
// MultiplayerGame goes last of all. Some construction steps have no entry of their own here, such
// as the fonts and the memory policies.
const std::vector<std::string> kTeardown = test::BuildSteps({
    "~StateMachineManager", "dev:~screenshot module", "~HUDResourceManager", "~ImpactSurfaceMatrix",
    "~DisturbanceManager", "~RoadNetwork", "~ScreenFadeManager", "~Sequa", "~MetaModelMgr", "~OccluderMgr",
    "~GameFlowManager", "~GameFlowDatabase", "~ObjectiveManager", "~UI screens", "~UI interfaces",
    "~LumoModule", "~LocaleManager", "dev:~TimingSystem", "dev:~DebugToolDispatcher", "dev:~DebugKeyBuffer",
    "~DebugMenuManager", "~FontManager", "~ShockProfileManager", "~ShockManager", "~SimManager",
    "~AudioDataManager", "~Audio::System", "~MeshResourceHandler", "~VideoManager", "~effects, video and messages",
    "~CCTDataManager", "~KompakCompressor", "~ControllerDataManager", "~ControllerManager",
    "dev:~ControllerEditor", "~InputDeviceManager", "~PersistableRegistry", "~MultiplayerGame"});

// Every accessor of the game services, null or not.
std::vector<std::string> LiveManagers() {
    using TOVU::StateMachineSys::StateMachineManager;
    // A manager missing from this table would escape both the count after start-up and the check
    // for leftovers after shutdown, so a new service needs a row here and a new count in the test
    // below.
    const std::pair<const char*, const void*> managers[] = {
        {"PersistableRegistry", PersistableRegistry::GetSingletonPtr()},
        {"InputDeviceManager", InputDeviceManager::GetSingletonPtr()},
        {"ControllerManager", ControllerManager::GetSingletonPtr()},
        {"ControllerDataManager", ControllerDataManager::GetSingletonPtr()},
#if !defined(HALDEN_FINAL)
        {"ControllerEditor", ControllerEditor::GetSingletonPtr()},
#endif
        {"KompakCompressor", KompakCompressor::GetSingletonPtr()},
        {"CCTDataManager", CCTDataManager::GetSingletonPtr()},
        {"MeshResourceHandler", MeshResourceHandler::GetSingletonPtr()},
        {"Audio::System", Audio::System::GetSingletonPtr()},
        {"AudioDataManager", AudioDataManager::GetSingletonPtr()},
        {"SimManager", SimManager::GetSingletonPtr()},
        {"ShockManager", ShockManager::GetSingletonPtr()},
        {"ShockProfileManager", ShockProfileManager::GetSingletonPtr()},
        {"FontManager", FontManager::GetSingletonPtr()},
        {"DebugMenuManager", DebugMenuManager::GetSingletonPtr()},
        {"DebugKeyBuffer", DebugKeyBuffer::GetSingletonPtr()},
        {"DebugToolDispatcher", DebugToolDispatcher::GetSingletonPtr()},
        {"TimingSystem", TimingSystem::GetSingletonPtr()},
        {"LocaleManager", LocaleManager::GetSingletonPtr()},
        {"LumoModule", LumoModule::GetSingletonPtr()},
        {"UIScreenManager", UIScreenManager::GetSingletonPtr()},
        {"ObjectiveManager", ObjectiveManager::GetSingletonPtr()},
        {"GameFlowDatabase", GameFlowDatabase::GetSingletonPtr()},
        {"GameFlowManager", GameFlowManager::GetSingletonPtr()},
        {"OccluderMgr", OccluderMgr::GetSingletonPtr()},
        {"MetaModelMgr", MetaModelMgr::GetSingletonPtr()},
        {"Sequa", Sequa::GetSingletonPtr()},
        {"ScreenFadeManager", ScreenFadeManager::GetSingletonPtr()},
        {"RoadNetwork", RoadNetwork::GetSingletonPtr()},
        {"DisturbanceManager", DisturbanceManager::GetSingletonPtr()},
        {"ImpactSurfaceMatrix", ImpactSurfaceMatrix::GetSingletonPtr()},
        {"HUDResourceManager", HUDResourceManager::GetSingletonPtr()},
        {"MultiplayerGame", MultiplayerGame::GetSingletonPtr()},
        {"VideoManager", VideoManager::GetSingletonPtr()},
        {"StateMachineManager", StateMachineManager::GetSingletonPtr()},
    };
    return test::LiveManagerNames(managers);
}

TEST_F(GameServicesTest, BuildsInOrderAndTakesDownInOrderLeavingEveryAccessorNull) {
    Start();
    // Comparing the whole range also catches a step that was added, dropped or repeated between
    // the first and the last.
    EXPECT_EQ(Steps(kConstruction.front(), kConstruction.back()), kConstruction);
    EXPECT_EQ(SequaInterface::smpInterface, &SequaInterfaceProject::Get());
    EXPECT_EQ(GetType(TracerEffectType::kId), GetTracerEffectType());
    // The table has 35 rows. Four of them, ControllerEditor, DebugKeyBuffer, DebugToolDispatcher
    // and TimingSystem, are development tools, which leaves 31 without those.
    EXPECT_EQ(LiveManagers().size(), test::kDevelopmentTools ? 35u : 31u);
    EXPECT_TRUE(asserts.reports.empty());

    // Drops the construction steps, so that what follows is the shutdown alone.
    g_steps.clear();
    Shutdown();
    EXPECT_EQ(Steps(kTeardown.front(), kTeardown.back()), kTeardown);
    EXPECT_EQ(LiveManagers(), std::vector<std::string>{});
    EXPECT_EQ(GetGameServices(), nullptr);
    EXPECT_EQ(CCT::GetAllocator(), nullptr);
    // With the services gone there is no allocator behind the toolkit, so the request gives null.
    // The same call succeeds while they are up, as the next test shows.
    EXPECT_EQ(ChrCntl_Alloc(64), nullptr);
    EXPECT_FALSE(VFX::GetServicesState().started);
    EXPECT_EQ(GetType(TracerEffectType::kId), nullptr);
#if !defined(HALDEN_FINAL)
    EXPECT_EQ(TOVU::SNAPSHOT::gpSnapshotManager, nullptr);
#endif
}

TEST_F(GameServicesTest, ManagersGetTheirArgumentsUnchanged) {
    Start();
    // The audio system started the game audio.
    EXPECT_NE(ASystem::GetSingletonPtr(), nullptr);

    const LumoModuleConfig& ui = LumoModule::GetSingleton().GetConfig();
    EXPECT_EQ(ui.textFlow, 1);
    EXPECT_EQ(ui.stageWidth, 512.0f);
    EXPECT_EQ(ui.stageHeight, 448.0f);
    // The flags are gathered into an array so that one comparison covers them all. Expected on are
    // messages, system and text; test, externs and msgHandler stay off.
    const uint8_t flags[6] = {ui.test, ui.externs, ui.messages, ui.msgHandler, ui.system, ui.text};
    const uint8_t expectedFlags[6] = {0, 0, 1, 0, 1, 1};
    EXPECT_TRUE(std::equal(flags, flags + 6, expectedFlags));
    for (uint32_t slot = 0; slot < LumoModule::NUM_SLOTS; ++slot)
        EXPECT_NE(LumoModule::GetSingleton().GetHandler(static_cast<LumoModule::Slot>(slot)), nullptr) << slot;

    // The same 64 that appears in the construction step "CCTDataManager(allocator, 64)".
    EXPECT_EQ(CCTDataManager::GetSingleton().GetCapacity(), 64u);
    EXPECT_NE(CCT::GetAllocator(), nullptr);
    // The toolkit allocates its characters' instance records from that same
    // allocator: an animated character can be made.
    void* block = ChrCntl_Alloc(64);
    EXPECT_NE(block, nullptr);
    // The block is handed back while the allocator it came from still exists.
    ChrCntl_Free(block);
    // Looking the compressor up by its own id shows that the stream manager was told about it, not
    // merely that it was built.
    EXPECT_NE(StreamManager::GetSingleton().FindCompressor(KompakCompressor::GetSingleton().GetID()),
              nullptr);

    DebugMenu* pMain = DebugMenuManager::GetSingleton().GetTopMenu();
    ASSERT_NE(pMain, nullptr);
    EXPECT_STREQ(pMain->GetName().c_str(), "Main");
    EXPECT_NE(DebugMenuManager::GetSingleton().FindSubMenu("System"), nullptr);
    EXPECT_NE(pMain->FindItem("CResourceManager verbose"), nullptr);
    EXPECT_NE(DebugMenuManager::GetSingleton().FindSubMenu("Audio"), nullptr);

    // Both start-up fonts were read by the 2D toolkit.
    for (const char* name : {"debug", "terminal6"}) {
        // Fonts are kept under the hash of a name, which need not be the file's name: "debug" is
        // the font read from the tsa16 files, as the next two tests show.
        EXPECT_TRUE(FontManager::GetSingleton().HasFont(CommonHash(name))) << name;
    }
}

TEST_F(GameServicesTest, MissingFontsAreReportedAndStartUpGoesOn) {
    // The files must be gone before Start, because the fonts are read during start-up. The result
    // of remove is checked so that a wrong path cannot turn this into a test of intact fonts.
    ASSERT_TRUE(std::remove(drives.HostPath('D', "fonts/tsa16.met").c_str()) == 0);
    ASSERT_TRUE(std::remove(drives.HostPath('D', "fonts/terminal6.met").c_str()) == 0);
    Start();
    // The font reader names what it could not find, in every build; the
    // services then assert for the debug font and warn for the terminal font
    // where the build keeps those sites.
    if constexpr (test::kReportsChecks) {
        // Two reports for each font, in the order the fonts are loaded: the reader's at 0 and 2,
        // the services' own at 1 and 3.
        ASSERT_EQ(asserts.reports.size(), 4u);
        EXPECT_NE(asserts.reports[0].message.find("Font tsa16 not found on the font path."), std::string::npos);
        EXPECT_EQ(asserts.reports[1].expression, "fontManager.AddFont( pFontPath, pFontName, fontId )");
        EXPECT_EQ(asserts.reports[1].message, "Unable to load font 'd:\\fonts\\tsa16'");
        EXPECT_NE(asserts.reports[2].message.find("Font terminal6 not found on the font path."), std::string::npos);
        EXPECT_EQ(asserts.reports[3].kind, WARNING);
        EXPECT_EQ(asserts.reports[3].message, "Unable to load font 'd:\\fonts\\terminal6'");
    } else {
        // Only the reader's two reports are left here, so the terminal font moves from index 2 to
        // index 1.
        ASSERT_EQ(asserts.reports.size(), 2u);
        EXPECT_NE(asserts.reports[0].message.find("Font tsa16 not found on the font path."), std::string::npos);
        EXPECT_NE(asserts.reports[1].message.find("Font terminal6 not found on the font path."), std::string::npos);
    }
    // LumoModule is built soon after the fonts and StateMachineManager is the last step of all, so
    // together they show that start-up went on and reached its end.
    EXPECT_NE(LumoModule::GetSingletonPtr(), nullptr);
    EXPECT_NE(TOVU::StateMachineSys::StateMachineManager::GetSingletonPtr(), nullptr);
}

// A damaged debug font: the reader names the file and what is wrong, the
// services assert once, the font is not kept and start-up goes on.
TEST_F(GameServicesTest, ADamagedFontIsReportedNamingItsFileAndStartUpGoesOn) {
    // The metrics file fails at three different points: at its first line, at a texture with no
    // file behind it, and at a texture whose file exists but cannot be read as an image. The last
    // two give the same kind of message and differ only in the texture named.
    const struct {
        const char* metrics;
        const char* report;
    } cases[] = {
        {"METRICS9\n", "Unknown font format file - tsa16."},
        {"METRICS1\nnosuch\n4\n65 0 0 8 16\n", "Font d:\\fonts\\tsa16.met: texture nosuch not found."},
        // Its texture is no PNG file.
        {"METRICS1\ntsa16\n4\n65 0 0 8 16\n", "Font d:\\fonts\\tsa16.met: texture tsa16 not found."},
    };
    for (const auto& c : cases) {
        // Both files are written anew for each case, before Start reads them.
        ASSERT_TRUE(drives.Write('D', "fonts/tsa16.met", c.metrics));
        ASSERT_TRUE(drives.Write('D', "fonts/tsa16.png", "not a PNG file"));
        // The recorder lives as long as the fixture, so the reports of the previous case would
        // otherwise be counted again.
        asserts.reports.clear();
        Start();
        std::vector<std::string> texts;
        for (const auto& report : asserts.reports) texts.push_back(report.message);
        // Counting, rather than searching, is what checks that the services complain once and not
        // repeatedly.
        EXPECT_EQ(static_cast<size_t>(std::count(texts.begin(), texts.end(), "Unable to load font 'd:\\fonts\\tsa16'")),
                  test::Reported(1))
            << c.metrics;
        // The reader's report names the file in every build.
        EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                               [&](const std::string& t) { return t.find(c.report) != std::string::npos; }),
                  texts.end())
            << c.metrics;
        EXPECT_FALSE(FontManager::GetSingleton().HasFont(CommonHash("debug"))) << c.metrics;
        // The terminal font is intact, so it must still load after the debug font has failed.
        EXPECT_TRUE(FontManager::GetSingleton().HasFont(CommonHash("terminal6"))) << c.metrics;
        EXPECT_NE(LumoModule::GetSingletonPtr(), nullptr) << c.metrics;
        // Each case starts the services again, so the previous ones have to be gone by then: a
        // second set on top of a live one only asserts, as the next test shows. The loops are
        // released before the services they ran on.
        loops.reset();
        Shutdown();
    }
}

TEST_F(GameServicesTest, ASecondOwnerOrADestroyWithNoneAssertsAndChangesNothing) {
    Start();
    // Kept to show afterwards that the refused second call left the existing manager in place and
    // did not build a new one.
    SimManager* sim = SimManager::GetSingletonPtr();
    g_steps.clear();
    CreateGameServices();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!s_pServices"}));
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(SimManager::GetSingletonPtr(), sim);

    // No level services exist yet, so this is the destroy with no owner. The expressions add up
    // over the test, which is why each expected list repeats the ones before it.
    DestroyLevelServices();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!s_pServices", "m_pLevelServices"}));
    // The first call succeeds silently and the second asserts, so only one new expression is
    // expected from the pair.
    CreateLevelServices();
    CreateLevelServices();
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"!s_pServices", "m_pLevelServices", "!m_pLevelServices"}));
    // Shutting down with a level loaded takes the level services down first.
    g_steps.clear();
    Shutdown();
    ASSERT_FALSE(g_steps.empty());
    // The list was cleared just before Shutdown, so its first entry is the first thing the
    // shutdown did: the level goes before any of the game's own services.
    EXPECT_EQ(g_steps.front(), "~level end hooks");
    EXPECT_FALSE(HasLevelServices());
}

TEST_F(GameServicesTest, AManagerAlreadyGoneIsSkippedAtTeardown) {
    Start();
    // Deleted behind the owner's back. Teardown has to notice through the accessor that the
    // manager is gone; a pointer remembered from construction would lead to a second delete.
    delete RoadNetwork::GetSingletonPtr();
    delete FontManager::GetSingletonPtr();
    g_steps.clear();
    Shutdown();
    // A skipped manager reports no step at all, so its name must be absent rather than merely out
    // of order.
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "~RoadNetwork"), 0);
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "~FontManager"), 0);
    // This is the step right after RoadNetwork in the teardown order, so finding it once shows
    // that the gap did not cut the sequence short.
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "~ScreenFadeManager"), 1);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
