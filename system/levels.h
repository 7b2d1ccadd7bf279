#pragma once

// The single-player and multiplayer levels: each drives the loading of one
// map. Construction switches the logic and render polls off, queues the
// map's shared streams (its folder's "GlobalFolder.str" first, then the
// start-stream list) and waits for at most the first 4 of them. When they
// are in, the single-player level has the start checkpoint's stream set
// loaded (or completes at once when there is none), the multiplayer level
// completes at once; completing switches logic (running mode) and rendering
// on, and the single-player level then places its players at the start
// checkpoint. States: LOADING_SHARED -> LOADING -> LOADED, each step
// reported.
//
// A level links itself to "iMsgDeleteEventHandler": leaving the game loop
// deletes it. One level of each class at a time. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streammanager/streammanager.h"
#include "system/loadfault.h"
// iMsgStreamSetLoadComplete: a checkpoint's stream set is in.
#include "modules/streaming/streamsetmanager.h"

class Checkpoint;

class Level : public CEventHandler {
public:
    enum State : int32_t { LOADING_SHARED = 0, LOADING = 1, LOADED = 2 };
    enum : uint32_t { MAX_SHARED_STREAMS = 4, LEVEL_PRIORITY = 0x8000, MAX_STREAM_NAME = 256 };

    ~Level() override;
    void HandleEvents(const CMsg& msg) override;

    State GetState() const { return m_curState; }
    uint32_t GetNumSharedStreams() const { return m_numShared; }
    HStream GetSharedStream(uint32_t index) const {
        return index < m_numShared ? m_shared[index] : Framework::STREAM_HANDLE_INVALID;
    }
    // While the shared streams load, the first of them that failed: such a
    // level never loads. None otherwise.
    LoadFault GetLoadFault() const;

protected:
    // `className` prefixes the reports.
    Level(const char* className, const char* mapName, const char* startStreams);
    // Shared streams are in: the class's next step.
    virtual void OnSharedStreamsIn() = 0;
    virtual void OnLoadComplete() {}
    void CompleteLoad();

    const char* m_className;
    State m_curState = LOADING_SHARED;

private:
    bool SharedStreamsIn() const;

    bool m_setMsgRegistered = false;
    HStream m_shared[MAX_SHARED_STREAMS] = {};
    uint32_t m_numShared = 0;
};

class SinglePlayerLevel : public Level, public Singleton<SinglePlayerLevel> {
public:
    SinglePlayerLevel(const char* mapName, const char* startStreams);
    // Starts the start checkpoint's stream set, or completes the load.
    void LoadFromCheckpoint();
    // Asserts "m_curState != LOADING_SHARED".
    Checkpoint* GetStartCheckpoint() const;

private:
    void OnSharedStreamsIn() override { LoadFromCheckpoint(); }
    // Places every player of the player manager at the start checkpoint.
    void OnLoadComplete() override;
};

class MultiplayerLevel : public Level, public Singleton<MultiplayerLevel> {
public:
    MultiplayerLevel(const char* mapName, const char* startStreams);

private:
    void OnSharedStreamsIn() override { CompleteLoad(); }
    void OnLoadComplete() override;
};

