#pragma once

// The game services: the one owner of the game-wide managers, built in a
// fixed order when the main loop starts and taken down in close to the
// reverse order at shutdown; they also own the level services of the level
// being played. Each manager is a singleton reached through its own
// accessor; only this owner (and the level services) creates and deletes
// them. A manager that could not be allocated is missing: the steps that use
// it report through its accessor and skip it. Main thread only.

#include "statemachine/machineblockallocator.h"
#include "system/uiscreenhost.h"

class LevelServices;
class LumoInterface;

class GameServices {
public:
    GameServices();
    ~GameServices();
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;

    // Asserts "!m_pLevelServices" when they exist already.
    void CreateLevelServices();
    // Asserts "m_pLevelServices" when there are none.
    void DestroyLevelServices();
    LevelServices* GetLevelServices() const { return m_pLevelServices; }
    // Makes spare machine blocks of every size, up to a few of each: a
    // level's load may allocate, its running frames not, so a level calls
    // it as its load completes.
    void ReserveMachineBlocks();

private:
    // The state-machine manager's machine allocator over the global heap:
    // made before the managers and gone after them.
    TOVU::StateMachineSys::MachineBlockAllocator m_machineAllocator;
    LevelServices* m_pLevelServices = nullptr;
    // The UI player's interfaces, handed to the UI module and deleted here.
    LumoInterface* m_uiInterfaces[5] = {};
    // What the game's screens read of the game, installed while they live.
    UIScreenHost m_uiScreenHost;
};

// Asserts "!s_pServices" when they exist already.
void CreateGameServices();
// Asserts "s_pServices" when there are none.
void DestroyGameServices();
GameServices* GetGameServices();

// True when game services exist and hold level services.
bool HasLevelServices();
// Assert "s_pServices" when there are no game services, then as the members.
void CreateLevelServices();
void DestroyLevelServices();

// Each construction and teardown step of both owners names itself here, in
// the order taken; a step whose manager is missing is not named. Null (the
// default) stops the reports.
typedef void (*ServiceStepObserver)(const char* pStep);
void SetServiceStepObserver(ServiceStepObserver observer);
void ServiceStep(const char* pStep);
