#pragma once

// The four main loops. The start-up loop passes on at once; the others run
// one frame per update and stay. Main thread only.

#include "framework/mainloop/mainloopmanager.h"

// What every loop shares: the next loop id and no map.
class BasicMainLoop : public IMainLoop {
public:
    explicit BasicMainLoop(uint32_t nextId) : IMainLoop(nextId) {}
    void Enter(uint32_t) override {}
    void Exit() override {}
    // One frame; stays.
    int32_t Update() override;
    uint32_t GetNext() override { return m_nextId; }
    void SetNext(uint32_t nextId) override { m_nextId = nextId; }
    const char* GetMapName() override { return nullptr; }
    const char* GetStartStream() override { return nullptr; }
    void Init(void*, uint32_t) override {}
};

class InitOnceMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
    // Passes on without a frame.
    int32_t Update() override { return MAINLOOP_SWITCH; }
    // Not supported: asserts "0".
    void Init(void*, uint32_t) override;
};

class DebugFEMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
};

class FrontendMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
};

class GameMainLoop : public BasicMainLoop {
public:
    using BasicMainLoop::BasicMainLoop;
};
