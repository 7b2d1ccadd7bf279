// The game services: their managers, created in order and deleted in close
// to the reverse order.
#include "system/gameservices.h"

#include <new>

#include "framework/core/audio/audiosystem.h"
#include "common/assert.h"
#include "common/hash.h"
#include "compression/kompakcompressor.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/memory/globalheapallocator.h"
#include "pyra/src/vfxmanager.h"
#include "framework/core/persistence/persistableregistry.h"
#include "framework/core/resourcemanager/resourcemanager.h"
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
#include "modules/sequa/sequainterfaceproject.h"
#include "modules/controllervibration/shockmanager.h"
#include "modules/controllervibration/shockprofilemanager.h"
#include "effects/effect_tracer/effect_tracer.h"
#include "modules/hud/hudresourcemanager.h"
#include "modules/metamodel/milestonestate.h"
#include "modules/npc/disturbance.h"
#include "modules/cct/cctvarfntable.h"
#include "modules/player/playerservices.h"
#include "modules/scoring/objectivemanager.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/sentient/sentientservices.h"
#include "modules/ui/uiscreenmanager.h"
#include "system/uiscreenhost.h"
#include "modules/vehicleai/roadnetwork.h"
#include "pyra/vfxservices.h"
#include "rt_cct/cctallocator.h"
#include "sequa/sequa.h"
#include "statemachine/statemachinemanager.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"
#include "system/levelservices.h"
#include "system/servicesteps.h"
#include "system/multiplayergame.h"
#include "system/uiinterfaces.h"

using ServiceSteps::Delete;
using ServiceSteps::Make;
using ServiceSteps::Present;
using TOVU::StateMachineSys::StateMachineManager;

namespace {

// Null until the GameServices constructor has returned, and unchanged until the destructor has
// finished: GetGameServices() gives null while the managers are built, and the dying object while
// they are deleted.
GameServices* s_pServices = nullptr;
// Kept apart from the services, so an observer set before CreateGameServices hears the whole
// construction, and one left in place hears the teardown too.
ServiceStepObserver s_observer = nullptr;

// The stream memory policies bound to the global allocator.
constexpr uint32_t kMemPolicyIds[] = {0xE2BA6D49, 0x2439F717, 0xBE7A8C87};

// The session pool's defaults.
constexpr ASessionPoolConfig kAudioConfiguration{};

constexpr LumoModuleConfig kLumoConfig = {1, 512.0f, 448.0f, 0, 0, 1, 0, 1, 1};

// Ends in a separator because the reports below join folder and name with nothing between them.
constexpr const char* kFontFolder = "d:\\fonts\\";
constexpr int32_t kMenuItemPriority = 2;

// The values index m_uiInterfaces and are cast to LumoModule::Slot at teardown, so their order
// must match that of Slot. A new entry needs a larger array: UI_VIDEO is 4, the last of five
// places.
enum UISlot : uint32_t { UI_SOUND, UI_INPUT, UI_LOCALE, UI_CUSTOM, UI_VIDEO };

// A font that fails to load does not stop the start-up: the second is tried even if the first
// failed, and the step is named either way. Only a missing font manager ends it early, with no
// step named.
void LoadFonts() {
    FontManager* fontManager = Present<FontManager>();
    if (fontManager == nullptr) return;
    const char* pFontPath = kFontFolder;
    const char* pFontName = "tsa16";
    // tsa16 is registered under the hash of "debug", not of its own name, so a lookup must use
    // that id; terminal6 below goes by its own name.
    uint32_t fontId = CommonHash("debug");
    if (fontManager->LoadFont(pFontPath, pFontName, fontId) == nullptr) {
#if !defined(HALDEN_FINAL)
        // Static and handed over by address, so that the report can clear it and keep this place
        // quiet for the rest of the run.
        static uint8_t enable = 1;
        if (enable)
            zu_assert_detail::SiteFailedFormat(&enable, "fontManager.AddFont( pFontPath, pFontName, fontId )", __FILE__,
                                               __LINE__, ASSERT, "Unable to load font '%s%s'", pFontPath, pFontName);
#endif
    }
    pFontName = "terminal6";
    fontId = CommonHash("terminal6");
    const bool loaded = fontManager->LoadFont(pFontPath, pFontName, fontId) != nullptr;
    ZU_WARNING(loaded, "Unable to load font '%s%s'", pFontPath, pFontName);
    ServiceStep("fonts");
}

// Gives the menu manager its top menu, has the system menu created, then adds an item of its own.
// Without a manager, or memory for the menu, nothing is built and the step is not named.
void BuildDebugMenu() {
    DebugMenuManager* menus = Present<DebugMenuManager>();
    if (menus == nullptr) return;
    DebugMenu* pMain = new (std::nothrow) DebugMenu("Main");
    if (pMain == nullptr) return;
    menus->SetTopMenu(pMain);
    CreateSystemDebugMenu();
    DebugMenu* pMenu = menus->GetTopMenu();
    ZU_CHECK(pMenu, );
    pMenu->AddItem(new DebugMenuItemBool("CResourceManager verbose", CResourceManager::GetVerboseFlag(),
                                         kMenuItemPriority));
    ServiceStep("debug menu");
}

}  // namespace

void SetServiceStepObserver(ServiceStepObserver observer) { s_observer = observer; }

void ServiceStep(const char* pStep) {
    if (s_observer != nullptr) s_observer(pStep);
}

// Later steps look up what earlier ones made, so a step can move up only as far as the managers it
// uses. StreamManager is looked up but not made here: it has to exist before. A step added here
// needs its counterpart at the matching place in the destructor.
GameServices::GameServices() : m_machineAllocator(GetGlobalAllocator()) {
    IAllocator* allocator = GetGlobalAllocator();
    Make<PersistableRegistry>("PersistableRegistry(allocator)", allocator);
    Make<InputDeviceManager>("InputDeviceManager(1)", true);
    Make<ControllerManager>("ControllerManager(allocator)", allocator);
    Make<ControllerDataManager>("ControllerDataManager(allocator)", allocator);
#if !defined(HALDEN_FINAL)
    Make<ControllerEditor>("ControllerEditor()");
#endif
    Make<KompakCompressor>("KompakCompressor()");
    StreamManager* streams = Present<StreamManager>();
    // Registration needs both managers; with either missing it is left out and its step is not
    // named.
    if (KompakCompressor* compressor = Present<KompakCompressor>(); compressor != nullptr && streams != nullptr) {
        streams->RegisterCompressor(compressor);
        ServiceStep("compressor added");
    }
    if (streams != nullptr) {
        for (uint32_t id : kMemPolicyIds) streams->AddMemPolicy(id, allocator);
        ServiceStep("memory policies");
    }
    InstallTextureFindCallBack();
    ServiceStep("texture find callback");
    // Set before CCTDataManager is made and taken back only after that is deleted, so the
    // allocator is there for the manager's whole life.
    CCT::SetAllocator(allocator);
    ServiceStep("CCT::SetAllocator(allocator)");
    Make<CCTDataManager>("CCTDataManager(allocator, 64)", allocator, 64u);
    Animated::RegisterEventMessages();
    RegisterSentientMessages();
    ServiceStep("sentient messages");
    CCTVarFnTable::Register();
    ServiceStep("player variable table");
    // VFXStartup, then the effect manager, then the tracer effect: the destructor undoes them in
    // exactly the reverse order.
    VFXStartup();
    // The effect data manager comes up with the effect manager, for the
    // streams' effect definitions and the effect editor's packets.
    VFXManager::Startup(allocator);
    ServiceStep("visual effects");
    RegisterTracerEffect();
    ServiceStep("tracer effect");
    Make<MeshResourceHandler>("MeshResourceHandler()");
    Make<Audio::System>("Audio::System(allocator, configuration)", allocator, kAudioConfiguration);
    Make<AudioDataManager>("AudioDataManager(allocator)", allocator);
    Make<SimManager>("SimManager(1024, 1024, allocator)", 1024u, 1024u, allocator);
    Make<ShockManager>("ShockManager(allocator)", allocator);
    Make<ShockProfileManager>("ShockProfileManager(allocator)", allocator);
    Make<FontManager>("FontManager(allocator)", allocator);
    Make<DebugMenuManager>("DebugMenuManager(allocator)", allocator);
#if defined(HALDEN_FINAL)
    // The retail game keeps the menu but Start never opens it.
    if (DebugMenuManager* menus = Present<DebugMenuManager>()) menus->SetToggleEnabled(false);
#else
    // These three are made only outside Final builds, but their Delete calls in the destructor are
    // compiled into every build and find no manager in Final.
    Make<DebugKeyBuffer>("DebugKeyBuffer(8)", 8u);
    Make<DebugToolDispatcher>("DebugToolDispatcher(allocator, 32)", allocator, 32u);
    Make<TimingSystem>("TimingSystem()");
#endif
    LoadFonts();
    Make<LocaleManager>("LocaleManager(allocator)", allocator);
    Make<LumoModule>("LumoModule(allocator, config)", allocator, kLumoConfig);
    if (LumoModule* lumo = Present<LumoModule>()) {
        auto* sound = new (std::nothrow) UISoundInterface;
        // Each pointer is stored before its null test, so the destructor can treat all five alike:
        // a failed allocation leaves null, which delete ignores, and only that one handler goes
        // unset.
        m_uiInterfaces[UI_SOUND] = sound;
        if (sound != nullptr) lumo->SetSoundHandler(sound);
        auto* input = new (std::nothrow) UIInputInterface;
        m_uiInterfaces[UI_INPUT] = input;
        if (input != nullptr) lumo->SetInputHandler(input);
        auto* locale = new (std::nothrow) UILocaleInterface;
        m_uiInterfaces[UI_LOCALE] = locale;
        if (locale != nullptr) lumo->SetLocaleHandler(locale);
        auto* custom = new (std::nothrow) UICustomInterface;
        m_uiInterfaces[UI_CUSTOM] = custom;
        if (custom != nullptr) lumo->SetCustomHandler(custom);
        auto* video = new (std::nothrow) UIVideoInterface;
        m_uiInterfaces[UI_VIDEO] = video;
        if (video != nullptr) lumo->SetVideoHandler(video);
        ServiceStep("UI interfaces");
    }
    // The screens read the game through the host from their first call on.
    UIGameHost::Install(&m_uiScreenHost);
    UIScreenManager::CreateScreens();
    ServiceStep("UI screens");
    Make<ObjectiveManager>("ObjectiveManager()");
    Make<GameFlowDatabase>("GameFlowDatabase()");
    Make<GameFlowManager>("GameFlowManager()");
    BuildDebugMenu();
    // These run once BuildDebugMenu has had its turn at setting the top menu; the destructor takes
    // them out again before it deletes DebugMenuManager.
    if (Audio::System* audio = Present<Audio::System>()) audio->InitDebugMenu();
    VFXAddDebugMenu();
    ServiceStep("audio and effects debug menus");
    Make<OccluderMgr>("OccluderMgr(allocator)", allocator);
    Make<MetaModelMgr>("MetaModelMgr(allocator)", allocator);
    if (MetaModelMgr* metaModels = Present<MetaModelMgr>()) {
        metaModels->RegisterStateFactory(MilestoneState::GetClassId(), MilestoneState::Create);
        ServiceStep("milestone state class");
    }
    // In place before the Sequa object is made in the next step, so that its constructor can
    // already find the interface.
    SequaInterface::smpInterface = &SequaInterfaceProject::Get();
    ServiceStep("cinematic project");
    Make<Sequa>("Sequa(allocator)", allocator);
    Make<ScreenFadeManager>("ScreenFadeManager()");
    Make<RoadNetwork>("RoadNetwork(allocator)", allocator);
    Make<DisturbanceManager>("DisturbanceManager()");
    Make<ImpactSurfaceMatrix>("ImpactSurfaceMatrix(allocator)", allocator);
    Make<HUDResourceManager>("HUDResourceManager(allocator)", allocator);
    Make<MultiplayerGame>("MultiplayerGame()");
#if !defined(HALDEN_FINAL)
    TOVU::SNAPSHOT::OpenModule();
    ServiceStep("screenshot module");
#endif
    // The constructor gets no argument: the allocator goes to the static Init instead. The
    // destructor likewise calls the static Shutdown before it deletes the object.
    Make<VideoManager>("VideoManager(allocator)");
    VideoManager::Init(allocator);
    // The one state-machine manager: each level's services rebuild its
    // tables, the manager stays until shutdown.
    Make<StateMachineManager>("StateMachineManager(512, 512, allocator)", StateMachineManager::kGameCapacity,
                              StateMachineManager::kGameCapacity, &m_machineAllocator);
}

// Where a step needs a manager it asks GetSingletonPtr and skips the step on null, so services
// with a manager missing still come down. VideoManager, ControllerEditor and MultiplayerGame are
// deleted later than a strict reversal of the constructor would have it.
GameServices::~GameServices() {
    // The level goes first: LevelServices was built on this object, and its destructor still finds
    // the managers standing.
    if (m_pLevelServices != nullptr) DestroyLevelServices();
    // A program stopped in the front end has no level whose end takes the
    // front end's music, entities and resources: they go here, while their
    // handlers and the managers they use still live.
    if (Audio::System* audio = Audio::System::GetSingletonPtr()) audio->StopAllMusicAndStreams();
    // Entities go before resources, so that no entity outlives a resource it may still use.
    if (SimManager* sim = SimManager::GetSingletonPtr()) sim->DeleteAllEntities();
    CResourceManager::RemoveAll();
    ServiceStep("~front end's entities and resources");
    Delete<StateMachineManager>("~StateMachineManager");
#if !defined(HALDEN_FINAL)
    TOVU::SNAPSHOT::CloseModule();
    ServiceStep("~screenshot module");
#endif
    Delete<HUDResourceManager>("~HUDResourceManager");
    Delete<ImpactSurfaceMatrix>("~ImpactSurfaceMatrix");
    Delete<DisturbanceManager>("~DisturbanceManager");
    Delete<RoadNetwork>("~RoadNetwork");
    Delete<ScreenFadeManager>("~ScreenFadeManager");
    Delete<Sequa>("~Sequa");
    if (MetaModelMgr* metaModels = MetaModelMgr::GetSingletonPtr())
        metaModels->UnregisterStateFactory(MilestoneState::GetClassId());
    Delete<MetaModelMgr>("~MetaModelMgr");
    Delete<OccluderMgr>("~OccluderMgr");
    Delete<GameFlowManager>("~GameFlowManager");
    Delete<GameFlowDatabase>("~GameFlowDatabase");
    Delete<ObjectiveManager>("~ObjectiveManager");
    // The screens go while the host is installed and the UI module lives; the host is cleared only
    // when no screen is left to read through it.
    UIScreenManager::DestroyScreens();
    UIGameHost::Install(nullptr);
    ServiceStep("~UI screens");
    // Null when the module was never made; the five entries are then null too, and deleting them
    // has no effect.
    LumoModule* lumo = LumoModule::GetSingletonPtr();
    // The four kept without checks first; the input interface is switched
    // off as it goes.
    for (UISlot slot : {UI_VIDEO, UI_CUSTOM, UI_LOCALE, UI_SOUND, UI_INPUT}) {
        // The handler is cleared before the delete, so the module is not left with the address of
        // a freed interface. By slot value the loop runs 4, 3, 2, 0, 1.
        if (lumo != nullptr) {
            if (slot == UI_INPUT)
                lumo->ClearInputHandler();
            else
                lumo->ClearHandler(static_cast<LumoModule::Slot>(slot));
        }
        delete m_uiInterfaces[slot];
        m_uiInterfaces[slot] = nullptr;
    }
    ServiceStep("~UI interfaces");
    Delete<LumoModule>("~LumoModule");
    Delete<LocaleManager>("~LocaleManager");
    Delete<TimingSystem>("~TimingSystem");
    if (Audio::System* audio = Audio::System::GetSingletonPtr()) audio->ShutdownDebugMenu();
    VFXRemoveDebugMenu();
    Delete<DebugToolDispatcher>("~DebugToolDispatcher");
    Delete<DebugKeyBuffer>("~DebugKeyBuffer");
    Delete<DebugMenuManager>("~DebugMenuManager");
    Delete<FontManager>("~FontManager");
    Delete<ShockProfileManager>("~ShockProfileManager");
    Delete<ShockManager>("~ShockManager");
    Delete<SimManager>("~SimManager");
    Delete<AudioDataManager>("~AudioDataManager");
    Delete<Audio::System>("~Audio::System");
    Delete<MeshResourceHandler>("~MeshResourceHandler");
    UnregisterTracerEffect();
    VFXManager::Shutdown();
    VFXShutdown();
    // Made almost last but taken down only here, after the effects and the audio system. Shutdown,
    // the counterpart of Init, comes before the Delete.
    VideoManager::Shutdown();
    Delete<VideoManager>("~VideoManager");
    UnregisterSentientMessages();
    Animated::UnregisterEventMessages();
    ServiceStep("~effects, video and messages");
    Delete<CCTDataManager>("~CCTDataManager");
    CCT::SetAllocator(nullptr);
    // The stream manager is not deleted here, so a compressor still registered would leave it with
    // a pointer to freed memory once the Delete below has run.
    if (KompakCompressor* compressor = KompakCompressor::GetSingletonPtr()) {
        if (StreamManager* streams = StreamManager::GetSingletonPtr()) {
            streams->UnregisterCompressor(compressor);
            for (uint32_t id : kMemPolicyIds) streams->RemoveMemPolicy(id);
        }
    }
    Delete<KompakCompressor>("~KompakCompressor");
    Delete<ControllerDataManager>("~ControllerDataManager");
    Delete<ControllerManager>("~ControllerManager");
#if !defined(HALDEN_FINAL)
    Delete<ControllerEditor>("~ControllerEditor");
#endif
    Delete<InputDeviceManager>("~InputDeviceManager");
    Delete<PersistableRegistry>("~PersistableRegistry");
    // Last of all, though made late: its destructor must not rely on any manager made here.
    Delete<MultiplayerGame>("~MultiplayerGame");
}

void GameServices::ReserveMachineBlocks() { m_machineAllocator.ReserveForLevel(); }

// The pointer is set only when the LevelServices constructor has returned, so GetLevelServices()
// gives null to code running inside it. A second call while a level exists keeps the first one.
void GameServices::CreateLevelServices() {
    ZU_CHECK(!m_pLevelServices, );
    m_pLevelServices = new LevelServices(this);
    ZU_ASSERT(m_pLevelServices);
}

// The pointer still holds the old address while the LevelServices destructor runs; clearing it
// afterwards lets the next level be created.
void GameServices::DestroyLevelServices() {
    ZU_ASSERT(m_pLevelServices);
    delete m_pLevelServices;
    m_pLevelServices = nullptr;
}

void CreateGameServices() {
    ZU_CHECK(!s_pServices, );
    s_pServices = new GameServices;
}

void DestroyGameServices() {
    ZU_ASSERT(s_pServices);
    delete s_pServices;
    s_pServices = nullptr;
}

GameServices* GetGameServices() { return s_pServices; }

// Tests the services first, so it can be asked before start-up and after shutdown; it is also
// false while the GameServices constructor runs.
bool HasLevelServices() { return s_pServices != nullptr && s_pServices->GetLevelServices() != nullptr; }

// The test repeats the assert's condition because execution can go on past a failed assert; the
// call then does nothing.
void CreateLevelServices() {
    ZU_ASSERT(s_pServices);
    if (s_pServices != nullptr) s_pServices->CreateLevelServices();
}

void DestroyLevelServices() {
    ZU_ASSERT(s_pServices);
    if (s_pServices != nullptr) s_pServices->DestroyLevelServices();
}
