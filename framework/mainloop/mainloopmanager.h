#pragma once

// The main loops and their manager. The program is always inside exactly one
// loop; the manager holds up to 16 loops by id (the name hash of the loop's
// name), knows the current one and switches on the loop's own request. It
// does not own the loops: whoever registers them creates and destroys them.
//
// Main thread only; no locking.

#include <cstdint>

#include "common/singleton.h"

// A loop's operations, in this order. Update answers 0 to stay, 1 to quit
// the program, 2 to switch to GetNext; any other value stays like 0.
class IMainLoop {
public:
    explicit IMainLoop(uint32_t nextId) : m_nextId(nextId) {}
    virtual ~IMainLoop() = default;
    // previousId: the loop that was left, 0 for the first loop.
    virtual void Enter(uint32_t previousId) = 0;
    virtual void Exit() = 0;
    virtual int32_t Update() = 0;
    virtual uint32_t GetNext() = 0;
    virtual void SetNext(uint32_t nextId) = 0;
    // Null when the loop has none.
    virtual const char* GetMapName() = 0;
    virtual const char* GetStartStream() = 0;
    // Re-initialisation asked for by the editor link: the stream positioned
    // at the chunk's payload of `size` bytes.
    virtual void Init(void* data, uint32_t size) = 0;

protected:
    uint32_t m_nextId;
};

enum : int32_t {
    MAINLOOP_STAY = 0,
    MAINLOOP_QUIT = 1,
    MAINLOOP_SWITCH = 2,
};

class MainLoopManager : public Singleton<MainLoopManager> {
public:
    enum : uint32_t { MAX_LOOPS = 16 };

    MainLoopManager();
    ~MainLoopManager() override;

    static uint32_t IdFromName(const char* name);

    // False, adding nothing, when the table is full. An id may be held twice;
    // the first entry wins in every lookup.
    bool Register(uint32_t id, IMainLoop* pLoop);
    void Unregister(uint32_t id);
    IMainLoop* Find(uint32_t id) const;
    // 0 when no entry holds the loop.
    uint32_t GetId(const IMainLoop* pLoop) const;
    IMainLoop* GetCurrent() const { return m_pCurrent; }
    void SetCurrent(IMainLoop* pCurr);
    // The loop of that id becomes current (null when none) and is entered
    // with previous id 0; no loop is left.
    void Start(uint32_t id);
    // One update of the current loop and the switch it asks for. False when
    // it asked to quit. A switch to an unknown id asserts and keeps the loop.
    bool Run();

private:
    struct Entry {
        uint32_t id;
        IMainLoop* pLoop;
    };
    IMainLoop* m_pCurrent = nullptr;
    Entry m_loops[MAX_LOOPS];
    uint32_t m_numLoops = 0;
};

// Asserts when there is no manager.
MainLoopManager& GetMainLoopManager();
