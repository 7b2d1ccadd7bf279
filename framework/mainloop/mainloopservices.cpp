// The main loop's services: their start-up and teardown, the frame and the
// shell's editor commands.
#include "framework/mainloop/mainloopservices.h"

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
#include "framework/toolkits/debugtools/displaydebugtools.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/time/frametiming.h"
#include "platform/kernel/clock.h"
#include "system/gameservices.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

struct MainLoopServices {
    TOVU::Framework::TimeSlicer* slicer = nullptr;
    QvCamera* screenCamera = nullptr;
    DisplayDebugTools* debugTools = nullptr;
    bool editorStarted = false;
};

MainLoopServices g_services;

// A phase of the frame as the timing system sees it.
class Phase {
public:
    explicit Phase(const char* name) : m_name(name) {
        if (TimingSystem* timing = TimingSystem::GetSingletonPtr()) timing->BeginTiming(nullptr, name);
    }
    ~Phase() {
        if (TimingSystem* timing = TimingSystem::GetSingletonPtr()) timing->EndTiming(m_name);
    }
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

private:
    const char* m_name;
};

void SendIfLinked(const CEventId& id) { CEventHandler::SendMsgIfLinked(CMsg(id)); }

void OnEntityAdded() {
    if (g_services.editorStarted) SendIfLinked(iMsgStartSystem);
}

void StartSystem(const _QvChunkHeaderInfo&, QvStream*) {
    MainLoop::Render::SetEnabled(true);
    MainLoop::Logic::SetEnabled(true);
    SendIfLinked(iMsgStartSystem);
    g_services.editorStarted = true;
}

void StopSystem(const _QvChunkHeaderInfo&, QvStream*) {
    MainLoop::Render::SetEnabled(false);
    MainLoop::Logic::SetEnabled(false);
    SendIfLinked(iMsgStopSystem);
    g_services.editorStarted = false;
}

void Reset(const _QvChunkHeaderInfo&, QvStream*) { ResetLevelState(); }

void ReinitMainLoop(const _QvChunkHeaderInfo& header, QvStream* stream) {
    MainLoopManager* manager = MainLoopManager::GetSingletonPtr();
    IMainLoop* pCurr = manager != nullptr ? manager->GetCurrent() : nullptr;
    ZU_ASSERT(pCurr);
    // The loop reads the chunk's payload from the stream itself.
    if (pCurr != nullptr) pCurr->Init(stream, header.length);
}

struct EditorCommand {
    uint32_t chunkId;
    ChunkHandlerFn handler;
};

constexpr EditorCommand kEditorCommands[] = {
    {START_SYSTEM_CHUNK_ID, StartSystem},
    {STOP_SYSTEM_CHUNK_ID, StopSystem},
    {RESET_CHUNK_ID, Reset},
    {REINIT_MAINLOOP_CHUNK_ID, ReinitMainLoop},
};

}  // namespace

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

void InitMainLoop(int32_t width, int32_t height, int32_t depth) {
    g_services = MainLoopServices{};
    g_services.slicer = new TOVU::Framework::TimeSlicer;
    GetHostFileSystemInfo();

    g_services.screenCamera = QVS::CameraHelper::Create(width, height, depth);
    MainLoop::Render::SetCamera(g_services.screenCamera);

    Qz2dOpen(g_services.screenCamera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);

    ZU_VERIFY(CEventHandler::Open(0, 0));
    RegisterSendMessageChunkHandler();
    SetEntityAddedCallback(OnEntityAdded);
    RegisterStudioStreamVersionHandler();
    new StreamManager;

    CResourceManager::InitHandlers();
    RegisterAssetChunkHandlers();
    QVS::ClumpHelper::Open();
    RegisterSystemMessages();

    RegisterLogicMessages();
    RegisterLogicChunkHandlers();
    MainLoop::Logic::SetRunningMode();

    RegisterRenderMessages();
    MainLoop::Render::RegisterChunkHandlers();

    g_services.debugTools = new DisplayDebugTools;
    SetSystemFlag(2, 1);
    QVS::Render::Poll();
    QVS::Render::Poll();

    const bool editorLink = UsesEditorLink();
#if !defined(HALDEN_FINAL)
    if (editorLink) {
        MainLoop::NetWork::Open();
        NetworkRegisterChunkHandlers();
    }
#endif
    for (const EditorCommand& command : kEditorCommands)
        StreamHandler::RegisterChunkHandler(command.chunkId, command.handler);

    CreateGameServices();
#if !defined(HALDEN_FINAL)
    if (editorLink) NetworkCreateMenu();
#else
    (void)editorLink;
#endif
}

void RunFrame() {
    TimingSystem* timing = TimingSystem::GetSingletonPtr();
    FrameTimingBeginFrame();
    if (timing != nullptr) timing->BeginFrame();
    {
        Phase phase("PreSim");
#if !defined(HALDEN_FINAL)
        if (UsesEditorLink()) NetworkPoll();
#endif
        SendSystemTick();
    }
    FrameTimingBeginSim();
    {
        Phase phase("Sim");
        QVS::Logic::Poll();
    }
    FrameTimingEndSim();
    {
        Phase phase("Render");
        QVS::Render::Poll();
    }
    FrameTimingEndRender();
    { Phase phase("PostRender"); }
    if (timing != nullptr) timing->EndFrame();
}

void ShutdownMainLoop() {
    DestroyGameServices();
    delete g_services.debugTools;
    g_services.debugTools = nullptr;
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    UnregisterStudioStreamVersionHandler();
#if !defined(HALDEN_FINAL)
    if (UsesEditorLink()) {
        NetworkUnregisterChunkHandlers();
        NetworkShutdown();
    }
#endif
    // Streams may still be loading when the program stops.
    if (StreamManager* streams = StreamManager::GetSingletonPtr()) streams->Stop();
    UnRegisterSystemMessages();
    UnregisterLogicChunkHandlers();
    UnRegisterLogicMessages();
    MainLoop::Render::UnregisterChunkHandlers();
    UnRegisterRenderMessages();
    SetEntityAddedCallback(nullptr);

    CResourceManager::RemoveAll();
    UnregisterAssetChunkHandlers();
    CResourceManager::ShutdownHandlers();
    delete StreamManager::GetSingletonPtr();
    QVS::ClumpHelper::Close();

    UnregisterSendMessageChunkHandler();
    CEventHandler::Close();

    Qz2dClose();
    if (g_services.screenCamera != nullptr) QVS::CameraHelper::Destroy(g_services.screenCamera);
    MainLoop::Render::SetCamera(nullptr);

    for (const EditorCommand& command : kEditorCommands)
        StreamHandler::UnregisterChunkHandler(command.chunkId);
    delete g_services.slicer;
    g_services = MainLoopServices{};
}

void ResetLevelState() {
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEventHandler);
    if (SimManager* sim = SimManager::GetSingletonPtr()) sim->DeleteTransientEntities();
    CResourceManager::RemoveUnused();
}
