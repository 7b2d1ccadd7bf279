// The game-flow manager: its command queue, entry handlers and messages.
#include "system/gameflowmanager.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "system/gameflowdatabase.h"
#include "system/mainloops.h"

namespace {

// HandlePacket walks only the commands filed under this class name, so it must match the name used
// in the level data.
constexpr const char* kClassName = "GameFlowManager";
// The exit and restart messages carry a pointer the manager does not read.
constexpr const char* kMessageFormat = "BasePtrMsgData*";
constexpr uint16_t kMessagePriority = 0x8000;
// These are the ids found in the packets, so the numbers are part of the data format and can't be
// reordered here.
enum : uint32_t { kExitCommand = 0, kRestartCommand = 1 };

// The loop of that name, when it is the current one; else asserted.
template <typename Loop>
Loop* CurrentLoop(const char* name) {
    // A missing loop manager gives null without an assert. A loop that exists but is not current
    // asserts and gives null too, so callers only have to test the result.
    MainLoopManager* pManager = MainLoopManager::GetSingletonPtr();
    if (pManager == nullptr) return nullptr;
    const MainLoopManager& mm = *pManager;
    IMainLoop* loop = mm.Find(MainLoopManager::IdFromName(name));
    ZU_ASSERT(loop == mm.GetCurrent());
    if (loop == nullptr || loop != mm.GetCurrent()) return nullptr;
    // The cast is unchecked: the name passed in must be the one under which a loop of type Loop is
    // registered.
    return static_cast<Loop*>(loop);
}

}  // namespace

GameFlowManager::GameFlowManager() { m_EntryStack.reserve(ENTRY_STACK_RESERVE); }

GameFlowManager::~GameFlowManager() {
    // An id is registered only once a packet has named its message, so either may still be unset
    // here. Unlinking goes before unregistering, because the link refers to the registered id.
    for (CEventId* id : {&m_exitMsg, &m_restartMsg}) {
        if (!id->IsRegistered()) continue;
        if (IsLinkedToMsg(*id)) UnLinkMsg(*id);
        UnRegisterMsg(*id);
    }
}

void GameFlowManager::QueueCommand(int32_t kind, const GameFlowEntry* pEntry,
                                   const GameFlowEntry* pParam) {
    // A 17th command asserts in the queue and is dropped.
    m_commands.Push(Command{kind, pEntry, pParam});
}

bool GameFlowManager::Start() {
    // Exits are queued from the innermost entry outwards, since RunCommand pops an entry only when
    // it is on top of the stack. With game, mission and map entered, the order is map, mission,
    // game.
    for (auto it = m_EntryStack.rbegin(); it != m_EntryStack.rend(); ++it)
        QueueCommand(eCOMMAND_EXIT, *it, nullptr);
    // The loop above has already queued exits for what is entered. Left set, these pointers would
    // make SelectGame queue a second exit for the same entries.
    m_pCurrentMenu = nullptr;
    m_pCurrentGame = nullptr;
    m_pCurrentMission = nullptr;
    const GameFlowDatabase* db = GameFlowDatabase::GetSingletonPtr();
    if (db != nullptr && db->GetRootMenu() != nullptr) {
        SelectGame(-1);
        return true;
    }
    if (db == nullptr || db->GetGame(0) == nullptr) return false;
    SelectGame(0);
    SelectMission(0);
    return true;
}

// Leaves the current mission, game and menu, then enters the new choice. Only commands are queued,
// but the current pointers change at once, so SelectMission or Execute may follow before the next
// Update.
void GameFlowManager::SelectGame(int32_t gameId) {
    ZU_CHECK(!m_Executing, );
    // The mission goes before its game because it lies above it on the stack.
    for (const GameFlowEntry** current : {&m_pCurrentMission, &m_pCurrentGame, &m_pCurrentMenu}) {
        if (*current != nullptr) QueueCommand(eCOMMAND_EXIT, *current, nullptr);
        *current = nullptr;
    }
    const GameFlowDatabase* db = GameFlowDatabase::GetSingletonPtr();
    if (gameId == -1) {
        const GameFlowEntry* pMenu = db != nullptr ? db->GetRootMenu() : nullptr;
        ZU_CHECK(pMenu, );
        m_pCurrentMenu = pMenu;
        QueueCommand(eCOMMAND_ENTER, pMenu, nullptr);
        return;
    }
    const GameFlowEntry* pGame = db != nullptr ? db->GetGame(gameId) : nullptr;
    ZU_CHECK(pGame, );
    m_pCurrentGame = pGame;
    QueueCommand(eCOMMAND_ENTER, pGame, nullptr);
}

void GameFlowManager::SelectMission(int32_t index) {
    ZU_ASSERT(!m_Executing);
    ZU_ASSERT(m_pCurrentGame);
    if (m_Executing || m_pCurrentGame == nullptr) return;
    // The mission is looked up before anything is queued, so an index outside the game's list
    // leaves the current mission in place.
    const GameFlowEntry* pMission = m_pCurrentGame->GetMission(index);
    ZU_CHECK(pMission, );
    if (m_pCurrentMission != nullptr) QueueCommand(eCOMMAND_EXIT, m_pCurrentMission, nullptr);
    QueueCommand(eCOMMAND_ENTER, pMission, nullptr);
    m_pCurrentMission = pMission;
}

void GameFlowManager::Execute() {
    ZU_CHECK(!m_Executing, );
    m_Executing = true;
    // A mission takes precedence over a menu. Its own enter command may still be waiting; the
    // first child's is queued behind it, so the stack is still built from the outside in.
    const GameFlowEntry* pContainer = m_pCurrentMission != nullptr ? m_pCurrentMission : m_pCurrentMenu;
    if (pContainer == nullptr) {
        m_Executing = false;
        ReportPrintf(REPORT_ERROR, "No active menu or mission to execute\n");
        return;
    }
    // An empty list gives null; execution then ends at once, as no child could ever report that it
    // is done.
    const GameFlowEntry* pFirst = pContainer->GetEntry(0);
    if (pFirst == nullptr) {
        m_Executing = false;
        return;
    }
    QueueCommand(eCOMMAND_ENTER, pFirst, nullptr);
}

void GameFlowManager::Update() {
    if (m_commands.Empty()) {
        // An entry is updated only when no command is waiting, so its enter and its first update
        // fall in different calls. For a mission with maps A and B: one call enters A, a later one
        // updates A and queues its exit and child-done, and the next runs both and enters B in the
        // same pass.
        if (!m_EntryStack.empty()) RunCommand(Command{eCOMMAND_UPDATE, m_EntryStack.back(), nullptr});
        return;
    }
    // Commands that running a command queues are run in the same pass.
    Command command;
    while (!m_commands.Empty() && m_commands.Pop(command)) RunCommand(command);
}

// The handler for the entry's type runs first and the stack changes afterwards, so during an enter
// the new entry is not yet on the stack. Games have no handler but are still pushed and popped.
void GameFlowManager::RunCommand(const Command& command) {
    const GameFlowEntry* pE = command.pEntry;
    if (pE == nullptr) return;
    switch (pE->GetType()) {
        case eENTRY_TYPE_MENU: HandleMenu(command); break;
        case eENTRY_TYPE_MISSION: HandleMission(command); break;
        case eENTRY_TYPE_MAP: HandleMap(command); break;
        case eENTRY_TYPE_SCREEN: HandleScreen(command); break;
        case eENTRY_TYPE_MOVIE:
        case eENTRY_TYPE_OBJECTIVE:
        case eENTRY_TYPE_REQUIREMENT: HandleFinishAtUpdate(command); break;
        default: break;  // games take no command
    }
    if (command.kind == eCOMMAND_ENTER) {
        m_EntryStack.push_back(pE);
        // Holds as long as the stack has never outgrown the constructor's reservation; a ninth
        // nested entry would make the vector grow.
        ZU_ASSERT(m_EntryStack.capacity() == 8);
    } else if (command.kind == eCOMMAND_EXIT) {
        ZU_ASSERT_MSG(!m_EntryStack.empty() && m_EntryStack.back() == pE, "m_EntryStack.back() == pE");
        if (!m_EntryStack.empty() && m_EntryStack.back() == pE) m_EntryStack.pop_back();
    }
}

// Queues the exit before the child-done command: the container's handler expects to be on top of
// the stack again, which is true only once the child has been popped.
void GameFlowManager::FinishEntry(const GameFlowEntry* pEntry) {
    QueueCommand(eCOMMAND_EXIT, pEntry, nullptr);
    const GameFlowEntry* pContainer = m_pCurrentMission != nullptr ? m_pCurrentMission : m_pCurrentMenu;
    if (pContainer == nullptr) {
        ReportPrintf(REPORT_ERROR, "No active container\n");
        return;
    }
    QueueCommand(eCOMMAND_CHILD_DONE, pContainer, pEntry);
}

namespace {

// The child's place in the container's list, or -1 (asserted).
int32_t ChildIndex(const GameFlowEntry* pContainer, const GameFlowEntry* pChild,
                   [[maybe_unused]] const char* what) {
    int32_t index = -1;
    // Children are matched by address, which works because entries are read in place from the one
    // loaded image.
    for (int32_t i = 0; i < pContainer->NumEntries() && index < 0; ++i)
        if (pContainer->GetEntry(i) == pChild) index = i;
    ZU_ASSERT_MSG(index >= 0 && index < pContainer->NumEntries(), "%s", what);
    return index;
}

FrontendMainLoop* FrontEnd() { return CurrentLoop<FrontendMainLoop>("FrontendMainLoop"); }

}  // namespace

void GameFlowManager::HandleMenu(const Command& command) {
    if (command.kind != eCOMMAND_CHILD_DONE) return;
    const GameFlowEntry* pMenu = command.pEntry;
    ZU_ASSERT_MSG(!m_EntryStack.empty() && pMenu == m_EntryStack.back(), "pEntry == m_EntryStack.back()");
    const int32_t index = ChildIndex(pMenu, command.pParam, "index >= 0 && index < pMenu->NumEntries()");
    if (index < 0) return;
    // After the last child the menu stays entered and current, and only the executing flag drops.
    // With three entries, index 2 ends the run, while index 0 or 1 queues the next entry.
    if (index + 1 >= pMenu->NumEntries()) {
        m_Executing = false;
        return;
    }
    QueueCommand(eCOMMAND_ENTER, pMenu->GetEntry(index + 1), nullptr);
}

void GameFlowManager::HandleMission(const Command& command) {
    const GameFlowEntry* pMission = command.pEntry;
    if (command.kind == eCOMMAND_UPDATE) {
        // A mission is updated only when no child lies above it on the stack. If it is still
        // marked as executing then, with nothing queued, no child is left to move it on, so the
        // run ends and the front end is loaded. Once the run is over, further updates do nothing.
        if (!m_Executing) return;
        m_Executing = false;
        if (FrontendMainLoop* frontEnd = FrontEnd()) frontEnd->LoadFrontEnd();
        return;
    }
    if (command.kind != eCOMMAND_CHILD_DONE) return;
    ZU_ASSERT_MSG(!m_EntryStack.empty() && pMission == m_EntryStack.back(), "pEntry == m_EntryStack.back()");
    const int32_t index =
        ChildIndex(pMission, command.pParam, "index >= 0 && index < pMission->NumEntries()");
    if (index < 0) return;
    if (index + 1 >= pMission->NumEntries()) {
        m_Executing = false;
        // Unlike a menu, a finished mission also brings the front end back.
        if (FrontendMainLoop* frontEnd = FrontEnd()) frontEnd->LoadFrontEnd();
        return;
    }
    QueueCommand(eCOMMAND_ENTER, pMission->GetEntry(index + 1), nullptr);
}

void GameFlowManager::HandleMap(const Command& command) {
    if (command.kind == eCOMMAND_ENTER) {
        // The map is pushed onto the stack whether or not the front-end loop was there to start
        // it, so the flow still moves on at its next update.
        if (FrontendMainLoop* frontEnd = FrontEnd())
            frontEnd->StartMap(command.pEntry->GetMapName(), command.pEntry->GetStartStream());
    } else if (command.kind == eCOMMAND_UPDATE) {
        FinishEntry(command.pEntry);
    }
}

void GameFlowManager::HandleScreen(const Command& command) {
    if (command.kind != eCOMMAND_UPDATE) return;
    if (FrontendMainLoop* frontEnd = FrontEnd()) frontEnd->LoadFrontEnd();
    FinishEntry(command.pEntry);
}

void GameFlowManager::HandleFinishAtUpdate(const Command& command) {
    if (command.kind == eCOMMAND_UPDATE) FinishEntry(command.pEntry);
}

void GameFlowManager::HandleEvents(const CMsg& msg) {
    // Registration is tested first, so that a message the level data never named is not compared.
    const bool exit = m_exitMsg.IsRegistered() && msg.Id == GetMsgId(m_exitMsg);
    const bool restart = m_restartMsg.IsRegistered() && msg.Id == GetMsgId(m_restartMsg);
    if (!exit && !restart) return;
    GameMainLoop* game = CurrentLoop<GameMainLoop>("GameMainLoop");
    if (game == nullptr) return;
    // If both ids match the same message, restart wins over exit.
    if (restart)
        game->RequestRestart();
    else
        game->RequestExit();
}

void GameFlowManager::SetMessage(CEventId& id, const char* name) {
    // A later packet may name the message again. The old id is released first, so the handler
    // answers only to the latest name.
    if (id.IsRegistered()) {
        if (IsLinkedToMsg(id)) UnLinkMsg(id);
        UnRegisterMsg(id);
    }
    RegisterMsg(id, name, kMessageFormat);
    LinkMsg(id, kMessageFormat, kMessagePriority);
}

// Static, so it finds the manager through the singleton. A command that is unknown or has no
// readable name is reported and skipped while the rest still apply; the result is false only when
// there is no manager or no packet.
bool GameFlowManager::HandlePacket(const char*, const Guid&, HStream, const AttributePacket* pPacket) {
    GameFlowManager* self = GetSingletonPtr();
    if (self == nullptr || pPacket == nullptr) return false;
    for (AttributeCommandIterator it(pPacket, kClassName); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id != kExitCommand && id != kRestartCommand) {
            ReportPrintf(REPORT_ERROR, "Unknown attribute type\n");
            continue;
        }
        const char* name = it->GetAs_QvChar_ptr();
        if (name == nullptr) {
            ReportPrintf(REPORT_ERROR, "GameFlowManager: the message name of command %u does not "
                                       "end inside its command\n", id);
            continue;
        }
        self->SetMessage(id == kExitCommand ? self->m_exitMsg : self->m_restartMsg, name);
    }
    return true;
}
