/*
 * Builds the UI layer around the movie player and ties it to the engine's messages. Construction
 * fills the player's callback table, starts the player and links the ticks; activation links the
 * full-screen render message and puts a callback object's movie or "base" into "_level0". While
 * active, a running or paused tick advances the player and the render message draws it unless a
 * video plays. While inactive, with messages configured, the tick is passed on as a UI tick that
 * delivers queued input to the listeners. Teardown runs with the allocator still in place until
 * the objects that use it are gone.
 */
#include "lumo_layer/lumomanager.h"

#include <new>

#include "framework/mainloop/mainloop.h"
#include "framework/modules/videomanager/videomanager.h"
#include "framework/toolkits/time/gametime.h"
#include "lumo/lumoextobject.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumoauxsound.h"
#include "lumo_layer/lumoauxtext.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumolistener.h"
#include "lumo_layer/lumomsghandler.h"
#include "lumo_layer/lumosystem.h"

namespace {

constexpr uint16_t kTickPriority = EVENT_PRIORITY_DEFAULT;
constexpr uint16_t kRenderPriority = 0;

// A singleton the module builds when none lives yet; the one that lives is
// kept, so a repeated test activation reuses what the first built.
template <class T, class... Args>
void MakeOnce(Args&&... args) {
    // The pointer is not kept: the object is found again through GetSingletonPtr, and
    // DeleteIfPresent destroys it.
    if (T::GetSingletonPtr() == nullptr) new (std::nothrow) T(std::forward<Args>(args)...);
}

// Deleting null does nothing, so this also covers objects that the configuration left out or whose
// allocation failed.
template <class T>
void DeleteIfPresent() {
    delete T::GetSingletonPtr();
}

// Script objects go to the player's registry, which owns them from then on.
template <class T>
void RegisterScriptObject() {
    if (T::GetSingletonPtr() != nullptr) return;
    T* object = new T();
    // A refused object has not changed owner, so it is deleted here.
    if (object != nullptr && !LumoRegisterExtObject(object)) delete object;
}

}  // namespace

LumoModule::LumoModule(IAllocator* pAllocator, const LumoModuleConfig& config) : m_Config(config) {
    if (m_Config.messages) {
        CEventHandler::RegisterMsg(iMsgLumoActivate, "iMsgLumoActivate", nullptr);
        CEventHandler::RegisterMsg(iMsgLumoTick, "iMsgLumoTick", nullptr);
        CEventHandler::RegisterMsg(iMsgLumoDeactivate, "iMsgLumoDeactivate", nullptr);
    }
    // Has to run before the objects below are built, or it would replace the entries they install.
    InstallTempCallbacks();
    // Each of these overwrites the entries of the table that it serves.
    new (std::nothrow) LumoAuxMemory(pAllocator);
    new (std::nothrow) Lumo::AnimationManager();
    // Built after LumoAuxMemory because its table takes storage from that allocator; without one
    // it would refuse the commands added below. The extern tables depend on the same order.
    new (std::nothrow) LumoCommand(COMMAND_CAPACITY);
    new (std::nothrow) LumoRender(m_Config.textFlow != 0);
    new (std::nothrow) LumoDebugCallbacks();
    if (m_Config.externs) {
        new (std::nothrow) LumoExternCallbacks();
        MakeExternData();
    }
    if (m_Config.test) new (std::nothrow) LumoTestCallbackObject();
    if (m_Config.messages) new (std::nothrow) LumoListenerRegistry();

    gLumoFuncs.pfnAllocateString = LUMOCallback_AllocateString;
    gLumoFuncs.pfnDeallocateString = LUMOCallback_DeallocateString;
    gLumoFuncs.pfnDrawString = LUMOCallback_DrawString;
    gLumoFuncs.pfnLoadSound = LUMOCallback_LoadSound;
    gLumoFuncs.pfnStartSound = LUMOCallback_StartSound;
    gLumoFuncs.pfnFreeSound = LUMOCallback_FreeSound;
    gLumoFuncs.pfnStartSoundStream = LUMOCallback_StartSoundStream;
    gLumoFuncs.pfnCommand = LUMOCallback_Command;

    if (LumoCommand* commands = LumoCommand::GetSingletonPtr()) {
        // The number is the word count a call must have: CallCommand with the text "a b" counts 2
        // and does not match this entry.
        commands->AddCommand("StartSoundStream", 3, LUMOCommand_StartSoundStream);
        commands->AddCommand("SetCurrentLanguage", 1, LUMOCommand_SetCurrentLanguage);
    }
    if (LumoRender* render = LumoRender::GetSingletonPtr()) {
        LumoRender::SetStageSize(m_Config.stageWidth, m_Config.stageHeight);
        render->Init(MainLoop::Render::GetCamera());
    }

    // The player's own allocator comes up before the player, and the destructor shuts them down in
    // the reverse order.
    LumoAllocatorInit(ALLOCATOR_SIZE, ALLOCATOR_SIZE, ALLOCATOR_SIZE, ALLOCATOR_SIZE);
    LumoInit(nullptr);

    // Script objects are handed to the player's registry, so this waits until LumoInit has run.
    if (m_Config.system) RegisterScriptObject<LumoSystem>();
    if (m_Config.text) RegisterScriptObject<LumoTextObject>();
    if (m_Config.msgHandler) RegisterScriptObject<LumoMsgHandler>();

    // Registered here but linked only by Activate, so an inactive module receives no render
    // message.
    CEventHandler::RegisterMsg(m_RenderFullScreenMsg, "iMsgDoRenderFullScreen", "QvCamera*");
    // Ticks are linked last, when everything HandleEvents uses has been built.
    LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
    LinkMsg(iMsgPausedTick, nullptr, kTickPriority);
    if (m_Config.messages) LinkMsg(iMsgLumoTick, nullptr, kTickPriority);
}

LumoModule::~LumoModule() {
    // The ticks are unlinked first, so none arrives while the objects are being taken down.
    if (m_Config.messages) UnLinkMsg(iMsgLumoTick);
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    // Must come before the lines below: it unlinks the render message, which has to be registered
    // still, and empties "_level0", which needs a running player.
    Deactivate();
    CEventHandler::UnRegisterMsg(m_RenderFullScreenMsg);
    LumoShutdown();
    LumoAllocatorShutdown();

    DeleteIfPresent<LumoCommand>();
    DeleteIfPresent<LumoListenerRegistry>();
    // A test activation may have attached this object without the test flag.
    if (m_pCallbackObject != nullptr && m_pCallbackObject == LumoTestCallbackObject::GetSingletonPtr())
        m_pCallbackObject = nullptr;
    DeleteIfPresent<LumoTestCallbackObject>();
    if (m_pExternData != nullptr) {
        // The table was built by placement new in a block from Alloc, so it is destroyed by hand
        // and the block returned through Free. Both need the UI allocator, hence the place ahead
        // of LumoAuxMemory's deletion.
        m_pExternData->~LumoExternData();
        Free(m_pExternData);
        m_pExternData = nullptr;
    }
    DeleteIfPresent<LumoExternCallbacks>();
    DeleteIfPresent<LumoDebugCallbacks>();
    DeleteIfPresent<LumoRender>();
    DeleteIfPresent<Lumo::AnimationManager>();
    DeleteIfPresent<LumoAuxMemory>();

    if (m_Config.messages) {
        CEventHandler::UnRegisterMsg(iMsgLumoDeactivate);
        CEventHandler::UnRegisterMsg(iMsgLumoTick);
        CEventHandler::UnRegisterMsg(iMsgLumoActivate);
    }
}

void LumoModule::HandleEvents(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.GetMsgId();
    if (id == nullptr) return;
    // Both ticks lead here, so the UI keeps running while the game is paused.
    if (id == GetMsgId(iMsgRunningTick) || id == GetMsgId(iMsgPausedTick)) {
        // Runs before the player's update, so the movie advances with this tick's input. It runs
        // while the layer is inactive too.
        if (LumoInputInterface* input = GetInputHandler()) input->Update();
        if (m_Active) {
            // Seconds become whole milliseconds with the fraction dropped: 0.0167 s gives 16.
            LumoUpdate(static_cast<uint32_t>(GetUnscaledDeltaSeconds() * 1000.0f));
        } else if (m_Config.messages) {
            // The module links this message itself, so it comes back to the last branch below,
            // where the queue is dispatched.
            CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
        }
    } else if (id == GetMsgId(m_RenderFullScreenMsg)) {
        LumoRender* render = LumoRender::GetSingletonPtr();
        // The message's data is the camera's address, matching the "QvCamera*" it was registered
        // and linked with.
        QvCamera* camera = reinterpret_cast<QvCamera*>(msg.Data);
        if (render == nullptr) return;
        // A full-motion video fills the screen while it plays; the screens
        // behind it show again once it has closed. The frame's depth is
        // cleared all the same: the subtitles write depth in front of the
        // picture, and kept, it would hold their pixels against the next
        // pictures and subtitles.
        if (VideoManager::IsPlaying())
            LumoRender::ClearDepth(camera);
        else
            render->Render(camera);
    } else if (id == GetMsgId(iMsgLumoTick)) {
        if (LumoListenerRegistry* listeners = LumoListenerRegistry::GetSingletonPtr()) listeners->Dispatch();
    }
}

void LumoModule::MakeExternData() {
    // Test activations call this repeatedly; the first table is kept, so pointers to it stay
    // valid.
    if (m_pExternData != nullptr) return;
    if (void* block = Alloc(sizeof(LumoExternData))) m_pExternData = new (block) LumoExternData(EXTERN_CAPACITY);
}

// Runs before SetCallbackObject, which silently skips the extern callbacks and the message handler
// when they do not exist.
void LumoModule::BuildTestObjects() {
    MakeOnce<LumoExternCallbacks>();
    MakeExternData();
    MakeOnce<LumoTestCallbackObject>();
    RegisterScriptObject<LumoMsgHandler>();
}

void LumoModule::Activate(bool test) {
    // A second call changes nothing, even if it asks for the test setup and the first did not.
    if (m_Active) return;
    LinkMsg(m_RenderFullScreenMsg, "QvCamera*", kRenderPriority);
    m_Active = 1;
    if (test) BuildTestObjects();
    if (m_Config.test || test) {
        // If the test object could not be built this passes null, and no movie is loaded.
        SetCallbackObject(LumoTestCallbackObject::GetSingletonPtr());
    } else {
        ZU_ASSERT(IsSafeToActivate());
        LumoLoadMovie("base", "_level0");
    }
    // Sent last, so receivers find the layer marked active and its movie already requested.
    if (m_Config.messages) CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoActivate));
}

void LumoModule::Deactivate() {
    if (!m_Active) return;
    // Sent before anything is undone: receivers still find the callback object attached and the
    // layer active.
    if (m_Config.messages) CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoDeactivate));
    // An attached object unloads "_level0" as it goes; this also covers a
    // test activation made without the test flag, whose object would
    // otherwise stay attached to an inactive layer.
    if (m_pCallbackObject != nullptr)
        SetCallbackObject(nullptr);
    else
        LumoLoadMovie("", "_level0");
    m_Active = 0;
    UnLinkMsg(m_RenderFullScreenMsg);
}

bool LumoModule::IsAnimationLoaded(const char* name) {
    Lumo::AnimationManager* animations = Lumo::AnimationManager::GetSingletonPtr();
    return animations != nullptr && animations->FindLoaded(name) != nullptr;
}

// Null only detaches. Passing the object already attached unloads it and loads it afresh.
void LumoModule::SetCallbackObject(LumoCallbackObject* object) {
    LumoMsgHandler* msgHandler = LumoMsgHandler::GetSingletonPtr();
    LumoExternCallbacks* externs = LumoExternCallbacks::GetSingletonPtr();
    if (m_pCallbackObject != nullptr) {
        // The old object unloads while its table and message target are still connected, so its
        // movie does not lose them before it is gone.
        m_pCallbackObject->Unload();
        if (externs != nullptr) externs->SetExternData(nullptr);
        if (msgHandler != nullptr) msgHandler->SetTarget(nullptr);
        m_pCallbackObject = nullptr;
    }
    if (object == nullptr) return;
    m_pCallbackObject = object;
    if (msgHandler != nullptr) msgHandler->SetTarget(object);
    if (externs != nullptr) externs->SetExternData(&object->GetExternData());
    // Loading comes last, so the movie's scripts find their message target and extern table from
    // the start.
    object->Load();
}

void* LumoModule::Alloc(uint32_t size) {
    IAllocator* allocator = LumoAuxMemory::CurrentAllocator();
    if (allocator == nullptr) return nullptr;
    AllocParam params(Zu::Allocator::ALLOC_PARAM_NONE, 0);
    return allocator->Alloc(size, &params);
}

// The block goes to the current allocator, which must therefore be the one that Alloc took it
// from.
void LumoModule::Free(void* block) {
    IAllocator* allocator = LumoAuxMemory::CurrentAllocator();
    if (allocator != nullptr && block != nullptr) allocator->Free(block, 0);
}

void LumoModule::Set(Slot slot, LumoInterface* handler, const char* unsetCheck) {
#if !defined(HALDEN_FINAL)
    // Reported with the check's own text, one site per slot.
    static uint8_t enable[NUM_SLOTS] = {1, 1, 1, 1, 1};
    // A filled slot is reported but still replaced below; final builds replace it without a
    // report. The flags are shared by all modules, and a slot beyond the five initialisers would
    // start at 0 and go unreported.
    if (m_handlers[slot] != nullptr && enable[slot])
        zu_assert_detail::SiteFailed(&enable[slot], unsetCheck, __FILE__, __LINE__, ASSERT);
#else
    (void)unsetCheck;
#endif
    // A null handler would leave the layer calling through nothing; the slot
    // keeps what it had.
    ZU_CHECK(handler, );
    m_handlers[slot] = handler;
}

void LumoModule::SetInputHandler(LumoInputInterface* handler) {
    Set(INPUT, handler, "m_pInputHandler == 0");
    // Set has refused the null and kept the old handler, whose buttons must stay as they are.
    if (handler == nullptr) return;
    handler->EnableAllButtons();
    handler->Enable();
}

void LumoModule::ClearInputHandler() {
    LumoInputInterface* input = GetInputHandler();
    if (input == nullptr) return;
    input->DisableAllButtons();
    input->Disable();
    // Written directly because Set refuses null. The handler is switched off first, while the slot
    // still leads to it.
    m_handlers[INPUT] = nullptr;
}
