// The main-loop manager: the loop table, the current loop and the switch.
#include "framework/mainloop/mainloopmanager.h"

#include "common/hash.h"

// Keeps registered loops packed at the front of a fixed table and drives the current one. Start
// enters the first loop; after that each Run updates the current loop and carries out the stay,
// quit or switch it answers with.
MainLoopManager::MainLoopManager() {
    for (Entry& entry : m_loops) entry = Entry{0, nullptr};
}

MainLoopManager::~MainLoopManager() = default;

uint32_t MainLoopManager::IdFromName(const char* name) { return HashString(name); }

bool MainLoopManager::Register(uint32_t id, IMainLoop* pLoop) {
    ZU_ASSERT(pLoop);
    if (pLoop == nullptr || m_numLoops >= MAX_LOOPS) return false;
    m_loops[m_numLoops++] = Entry{id, pLoop};
    return true;
}

void MainLoopManager::Unregister(uint32_t id) {
    for (uint32_t i = 0; i < m_numLoops; ++i) {
        if (m_loops[i].id != id) continue;
        // Shifting down, instead of moving the last entry into the gap, keeps registration order,
        // on which the first-entry-wins lookup depends.
        for (uint32_t j = i + 1; j < m_numLoops; ++j) m_loops[j - 1] = m_loops[j];
        m_loops[--m_numLoops] = Entry{0, nullptr};
        return;
    }
}

IMainLoop* MainLoopManager::Find(uint32_t id) const {
    for (uint32_t i = 0; i < m_numLoops; ++i)
        if (m_loops[i].id == id) return m_loops[i].pLoop;
    return nullptr;
}

uint32_t MainLoopManager::GetId(const IMainLoop* pLoop) const {
    for (uint32_t i = 0; i < m_numLoops; ++i)
        if (m_loops[i].pLoop == pLoop) return m_loops[i].id;
    return 0;
}

void MainLoopManager::SetCurrent(IMainLoop* pCurr) {
    ZU_CHECK(pCurr, );
    m_pCurrent = pCurr;
}

void MainLoopManager::Start(uint32_t id) {
    m_pCurrent = Find(id);
    if (m_pCurrent != nullptr) m_pCurrent->Enter(0);
}

bool MainLoopManager::Run() {
    IMainLoop* pLoop = m_pCurrent;
    ZU_CHECK(pLoop, true);
    const int32_t result = pLoop->Update();
    if (result == MAINLOOP_QUIT) return false;
    if (result != MAINLOOP_SWITCH) return true;

    // The target is looked up before anything is left, so a failed lookup needs no undoing.
    IMainLoop* pNext = Find(pLoop->GetNext());
    // Leaving for nowhere would strand the program without a loop: stay.
    ZU_CHECK(pNext, true);
    // The old loop exits before the new one enters, and the new one is already current during its
    // Enter, which receives the old loop's id.
    pLoop->Exit();
    SetCurrent(pNext);
    pNext->Enter(GetId(pLoop));
    return true;
}

MainLoopManager& GetMainLoopManager() { return MainLoopManager::GetSingleton(); }
