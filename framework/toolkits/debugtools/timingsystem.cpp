// The frame profiler's log, its replay into the element tree and the frame cap.
#include "framework/toolkits/debugtools/timingsystem.h"

#include <cstring>

#include "common/assert.h"
#include "framework/toolkits/debugtools/timingwalk.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"

namespace {

constexpr const char* kRootName = "Root";
constexpr float kMicrosecondsPerCycle = 1000000.0f / static_cast<float>(TimingSystem::kCyclesPerSecond);

uint32_t Now() { return static_cast<uint32_t>(platform::kernel::CycleCount()); }

}  // namespace

TimingSystem::TimingSystem()
    : m_LoggedCommands{},
      m_CurrentNumberOfLoggedCommands(0),
      m_Elements{},
      m_CurrentNumberOfElements(0),
      m_HistElements{},
      m_CurrentNumberOfHistElements(0),
      m_FrameRateCap(0),
      m_PauseState(0),
      m_ResetRequested(0),
      m_lastFrameMicroseconds(0.0f),
      m_names{},
      m_nameGeneration(1),
      m_firstElements{},
      m_replay(1),
      m_elementsFullReported(false),
      m_historyFullReported(false) {
    m_Elements[0].m_pName = kRootName;
}

TimingSystem::~TimingSystem() = default;

TimingCommand* TimingSystem::TakeCommand() {
    if (m_PauseState != 0) return nullptr;
    ZU_CHECK_MSG(m_CurrentNumberOfLoggedCommands < MAX_NUMBER_OF_LOGGED_COMMANDS, nullptr,
                 "No more room in array of logged commands. Max is %d", MAX_NUMBER_OF_LOGGED_COMMANDS);
    return &m_LoggedCommands[m_CurrentNumberOfLoggedCommands++];
}

void TimingSystem::BeginTiming(const char* pParent, const char* pName) {
    TimingCommand* pCommand = TakeCommand();
    if (pCommand == nullptr) return;
    pCommand->m_Type = TIMING_CMD_BEGIN;
    pCommand->m_pParent = pParent != nullptr ? pParent : kRootName;
    pCommand->m_pName = pName;
    pCommand->m_Time = Now();
}

void TimingSystem::EndTiming(const char* pName) {
    const uint32_t time = Now();
    TimingCommand* pCommand = TakeCommand();
    if (pCommand == nullptr) return;
    pCommand->m_Type = TIMING_CMD_END;
    pCommand->m_pParent = nullptr;
    pCommand->m_pName = pName;
    pCommand->m_Time = time;
}

void TimingSystem::RestartTiming(const char* pName) {
    TimingCommand* pCommand = TakeCommand();
    if (pCommand == nullptr) return;
    pCommand->m_Type = TIMING_CMD_RESTART;
    pCommand->m_pParent = nullptr;
    pCommand->m_pName = pName;
    pCommand->m_Time = Now();
}

void TimingSystem::BeginFrame() {
    if (m_PauseState == -1) m_PauseState = 0;
    if (m_ResetRequested != 0) {
        for (int32_t i = 0; i < m_CurrentNumberOfHistElements; ++i) {
            m_HistElements[i].m_MinHierTime = 0;
            m_HistElements[i].m_MaxHierTime = 0;
        }
        m_ResetRequested = 0;
    }
    if (m_PauseState == 0) {
        m_CurrentNumberOfLoggedCommands = 0;
        m_Elements[0].m_Start = Now();
    }
}

void TimingSystem::EndFrame() {
    if (m_PauseState == 0) {
        const uint32_t time = Now();
        DispatchCommands();
        m_Elements[0].m_HierTime = ElapsedCycles(m_Elements[0].m_Start, time);
    }
    m_lastFrameMicroseconds = static_cast<float>(ComputeTimes()) * kMicrosecondsPerCycle;
    if (m_FrameRateCap == 0) return;
    const float share = 1000000.0f / static_cast<float>(m_FrameRateCap);
    // Whole milliseconds, cut: a rounded-up sleep would end the frame past
    // its share. The sleep falls outside the measured frame.
    if (share > m_lastFrameMicroseconds)
        platform::kernel::SleepWholeMilliseconds(static_cast<uint32_t>((share - m_lastFrameMicroseconds) * 0.001f));
}

void TimingSystem::DispatchCommands() {
    m_elementsFullReported = false;
    m_historyFullReported = false;
    TimingElement& root = m_Elements[0];
    const uint32_t start = root.m_Start;
    root = TimingElement{};
    root.m_Start = start;
    root.m_pName = kRootName;
    // The root stands for the frame: one call a frame.
    root.m_NumCalls = 1;
    // A new tree: every first element is looked for again (0 is never current).
    if (++m_replay == 0) m_replay = 1;
    root.m_pHist = FindOrAddHistElement(kRootName);
    m_CurrentNumberOfElements = 1;
    for (int32_t i = 0; i < m_CurrentNumberOfLoggedCommands; ++i) {
        const TimingCommand& command = m_LoggedCommands[i];
        switch (command.m_Type) {
            case TIMING_CMD_BEGIN:
                FindOrAddElement(command.m_pParent, command.m_pName);
                SetElementStart(command.m_pName, command.m_Time);
                break;
            case TIMING_CMD_RESTART: SetElementStart(command.m_pName, command.m_Time); break;
            case TIMING_CMD_END: SetElementEnd(command.m_pName, command.m_Time); break;
            default: ZU_FATAL("Command type %d not dispatched", static_cast<int>(command.m_Type)); break;
        }
    }
}

TimingHistElement* TimingSystem::CachedHistElement(const char* pName) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(pName);
    NameSlot& slot = m_names[((key >> 2) ^ (key >> 10)) % kNameSlots];
    if (slot.generation != m_nameGeneration || slot.pName != pName)
        slot = NameSlot{pName, const_cast<TimingHistElement*>(FindHistElement(pName)), m_nameGeneration};
    return slot.pHist;
}

TimingElement* TimingSystem::FindMutableElement(const char* pName) {
    TimingHistElement* pHist = CachedHistElement(pName);
    // A name without an entry is rare (a name never begun, or a full
    // history): walked every time.
    if (pHist == nullptr)
        return const_cast<TimingElement*>(static_cast<const TimingSystem*>(this)->FindElement(pName));
    FirstElement& first = m_firstElements[pHist - m_HistElements];
    if (first.replay != m_replay) {
        first.pElement = const_cast<TimingElement*>(static_cast<const TimingSystem*>(this)->FindElement(pName));
        first.replay = m_replay;
    }
    return first.pElement;
}

const TimingElement* TimingSystem::FindElement(const char* pName) const {
    // Every text has one history entry, so two elements with entries have
    // equal names exactly when they share the entry: the walk compares
    // pointers, and texts only where the history had no room.
    const TimingHistElement* pHist = FindHistElement(pName);
    const TimingElement* pFound = nullptr;
    TimingWalk::PreOrder(&m_Elements[0], [&](const TimingElement* pElement) {
        const bool same = pHist != nullptr && pElement->m_pHist != nullptr
                              ? pElement->m_pHist == pHist
                              : TimingWalk::SameName(pElement->m_pName, pName);
        if (!same) return true;
        pFound = pElement;
        return false;
    });
    return pFound;
}

const TimingHistElement* TimingSystem::FindHistElement(const char* pName) const {
    // Entries have distinct texts, so an entry with the very pointer is the
    // one a comparison of texts would find first; most names are found so.
    for (int32_t i = 0; i < m_CurrentNumberOfHistElements; ++i)
        if (m_HistElements[i].m_pName == pName) return &m_HistElements[i];
    for (int32_t i = 0; i < m_CurrentNumberOfHistElements; ++i)
        if (TimingWalk::SameName(m_HistElements[i].m_pName, pName)) return &m_HistElements[i];
    return nullptr;
}

void TimingSystem::FindOrAddElement(const char* pParent, const char* pName) {
    TimingElement* pParentElement = FindMutableElement(pParent);
    if (pParentElement == nullptr) return;
    for (TimingElement* pChild = pParentElement->m_pFirstChild; pChild != nullptr; pChild = pChild->m_pNext) {
        if (TimingWalk::SameName(pChild->m_pName, pName)) {
            ++pChild->m_NumCalls;
            return;
        }
    }
    if (m_CurrentNumberOfElements >= MAX_NUMBER_OF_ELEMENTS) {
        if (!m_elementsFullReported) {
            m_elementsFullReported = true;
            ZU_ASSERT_MSG(m_CurrentNumberOfElements < MAX_NUMBER_OF_ELEMENTS,
                          "No more room in array of elements. Max is %d", MAX_NUMBER_OF_ELEMENTS);
        }
        return;
    }
    TimingElement& element = m_Elements[m_CurrentNumberOfElements++];
    element = TimingElement{};
    element.m_pName = pName;
    element.m_NumCalls = 1;
    element.m_pPrev = pParentElement->m_pLastChild;
    if (pParentElement->m_pLastChild != nullptr) pParentElement->m_pLastChild->m_pNext = &element;
    else pParentElement->m_pFirstChild = &element;
    pParentElement->m_pLastChild = &element;
    element.m_pHist = FindOrAddHistElement(pName);
    // The new element may come first for its name.
    if (element.m_pHist != nullptr) m_firstElements[element.m_pHist - m_HistElements].replay = 0;
}

void TimingSystem::SetElementStart(const char* pName, uint32_t time) {
    TimingElement* pElement = FindMutableElement(pName);
    // A full element table already explained this frame's missing names.
    if (pElement == nullptr && m_elementsFullReported) return;
    ZU_CHECK_MSG(pElement != 0, , "Element %s not found", pName != nullptr ? pName : "(null)");
    pElement->m_Start = time;
}

void TimingSystem::SetElementEnd(const char* pName, uint32_t time) {
    TimingElement* pElement = FindMutableElement(pName);
    if (pElement == nullptr && m_elementsFullReported) return;
    ZU_CHECK_MSG(pElement != 0, , "Element %s not found", pName != nullptr ? pName : "(null)");
    pElement->m_End = time;
    pElement->m_HierTime += ElapsedCycles(pElement->m_Start, time);
}

TimingHistElement* TimingSystem::FindOrAddHistElement(const char* pName) {
    if (const TimingHistElement* pFound = FindHistElement(pName)) return const_cast<TimingHistElement*>(pFound);
    if (m_CurrentNumberOfHistElements >= MAX_NUMBER_OF_HIST_ELEMENTS) {
        if (!m_historyFullReported) {
            m_historyFullReported = true;
            ZU_ASSERT_MSG(m_CurrentNumberOfHistElements < MAX_NUMBER_OF_HIST_ELEMENTS,
                          "No more room in array of historical data. Max is %d", MAX_NUMBER_OF_HIST_ELEMENTS);
        }
        return nullptr;
    }
    TimingHistElement& entry = m_HistElements[m_CurrentNumberOfHistElements++];
    entry = TimingHistElement{pName, 0, 0};
    m_firstElements[&entry - m_HistElements].replay = 0;
    // Names cached as having no entry may have one now (0 is never current).
    if (++m_nameGeneration == 0) {
        for (NameSlot& slot : m_names) slot = NameSlot{};
        m_nameGeneration = 1;
    }
    return &entry;
}

uint32_t TimingSystem::ComputeTimes() {
    // Children before their parent, in order, as the history's "0 is no
    // value yet" rule makes the order of updates matter.
    TimingWalk::PostOrder(&m_Elements[0], [](TimingElement* pElement) {
        uint32_t children = 0;
        for (const TimingElement* pChild = pElement->m_pFirstChild; pChild != nullptr; pChild = pChild->m_pNext)
            children += pChild->m_HierTime;
        pElement->m_SelfTime = pElement->m_HierTime - children;
        if (TimingHistElement* pHist = pElement->m_pHist) {
            if (pElement->m_HierTime > pHist->m_MaxHierTime) pHist->m_MaxHierTime = pElement->m_HierTime;
            if (pElement->m_HierTime < pHist->m_MinHierTime || pHist->m_MinHierTime == 0)
                pHist->m_MinHierTime = pElement->m_HierTime;
        }
    });
    return m_Elements[0].m_HierTime;
}
