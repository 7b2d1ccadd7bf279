#pragma once

// The game-flow manager: runs the entries of the game-flow database. It
// keeps the current menu, game and mission, a stack of the entries that are
// entered (innermost last) and a queue of up to 16 commands; every
// operation only queues commands, and Update works them once per front-end
// frame. Entering a map entry hands its map to the front-end loop
// (FrontendMainLoop::StartMap); the map finishes at its first update after
// the game loop has handed control back. Screens, movies, objectives and
// requirements finish at their first update. Two messages that the level
// data names ("GameFlowManager" packets: command 0 the exit message, 1 the
// restart message) end or restart the game loop.
//
// Created by the game services. Main thread only.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "common/queue.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streammanager/streammanager.h"

class AttributePacket;
class GameFlowEntry;

class GameFlowManager : public CEventHandler, public Singleton<GameFlowManager> {
public:
    enum CommandKind : int32_t {
        eCOMMAND_ENTER = 0,
        eCOMMAND_EXIT = 1,
        eCOMMAND_CHILD_DONE = 2,  // the parameter is the child that finished
        eCOMMAND_UPDATE = 3,
    };
    struct Command {
        int32_t kind;
        const GameFlowEntry* pEntry;
        const GameFlowEntry* pParam;
    };
    enum : int32_t { ENTRY_STACK_RESERVE = 8, COMMAND_QUEUE_SIZE = 16 };

    GameFlowManager();
    ~GameFlowManager() override;

    // Exits everything entered and selects the root menu, else game 0 and
    // its mission 0. False when the flow has neither.
    bool Start();
    // -1: the root menu. Asserts "!m_Executing".
    void SelectGame(int32_t gameId);
    // A mission of the current game. Asserts "!m_Executing".
    void SelectMission(int32_t index);
    // Runs the current mission, else the current menu, from its first entry.
    void Execute();
    // Works the queue once; with nothing queued, updates the innermost entry.
    void Update();

    const GameFlowEntry* GetCurrentMenu() const { return m_pCurrentMenu; }
    const GameFlowEntry* GetCurrentGame() const { return m_pCurrentGame; }
    const GameFlowEntry* GetCurrentMission() const { return m_pCurrentMission; }
    bool IsExecuting() const { return m_Executing; }
    const std::vector<const GameFlowEntry*>& GetEntryStack() const { return m_EntryStack; }

    // The exit and restart messages.
    void HandleEvents(const CMsg& msg) override;

    // The "GameFlowManager" class handler of the sim manager.
    static bool HandlePacket(const char* pClassName, const Guid& instanceId, HStream stream,
                             const AttributePacket* pPacket);

private:
    void QueueCommand(int32_t kind, const GameFlowEntry* pEntry, const GameFlowEntry* pParam);
    void RunCommand(const Command& command);
    void FinishEntry(const GameFlowEntry* pEntry);
    void SetMessage(CEventId& id, const char* name);

    void HandleMenu(const Command& command);
    void HandleMission(const Command& command);
    void HandleMap(const Command& command);
    void HandleScreen(const Command& command);
    void HandleFinishAtUpdate(const Command& command);

    std::vector<const GameFlowEntry*> m_EntryStack;
    Queue<Command> m_commands{COMMAND_QUEUE_SIZE};
    const GameFlowEntry* m_pCurrentMenu = nullptr;
    const GameFlowEntry* m_pCurrentGame = nullptr;
    const GameFlowEntry* m_pCurrentMission = nullptr;
    bool m_Executing = false;
    CEventId m_exitMsg;
    CEventId m_restartMsg;
};
