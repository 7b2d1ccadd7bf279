// The four main loops and the level load.
#include "system/mainloops.h"

#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/assert.h"
#include "common/report.h"
#include "common/tokeniser.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/time/gametime.h"
#include "lumo_layer/uicallbackqueue.h"
#include "modules/ui/uiscreenmanager.h"
#include "system/debugfrontend.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"
#include "system/launchargs.h"
#include "system/levels.h"
#include "system/gameservices.h"
#include "system/multiplayergame.h"

namespace {

// Carries the game from start-up through the menus into a level and back. In the loops after
// start-up, Update runs one frame and answers stay or switch. A map name and start stream are
// chosen by the command line or a front end and stay in that loop's strings; GameMainLoop::Enter
// passes the previous loop's id to LoadLevel, which reads them there and builds the level. The
// front end and the game hold back a requested switch until UI callbacks and streams have drained,
// because Exit then tears down the level state.
constexpr const char* kFlowFileName = "flow/flow.flo";
constexpr const char* kFrontEndStreams[] = {"frontend\\GlobalFolder.str", "frontend\\frontend.str"};
constexpr uint16_t kFrontEndPriority = 32768;
constexpr uint32_t kUIScreenCloseFlags = LumoScreen::CLOSE_UNLOAD;
constexpr int32_t kGameMenuItemPriority = 2;

struct ReportSubsystemWord {
    const char* word;
    uint8_t subsystem;
};
constexpr ReportSubsystemWord kReportSubsystems[] = {{"sim", 1}, {"stream", 2}, {"audio", 3}};

uint32_t LoopId(const char* name) { return MainLoopManager::IdFromName(name); }

// The UI's deferred callbacks are done and the stream manager is idle.
bool Drained() {
    // A missing queue or stream manager counts as drained, so a switch does not wait for something
    // that does not exist.
    const UICallbackQueue* queue = UIGetCallbackQueue(nullptr);
    const StreamManager* streams = StreamManager::GetSingletonPtr();
    return (queue == nullptr || queue->IsEmpty()) && (streams == nullptr || streams->IsIdle());
}

// Cancels what is queued or loading and closes the screens' manager with its children.
void CancelStreamsAndScreen() {
    // Dropping the pending loads lets Drained come true without first finishing everything that
    // was queued.
    if (StreamManager* streams = StreamManager::GetSingletonPtr()) streams->CancelQueuedAndLoading();
    if (UIScreenManager* screens = UIScreenManager::GetSingletonPtr()) screens->Close(kUIScreenCloseFlags);
}

void SetUIMode(int32_t mode) {
    if (UIScreenManager* screens = UIScreenManager::GetSingletonPtr()) screens->SetMode(mode);
}

bool Equals(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

// One pair of enclosing quotes off a start-stream list given on the
// command line: the level splits the list itself.
std::string Unquoted(const char* text) {
    const size_t length = std::strlen(text);
    // The length test keeps a lone quote from matching itself, where length - 2 would wrap around.
    // "a,b" in quotes has length 5 and gives the 3 characters from index 1; unmatched quotes stay
    // as they are.
    if (length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0])
        return std::string(text + 1, length - 2);
    return text;
}

}  // namespace

// ---- start-up loop ----

void InitOnceMainLoop::Enter(uint32_t) {
    // Arguments are handled left to right, and both -mainloop and -stream call SetNext, so the
    // later of the two is applied last.
    const uint32_t count = GetNumArgs();
    for (uint32_t i = 0; i < count; ++i) {
        const char* arg = GetArg(i);
        if (Equals(arg, "-mainloop")) {
            if (i + 1 >= count) {
                ReportPrintf(REPORT_WARNING, "Warning -mainloop with no loop specified\n");
                continue;
            }
            // The word after is looked at again as an argument of its own.
            const char* name = GetArg(i + 1);
            const MainLoopManager* manager = MainLoopManager::GetSingletonPtr();
            if (manager != nullptr && manager->Find(LoopId(name)) != nullptr)
                SetNext(LoopId(name));
            else
                ReportPrintf(REPORT_WARNING, "Warning couldn't find mainloop %s\n", name);
        } else if (Equals(arg, "-rsubsys")) {
            // Everything goes off first, so the words that follow list what is left on: "-rsubsys
            // sim audio" enables 1 and 3, and no words at all leaves every subsystem off. Unknown
            // words are skipped silently.
            ReportDisableSubsystem(REPORT_SUBSYSTEM_ALL);
            while (i + 1 < count && GetArg(i + 1)[0] != '-') {
                const char* word = GetArg(++i);
                for (const ReportSubsystemWord& entry : kReportSubsystems)
                    if (Equals(word, entry.word)) ReportEnableSubsystem(entry.subsystem);
            }
        } else if (Equals(arg, "-rscreen")) {
            // Accepted for the launchers that still pass it.
        } else if (Equals(arg, "-stream")) {
            // Two words must follow, the map and then its streams. With 3 arguments and -stream at
            // index 1, 1 + 2 reaches the count and the option is refused.
            if (i + 2 >= count) {
                ReportPrintf(REPORT_ERROR, "ERROR: -stream arg with no stream specified\n");
                continue;
            }
            m_mapName = GetArg(i + 1);
            m_startStream = Unquoted(GetArg(i + 2));
            SetNext(LoopId("GameMainLoop"));
            // Steps over both words so that neither is read as an option; the loop's own increment
            // then moves to the argument after them.
            i += 2;
        }
    }
}

void InitOnceMainLoop::Init(void*, uint32_t) { ZU_ASSERT(0); }

// ---- debug front end ----

void DebugFEMainLoop::Enter(uint32_t) {
    // The pointer is not kept here: Update and Exit reach the object through its singleton.
    new DebugFrontEnd;
    // A name left from the last visit would make Update switch after its first frame.
    m_mapName.clear();
    m_startStream.clear();
}

void DebugFEMainLoop::Exit() {
    if (DebugFrontEnd::GetSingletonPtr() != nullptr) ResetLevelState();
}

int32_t DebugFEMainLoop::Update() {
    RunFrame();
    // Init has already loaded a level, so no map choice is needed. This is tested before the front
    // end is looked up, because Init has called Exit by then, and cleared so that it causes one
    // switch.
    if (m_loadRequested) {
        m_loadRequested = false;
        return MAINLOOP_SWITCH;
    }
    const DebugFrontEnd* frontEnd = DebugFrontEnd::GetSingletonPtr();
    ZU_ASSERT_MSG(frontEnd, "s_pSingleton");
    if (frontEnd != nullptr && !frontEnd->GetMapName().empty()) {
        m_mapName = frontEnd->GetMapName();
        m_startStream = frontEnd->GetStreamList();
    }
    // A name given through SetMap switches too, unless the front end's own choice has just
    // replaced it.
    return m_mapName.empty() ? MAINLOOP_STAY : MAINLOOP_SWITCH;
}

void DebugFEMainLoop::Init(void*, uint32_t) {
    m_loadRequested = true;
    // The old state goes first, since LoadLevel returns early while a level of the current kind
    // still exists.
    Exit();
    m_mapName.clear();
    m_startStream.clear();
    LoadLevel(LoopId("DebugFEMainLoop"), nullptr, nullptr);
}

bool DebugFEMainLoop::SetMap(const char* mapName, const char* startStream) {
    // Null becomes an empty string, because assigning a null pointer to a std::string is
    // undefined.
    m_mapName = mapName != nullptr ? mapName : "";
    m_startStream = startStream != nullptr ? startStream : "";
    return true;
}

// ---- front end ----

void FrontendMainLoop::Enter(uint32_t) {
    m_mapName.clear();
    m_startStream.clear();
    m_frontEndLoading = 0;
    m_mapRequested = 0;
    // Logic and rendering stay off until Update finds the streams queued by LoadFrontEnd finished.
    MainLoop::Logic::SetEnabled(false);
    MainLoop::Render::SetEnabled(false);
    if (DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr()) menus->SetToggleEnabled(false);
    // A finished mission comes back to the menus.
    if (MainLoopManager* manager = MainLoopManager::GetSingletonPtr()) {
        if (IMainLoop* game = manager->Find(LoopId("GameMainLoop")))
            game->SetNext(LoopId("FrontendMainLoop"));
    }
    GameFlowDatabase* db = GameFlowDatabase::GetSingletonPtr();
    GameFlowManager* flow = GameFlowManager::GetSingletonPtr();
    m_flowFault.clear();
    // A database that is still loaded from an earlier visit is kept, and the flow is not started
    // again here.
    if (db != nullptr && flow != nullptr && !db->IsLoaded()) {
        if (!db->Load(kFlowFileName)) m_flowFault = db->GetLoadFault();
        flow->Start();
        flow->Execute();
    }
}

int32_t FrontendMainLoop::Update() {
    RunFrame();
    // Once a map is requested the flow stands still, so it cannot start new work while the loop
    // waits to drain.
    if (m_mapRequested == 0) {
        if (GameFlowManager* flow = GameFlowManager::GetSingletonPtr()) flow->Update();
    }
    const StreamManager* streams = StreamManager::GetSingletonPtr();
    // Runs once for each LoadFrontEnd: the flag is cleared before logic, rendering and the menu
    // screens are switched on.
    if (m_frontEndLoading != 0 && (streams == nullptr || streams->IsIdle())) {
        m_frontEndLoading = 0;
        MainLoop::Logic::SetEnabled(true);
        MainLoop::Render::SetEnabled(true);
        InitTime();
        SetUIMode(UIScreenManager::MODE_FRONT_END);
    }
    return m_mapRequested != 0 && !m_mapName.empty() && Drained() ? MAINLOOP_SWITCH : MAINLOOP_STAY;
}

void FrontendMainLoop::Exit() {
    ShutdownTime();
    if (DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr()) {
#if !defined(HALDEN_FINAL)
        menus->SetToggleEnabled(true);  // the retail game never lets Start open it
#endif
        menus->Close();
    }
    ResetLevelState();
}

void FrontendMainLoop::Init(void*, uint32_t) {
    ReportPrintf(REPORT_ERROR,
                 "FrontendMainLoop::Init not implemented, re-load from studio does not work.\n");
}

void FrontendMainLoop::StartMap(const char* mapName, const char* startStream) {
    m_mapName = mapName != nullptr ? mapName : "";
    m_startStream = startStream != nullptr ? startStream : "";
    // Just records the request; Update makes the switch on a later frame, once the cancelled work
    // has drained.
    m_mapRequested = 1;
    CancelStreamsAndScreen();
}

void FrontendMainLoop::LoadFrontEnd() {
    static_assert(std::size(kFrontEndStreams) == std::extent_v<decltype(m_frontEndStreams)>);
    if (StreamManager* streams = StreamManager::GetSingletonPtr()) {
        for (size_t i = 0; i < std::size(kFrontEndStreams); ++i)
            m_frontEndStreams[i] = streams->QueueStream(kFrontEndStreams[i], kFrontEndPriority);
    }
    // Set even without a stream manager: Update treats that as idle and still opens the front end.
    m_frontEndLoading = 1;
}

LoadFault FrontendMainLoop::GetLoadFault() const {
    if (!m_flowFault.empty()) return {kFlowFileName, m_flowFault};
    // The handles are looked at just while a front-end load is running; before it they are not
    // filled in, and afterwards they may name streams that are gone.
    if (m_frontEndLoading == 0) return {};
    for (HStream handle : m_frontEndStreams) {
        LoadFault fault = StreamLoadFault(handle);
        if (fault.Failed()) return fault;
    }
    return {};
}

// ---- game ----

void GameMainLoop::Enter(uint32_t previousId) {
    m_exitRequested = 0;
    // A restart flag left set would make GetNext choose this loop again after a plain exit.
    m_restart = 0;
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pMenu = menus != nullptr ? menus->GetTopMenu() : nullptr;
    ZU_ASSERT(pMenu);
    DeleteItems();  // an Enter without an Exit keeps one pair
    if (pMenu != nullptr) {
        static constexpr std::pair<const char*, bool (GameMainLoop::*)()> lines[] = {
            {"Exit", &GameMainLoop::RequestExit}, {"Restart", &GameMainLoop::RequestRestart}};
        static_assert(std::size(lines) == std::tuple_size_v<decltype(m_items)>);
        for (size_t i = 0; i < std::size(lines); ++i) {
            m_items[i] = new DebugMenuItemVoidFunctor(lines[i].first, VoidFunctor<bool>(this, lines[i].second),
                                                      kGameMenuItemPriority);
            // Knowing its slot, an item can clear it whoever deletes the item. DeleteItems then
            // meets a null pointer, and deleting null does nothing.
            m_items[i]->SetHolder(&m_items[i]);
            pMenu->AddItem(m_items[i]);
        }
    }
    // The map is read from the previous loop and copied into this one's strings, so a later
    // restart has it. On a restart the previous loop is this one, and it reads back its own
    // strings.
    LoadLevel(previousId, &m_mapName, &m_startStream);
}

int32_t GameMainLoop::Update() {
    RunFrame();
    return m_exitRequested != 0 && Drained() ? MAINLOOP_SWITCH : MAINLOOP_STAY;
}

void GameMainLoop::Exit() {
    // The reverse of LoadLevel, which creates the services before the level: the level state goes
    // while the services still exist.
    ResetLevelState();
    DestroyLevelServices();
    // The level took what its streams made with it: their records go too, so
    // that the next level (this one again after "Restart") loads them from
    // their files rather than find them loaded and wait for ever.
    if (StreamManager* streams = StreamManager::GetSingletonPtr()) streams->Reset();
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    DebugMenu* pMenu = menus != nullptr ? menus->GetTopMenu() : nullptr;
    ZU_ASSERT(pMenu);
    DeleteItems();
    if (menus != nullptr) menus->Close();
}

// The menu items hold a pointer to this loop, so they must not outlive it.
GameMainLoop::~GameMainLoop() { DeleteItems(); }

// An item takes itself out of the page that holds it and clears its slot.
void GameMainLoop::DeleteItems() {
    for (DebugMenuItem* item : m_items) delete item;
}

// A restart outranks the stored next loop: after "Exit" the id set through SetNext is used, after
// "Restart" this loop's own.
uint32_t GameMainLoop::GetNext() { return m_restart != 0 ? LoopId("GameMainLoop") : m_nextId; }

void GameMainLoop::Init(void*, uint32_t) {
    ReportPrintf(REPORT_ERROR,
                 "GameMainLoop::Init not implemented, re-load from studio not working.\n");
}

bool GameMainLoop::RequestExit() {
    m_exitRequested = 1;
    CancelStreamsAndScreen();
    return true;
}

bool GameMainLoop::RequestRestart() {
    // Must be set before the switch, as GetNext reads it to choose the loop that follows.
    m_restart = 1;
    return RequestExit();
}

bool GameMainLoop::ChangeMap(const char* mapName, const char* startStream) {
    // The new names go into this loop's own strings, where LoadLevel finds them when the restart
    // enters this loop again.
    m_mapName = mapName != nullptr ? mapName : "";
    m_startStream = startStream != nullptr ? startStream : "";
    return RequestRestart();
}

// ---- level load ----

void LoadLevel(uint32_t loopId, std::string* pMapOut, std::string* pStartOut) {
    if (!HasLevelServices()) CreateLevelServices();
    const MultiplayerGame* game = MultiplayerGame::GetInstance();
    const bool multiplayer = game != nullptr && game->IsMultiplayerGame();
    // Calling again while a level of the current kind exists builds no second one and leaves the
    // output strings untouched.
    if (!multiplayer && SinglePlayerLevel::GetSingletonPtr() != nullptr) return;
    if (multiplayer && MultiplayerLevel::GetSingletonPtr() != nullptr) return;
    const MainLoopManager* manager = MainLoopManager::GetSingletonPtr();
    IMainLoop* pLoop = manager != nullptr ? manager->Find(loopId) : nullptr;
    ZU_CHECK(pLoop, );
    // Copies: the loop may be the one whose strings are written below.
    const char* map = pLoop->GetMapName();
    const char* start = pLoop->GetStartStream();
    const std::string mapName = map != nullptr ? map : "";
    const std::string startStream = start != nullptr ? start : "";
    if (!multiplayer) {
        SetUIMode(UIScreenManager::MODE_IN_GAME);
        // The copies turn null into an empty string, so the original pointers are tested again to
        // hand null on as null.
        new SinglePlayerLevel(map != nullptr ? mapName.c_str() : nullptr,
                              start != nullptr ? startStream.c_str() : nullptr);
    } else {
        SetUIMode(UIScreenManager::MODE_MULTIPLAYER);
        new MultiplayerLevel(map != nullptr ? mapName.c_str() : nullptr,
                             start != nullptr ? startStream.c_str() : nullptr);
    }
    // Both outputs depend on a start stream: when the loop gives none, the map name is not written
    // back either.
    if (pMapOut != nullptr && start != nullptr) {
        *pMapOut = mapName;
        if (pStartOut != nullptr) *pStartOut = startStream;
    }
}
