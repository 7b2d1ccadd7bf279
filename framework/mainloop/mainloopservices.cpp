// The main loop's services: their start-up and teardown, the frame and the
// shell's editor commands.
#include "framework/mainloop/mainloopservices.h"

#include <iterator>

#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopmanager.h"
#include "framework/mainloop/network.h"
#include "framework/mainloop/timeslicer.h"
#if !defined(HALDEN_FINAL)
#include "framework/core/graphics/displaylist.h"
#include "framework/modules/console/videocommands.h"
#endif
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/displaydebugtools.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/time/frametiming.h"
#include "framework/toolkits/time/gametime.h"
#include "platform/kernel/clock.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// Brings the main loop's services up and down by walking one table of steps, and runs the frame
// between the two walks. The start walk clears a shared record, stores the screen mode in it and
// calls the start actions the filter accepts in table order. The stop walk follows its own order
// list, looks each step up in the same table and clears the record again. Steps hand results on
// through that record, so a later step can use the camera or the link answer of an earlier one.
// The editor's chunk handlers work on the same record and on the polls' switches.
struct MainLoopServices {
    TOVU::Framework::TimeSlicer* slicer = nullptr;
    QvCamera* screenCamera = nullptr;
#if !defined(HALDEN_FINAL)
    DisplayDebugTools* debugTools = nullptr;
    TOVU::QpDisplayList* shownDisplayList = nullptr;
#endif
    // While this is true, OnEntityAdded sends the start message again for each new entity. Either
    // walk clears it along with the record.
    bool editorStarted = false;
    // The start walk's screen mode and its answer to UsesEditorLink.
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    // Taken once in StartEditorLink, so that the later menu step follows the same answer.
    bool editorLink = false;
};

MainLoopServices g_services;
// Not part of the services' record: the count runs on across restarts.
uint32_t g_framesRun = 0;

// Registered by the shell; they outlive every start and stop.
GameServicesStepFn g_createGameServices = nullptr;
GameServicesStepFn g_destroyGameServices = nullptr;

// A phase of the frame as the timing system sees it.
class Phase {
public:
    // The timing system is looked up at both ends, so without one a phase does nothing. The name
    // is kept as a pointer and must outlive the object; the callers here pass string literals.
    explicit Phase(const char* name) : m_name(name) {
        if (TimingSystem* timing = TimingSystem::GetSingletonPtr()) timing->BeginTiming(nullptr, name);
    }
    ~Phase() {
        if (TimingSystem* timing = TimingSystem::GetSingletonPtr()) timing->EndTiming(m_name);
    }
    // A copy would end the same timing a second time.
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

private:
    const char* m_name;
};

void SendIfLinked(const CEventId& id) { CEventHandler::SendMsgIfLinked(CMsg(id)); }

// An entity added after the start chunk has missed its message. The message names no entity, so
// handlers that have already had it can get it again.
void OnEntityAdded() {
    if (g_services.editorStarted) SendIfLinked(iMsgStartSystem);
}

// The polls are switched on before the message goes out, so its handlers find them enabled. The
// flag is set last: on a first start, an entity added while the message is being handled does not
// make OnEntityAdded send it again.
void StartSystem(const _QvChunkHeaderInfo&, QvStream*) {
    MainLoop::Render::SetEnabled(true);
    MainLoop::Logic::SetEnabled(true);
    SendIfLinked(iMsgStartSystem);
    g_services.editorStarted = true;
}

// With its switch off, QVS::Render::Poll draws nothing but still serves the time slicer.
void StopSystem(const _QvChunkHeaderInfo&, QvStream*) {
    MainLoop::Render::SetEnabled(false);
    MainLoop::Logic::SetEnabled(false);
    SendIfLinked(iMsgStopSystem);
    g_services.editorStarted = false;
}

void Reset(const _QvChunkHeaderInfo&, QvStream*) { ResetLevelState(); }

void ReinitMainLoop(const _QvChunkHeaderInfo& header, QvStream* stream) {
    MainLoopManager* manager = MainLoopManager::GetSingletonPtr();
    // A missing manager and a manager without a current loop end the same way: pCurr is null, the
    // assert fires and Init is not called.
    IMainLoop* pCurr = manager != nullptr ? manager->GetCurrent() : nullptr;
    ZU_ASSERT(pCurr);
    // The loop reads the chunk's payload from the stream itself.
    if (pCurr != nullptr) pCurr->Init(stream, header.length);
}

struct EditorCommand {
    uint32_t chunkId;
    ChunkHandlerFn handler;
};

// Registration and removal both walk this table, so a command added here is covered by both.
constexpr EditorCommand kEditorCommands[] = {
    {START_SYSTEM_CHUNK_ID, StartSystem},
    {STOP_SYSTEM_CHUNK_ID, StopSystem},
    {RESET_CHUNK_ID, Reset},
    {REINIT_MAINLOOP_CHUNK_ID, ReinitMainLoop},
};

}  // namespace

// Both conditions are read anew on each call. With the fresh-start flag at zero the host file
// system is not asked.
bool UsesEditorLink() {
#if defined(HALDEN_FINAL)
    return false;
#else
    return GetFreshStartFlag() != 0 && GetHostFileSystemInfo().mode == HostFileSystemInfo::MODE_HOST;
#endif
}

bool IsEditorSystemStarted() { return g_services.editorStarted; }

QvCamera* GetScreenCamera() { return g_services.screenCamera; }

uint64_t ReadTimeStampCounter() { return platform::kernel::CycleCount(); }

namespace {

// The render poll finds this object through TimeSlicer::GetSingletonPtr, not through the record,
// and checks for null, so a walk that passes this step over can still render.
void StartTimeSlicer() { g_services.slicer = new TOVU::Framework::TimeSlicer; }
void StopTimeSlicer() { delete g_services.slicer; }

// The result is dropped; the call stands here so that the mode is settled before StartEditorLink
// reads it.
void StartHostFileSystem() { GetHostFileSystemInfo(); }

// The size comes from the record, which StartMainLoopSteps fills before the first step runs.
void StartScreenCamera() {
    g_services.screenCamera = QVS::CameraHelper::Create(g_services.width, g_services.height, g_services.depth);
    MainLoop::Render::SetCamera(g_services.screenCamera);
}
void StopScreenCamera() {
    if (g_services.screenCamera != nullptr) QVS::CameraHelper::Destroy(g_services.screenCamera);
    MainLoop::Render::SetCamera(nullptr);
}

// On the render camera, so that a stand-in screen camera gets the toolkit too.
void StartToolkit2D() {
    Qz2dOpen(MainLoop::Render::GetCamera());
    // With the origin at 0, 0 and an extent of 1, 1, a 2D x of 0.5 lies in the middle at any
    // screen width.
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
}
void StopToolkit2D() { Qz2dClose(); }

void StartEventHandlers() { ZU_VERIFY(CEventHandler::Open(0, 0)); }
void StopEventHandlers() { CEventHandler::Close(); }

void StartEntityCallback() { SetEntityAddedCallback(OnEntityAdded); }
// OnEntityAdded sends through the event-handler system, so the callback is removed before that
// system closes.
void StopEntityCallback() { SetEntityAddedCallback(nullptr); }

// No pointer is kept here: StopStreamManager gets the object back through its singleton pointer.
void StartStreamManager() { new StreamManager; }
void StopStreamManager() { delete StreamManager::GetSingletonPtr(); }

// Streams may still be loading when the program stops.
void StopStreamLoads() {
    if (StreamManager* streams = StreamManager::GetSingletonPtr()) streams->Stop();
}

void StartResources() {
    CResourceManager::InitHandlers();
    RegisterAssetChunkHandlers();
}
// The resources are removed while their handlers still exist; the two calls after that undo the
// start in reverse.
void StopResources() {
    CResourceManager::RemoveAll();
    UnregisterAssetChunkHandlers();
    CResourceManager::ShutdownHandlers();
}

void StartLogicMessages() {
    RegisterLogicMessages();
    RegisterLogicChunkHandlers();
    MainLoop::Logic::SetRunningMode();
}
void StopLogicMessages() {
    UnregisterLogicChunkHandlers();
    // A program stopped inside the front end never left its loop: the
    // front end's clock still listens to the pre-ticks.
    ShutdownTime();
    UnRegisterLogicMessages();
}

void StartRenderMessages() {
    RegisterRenderMessages();
    MainLoop::Render::RegisterChunkHandlers();
}
// The chunk handlers send messages, so they go before the render messages are unregistered.
void StopRenderMessages() {
    MainLoop::Render::UnregisterChunkHandlers();
    UnRegisterRenderMessages();
}

#if !defined(HALDEN_FINAL)
// The screen camera's display list is the one ShowDl shows first.
void StartDebugTools() {
    g_services.debugTools = new DisplayDebugTools;
    // Null when there is no screen camera. The command is then not registered, and the null tells
    // StopDebugTools that there is nothing to unregister.
    g_services.shownDisplayList =
        g_services.screenCamera != nullptr ? QpDisplayListFromCamera(g_services.screenCamera) : nullptr;
    if (g_services.shownDisplayList != nullptr) RegisterShowDlCommand(g_services.shownDisplayList);
}
// This step stops early and the screen camera late, so the display list is unregistered while its
// camera still exists.
void StopDebugTools() {
    if (g_services.shownDisplayList != nullptr) UnregisterShowDlCommand(g_services.shownDisplayList);
    g_services.shownDisplayList = nullptr;
    delete g_services.debugTools;
    g_services.debugTools = nullptr;
}
#else
// Final draws no debug geometry.
void StartDebugTools() {}
void StopDebugTools() {}
#endif

// These polls run before the editor link and the game services are started, so only handlers
// linked by then take part. GetFramesRun does not count them, as RunFrame alone advances it.
void StartFirstRenders() {
    SetSystemFlag(2, 1);
    QVS::Render::Poll();
    QVS::Render::Poll();
}

void StartEditorLink() {
    g_services.editorLink = UsesEditorLink();
#if !defined(HALDEN_FINAL)
    if (g_services.editorLink) {
        MainLoop::NetWork::Open();
        NetworkRegisterChunkHandlers();
    }
#endif
}
void StopEditorLink() {
#if !defined(HALDEN_FINAL)
    if (UsesEditorLink()) {
        NetworkUnregisterChunkHandlers();
        NetworkShutdown();
    }
#endif
}

void StartEditorCommands() {
    for (const EditorCommand& command : kEditorCommands)
        StreamHandler::RegisterChunkHandler(command.chunkId, command.handler);
}
void StopEditorCommands() {
    for (const EditorCommand& command : kEditorCommands) StreamHandler::UnregisterChunkHandler(command.chunkId);
}

void StartGameServices() {
    if (g_createGameServices != nullptr) g_createGameServices();
}
void StopGameServices() {
    if (g_destroyGameServices != nullptr) g_destroyGameServices();
}

// NetworkCreateMenu hangs its item under the top debug menu, which belongs to the game services,
// so this step has to follow theirs.
void StartEditorLinkMenu() {
#if !defined(HALDEN_FINAL)
    if (g_services.editorLink) NetworkCreateMenu();
#endif
}

// ResetLevelState opens with the same call; here the resources are left to StopResources.
void StopLevelObjects() { CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler); }

// A step's two actions, each a function of this file (a lambda where it only
// calls out), so that the checks below can tell a missing action at compile
// time.
struct StepActions {
    MainLoopStep step;
    void (*start)();  // null: nothing to start
    void (*stop)();   // null: nothing to stop
};

// Every step, in start order.
constexpr StepActions kSteps[] = {
    {MainLoopStep::TimeSlicer, StartTimeSlicer, StopTimeSlicer},
    {MainLoopStep::HostFileSystem, StartHostFileSystem, nullptr},
    {MainLoopStep::ScreenCamera, StartScreenCamera, StopScreenCamera},
    {MainLoopStep::Toolkit2D, StartToolkit2D, StopToolkit2D},
    {MainLoopStep::EventHandlers, StartEventHandlers, StopEventHandlers},
    {MainLoopStep::SendMessageChunks, [] { RegisterSendMessageChunkHandler(); },
     [] { UnregisterSendMessageChunkHandler(); }},
    {MainLoopStep::EntityCallback, StartEntityCallback, StopEntityCallback},
    {MainLoopStep::StudioStreamVersion, [] { RegisterStudioStreamVersionHandler(); },
     [] { UnregisterStudioStreamVersionHandler(); }},
    {MainLoopStep::StreamManager, StartStreamManager, StopStreamManager},
    {MainLoopStep::StreamLoads, nullptr, StopStreamLoads},
    {MainLoopStep::Resources, StartResources, StopResources},
    {MainLoopStep::Clumps, [] { QVS::ClumpHelper::Open(); }, [] { QVS::ClumpHelper::Close(); }},
    {MainLoopStep::SystemMessages, [] { RegisterSystemMessages(); }, [] { UnRegisterSystemMessages(); }},
    {MainLoopStep::LogicMessages, StartLogicMessages, StopLogicMessages},
    {MainLoopStep::RenderMessages, StartRenderMessages, StopRenderMessages},
    {MainLoopStep::DebugTools, StartDebugTools, StopDebugTools},
    {MainLoopStep::FirstRenders, StartFirstRenders, nullptr},
    {MainLoopStep::EditorLink, StartEditorLink, StopEditorLink},
    {MainLoopStep::EditorCommands, StartEditorCommands, StopEditorCommands},
    {MainLoopStep::GameServices, StartGameServices, StopGameServices},
    {MainLoopStep::EditorLinkMenu, StartEditorLinkMenu, nullptr},
    {MainLoopStep::LevelObjects, nullptr, StopLevelObjects},
};
// A step without a row, or a row without a step, stops the build here. Count has to stay the last
// enumerator.
static_assert(std::size(kSteps) == static_cast<size_t>(MainLoopStep::Count));

// StopMainLoopSteps uses a step's value as its row number, so a misplaced row would run another
// step's action. If row 1 held ScreenCamera, whose value is 2, the comparison at i = 1 would fail.
constexpr bool InStepOrder() {
    for (size_t i = 0; i < std::size(kSteps); ++i)
        if (kSteps[i].step != static_cast<MainLoopStep>(i)) return false;
    return true;
}
static_assert(InStepOrder(), "kSteps is indexed by MainLoopStep");

// The shell's stop order, which is not the start order reversed: the game
// services go first, the level's objects while the event-handler system is
// still open, the streams stop loading before the resources are freed, and
// the editor commands and the slicer go last.
constexpr MainLoopStep kStopOrder[] = {
    MainLoopStep::GameServices,
    MainLoopStep::DebugTools,
    MainLoopStep::LevelObjects,
    MainLoopStep::StudioStreamVersion,
    MainLoopStep::EditorLink,
    MainLoopStep::StreamLoads,
    MainLoopStep::SystemMessages,
    MainLoopStep::LogicMessages,
    MainLoopStep::RenderMessages,
    MainLoopStep::EntityCallback,
    MainLoopStep::Resources,
    MainLoopStep::StreamManager,
    MainLoopStep::Clumps,
    MainLoopStep::SendMessageChunks,
    MainLoopStep::EventHandlers,
    MainLoopStep::Toolkit2D,
    MainLoopStep::ScreenCamera,
    MainLoopStep::EditorCommands,
    MainLoopStep::TimeSlicer,
};

// Each step that has a stop, once.
constexpr bool StopOrderComplete() {
    for (const StepActions& actions : kSteps) {
        size_t seen = 0;
        for (MainLoopStep step : kStopOrder) seen += step == actions.step ? 1 : 0;
        // A step with a stop must be seen once: left out it gives 0, listed twice it gives 2, and
        // both fail. HostFileSystem has no stop, so its count must be 0.
        if (seen != (actions.stop != nullptr ? 1u : 0u)) return false;
    }
    return true;
}
static_assert(StopOrderComplete(), "kStopOrder names every step with a stop once");

// The walks call their filter without a null check, so taking every step needs a real function.
bool TakeEveryStep(MainLoopStep, void*) { return true; }

}  // namespace

// The pointers are read when a walk reaches the step, so replacing them while the services run
// makes the next stop call the new destroy function.
void SetGameServicesSteps(GameServicesStepFn create, GameServicesStepFn destroy) {
    g_createGameServices = create;
    g_destroyGameServices = destroy;
}

void StartMainLoopSteps(int32_t width, int32_t height, int32_t depth, MainLoopStepFilter filter, void* context) {
    // Pointers left from an earlier start are dropped here without being freed, so a stop walk has
    // to come between two starts.
    g_services = MainLoopServices{};
    g_services.width = width;
    g_services.height = height;
    g_services.depth = depth;
    // The null check comes first, so the filter is not asked about steps that only stop, such as
    // StreamLoads.
    for (const StepActions& actions : kSteps)
        if (actions.start != nullptr && filter(actions.step, context)) actions.start();
}

void StopMainLoopSteps(MainLoopStepFilter filter, void* context) {
    for (MainLoopStep step : kStopOrder) {
        const StepActions& actions = kSteps[static_cast<size_t>(step)];
        // The stop needs no null check, because StopOrderComplete has proved that each listed step
        // has one.
        if (filter(step, context)) actions.stop();
    }
    // The direct-print cells outlast every step, as an assert may print at any
    // time, but not the engine that holds their texture.
    DebugCellRelease();
    // After this GetScreenCamera returns null and IsEditorSystemStarted false, and no pointer to a
    // deleted service remains.
    g_services = MainLoopServices{};
}

void InitMainLoop(int32_t width, int32_t height, int32_t depth) {
    StartMainLoopSteps(width, height, depth, TakeEveryStep, nullptr);
}

void RunFrame() {
    TimingSystem* timing = TimingSystem::GetSingletonPtr();
    FrameTimingBeginFrame();
    if (timing != nullptr) timing->BeginFrame();
    {
        Phase phase("PreSim");
#if !defined(HALDEN_FINAL)
        // The editor's chunks are handled before both polls, so a start or stop chunk already
        // counts for the polls of this frame.
        if (UsesEditorLink()) NetworkPoll();
#endif
        SendSystemTick();
    }
    FrameTimingBeginSim();
    {
        Phase phase("Sim");
        // Logic runs before rendering, so the picture shows the state of this frame and not of the
        // one before.
        QVS::Logic::Poll();
    }
    FrameTimingEndSim();
    {
        Phase phase("Render");
        QVS::Render::Poll();
    }
    FrameTimingEndRender();
    { Phase phase("PostRender"); }
    // The empty phase above still reports a begin and an end, so the timing system sees the same
    // four phases in each frame.
    if (timing != nullptr) timing->EndFrame();
    // Counted at the end, so GetFramesRun still returns 0 during the first frame. The count wraps
    // to 0 after 4294967295.
    ++g_framesRun;
}

uint32_t GetFramesRun() { return g_framesRun; }

void ShutdownMainLoop() { StopMainLoopSteps(TakeEveryStep, nullptr); }

// The linked objects and the entities go first because they may hold resources. RemoveUnused frees
// just what is no longer held, so an earlier call would leave theirs behind.
void ResetLevelState() {
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    if (SimManager* sim = SimManager::GetSingletonPtr()) sim->DeleteTransientEntities();
    CResourceManager::RemoveUnused();
}
