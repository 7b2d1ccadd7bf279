#pragma once

// The four main loops. InitOnceMainLoop reads the launch arguments and
// passes on at once; DebugFEMainLoop runs the debug front end until a map is
// picked; FrontendMainLoop runs the game flow until a mission's map starts;
// GameMainLoop builds the level of its map and runs it until the level is
// left. Every loop but the first runs one frame per update. A loop answers
// 2 (switch) only once the UI's deferred callbacks and the stream manager
// have drained. Main thread only.
//
// Launch words, read by InitOnceMainLoop (option words in any case):
//   -mainloop NAME   start in the loop of that name
//   -rsubsys WORD..  only these report subsystems: sim, stream, audio
//   -rscreen         accepted and ignored
//   -stream MAP LIST start the game loop on MAP with the start-stream LIST
//                    (one pair of enclosing quotes is taken off LIST)
// The later of -mainloop and -stream decides.

#include <array>
#include <cstdint>
#include <string>

#include "framework/mainloop/mainloopmanager.h"
#include "system/loadfault.h"

class DebugMenuItem;

// The names the program registers its loops under, which -mainloop takes.
inline constexpr const char* kMainLoopNames[] = {"InitOnceMainLoop", "DebugFEMainLoop", "GameMainLoop",
                                                 "FrontendMainLoop"};

// What every loop shares: the next loop id, a map name and a start list.
class BasicMainLoop : public IMainLoop {
public:
    explicit BasicMainLoop(uint32_t nextId) : IMainLoop(nextId) {}
    void Enter(uint32_t) override {}
    void Exit() override {}
    uint32_t GetNext() override { return m_nextId; }
    void SetNext(uint32_t nextId) override { m_nextId = nextId; }
    // Null when empty.
    const char* GetMapName() override { return m_mapName.empty() ? nullptr : m_mapName.c_str(); }
    const char* GetStartStream() override {
        return m_startStream.empty() ? nullptr : m_startStream.c_str();
    }

protected:
    std::string m_mapName;
    std::string m_startStream;
};

class InitOnceMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
    // Parses the launch arguments.
    void Enter(uint32_t previousId) override;
    // Passes on without a frame.
    int32_t Update() override { return MAINLOOP_SWITCH; }
    // Not supported: asserts "0".
    void Init(void*, uint32_t) override;
};

class DebugFEMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
    void Enter(uint32_t previousId) override;
    void Exit() override;
    int32_t Update() override;
    // Re-initialised by the editor: an empty level for the editor to fill.
    void Init(void*, uint32_t) override;
    bool SetMap(const char* mapName, const char* startStream);

private:
    bool m_loadRequested = false;
};

class FrontendMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
    void Enter(uint32_t previousId) override;
    void Exit() override;
    int32_t Update() override;
    void Init(void*, uint32_t) override;
    // Hands a mission's map over: the loop switches once the UI and the
    // stream manager have drained. Cancels every queued and loading stream.
    void StartMap(const char* mapName, const char* startStream);
    // Queues "frontend\GlobalFolder.str" and "frontend\frontend.str".
    void LoadFrontEnd();
    bool IsMapRequested() const { return m_mapRequested != 0; }
    // What keeps the front end from ever showing: its flow file refused,
    // or one of its two streams failed while they load. None otherwise.
    LoadFault GetLoadFault() const;

private:
    uint32_t m_frontEndLoading = 0;
    uint32_t m_mapRequested = 0;
    std::string m_flowFault;  // why the flow file was refused on entry
    HStream m_frontEndStreams[2] = {};
};

class GameMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
    void Enter(uint32_t previousId) override;
    void Exit() override;
    int32_t Update() override;
    // "GameMainLoop" while a restart is asked for.
    uint32_t GetNext() override;
    void Init(void*, uint32_t) override;
    // Each cancels every queued and loading stream; the loop leaves once
    // they have drained.
    bool RequestExit();
    bool RequestRestart();
    bool ChangeMap(const char* mapName, const char* startStream);
    // Deletes the menu items it still has.
    ~GameMainLoop() override;

private:
    void DeleteItems();

    uint32_t m_exitRequested = 0;
    uint32_t m_restart = 0;
    // "Exit" and "Restart" while they live: whichever deletes an item, the
    // loop or the menu tree that holds it, the item clears its slot here, so
    // a tree replaced meanwhile leaves nothing to delete twice.
    std::array<DebugMenuItem*, 2> m_items{};
};

// Builds the level of the loop `loopId`'s map, unless one of the kind to
// build exists; creates the level services first when there are none. When
// `pMapOut` is given and the loop has a start list, copies both out.
void LoadLevel(uint32_t loopId, std::string* pMapOut, std::string* pStartOut);
