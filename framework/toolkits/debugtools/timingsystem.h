#pragma once

// The frame profiler. Code brackets work with BeginTiming (parent, name) and
// EndTiming (name); the calls only append a time-stamped record to a fixed
// log. EndFrame replays the log into a tree of named elements, each with its
// hierarchical time, self time and calls in the frame, and, kept per name
// over all frames, the least and greatest hierarchical time. The tree can be
// drawn as an on-screen table or written as comma-separated lines. With a
// frame-rate cap set, EndFrame sleeps whole milliseconds of the kernel clock
// until the frame has lasted its share of a second.
//
// Names are kept as pointers, never copied: callers pass texts that live as
// long as the timing system (string literals). Elements and history entries
// are found by case-sensitive name; start and end records go to the first
// element of the name in a depth-first walk from the root.
//
// Times are the low 32 bits of the virtual cycle counter (733,333,312 per
// second); spans are taken modulo 2^32, so a span up to about 5.86 s across
// a wrap is right. Nothing is allocated after construction.
//
// Failures are assertions, and the call goes on safely: a 201st record in a
// frame is dropped; a record whose element is not in the tree is skipped
// ("Element %s not found"); a 101st element or history name is refused and
// reported once a frame. One per program (a singleton), Debug and Release
// only: the Final form answers no timing system. Main thread only.

// HALDEN_TIMING_IN_FINAL: the real form in a Final build, for the one
// benchmark that measures it there.
#if defined(HALDEN_FINAL) && !defined(HALDEN_TIMING_IN_FINAL)
#include "framework/toolkits/debugtools/final_stubs.h"
#else

#include <cstdint>

#include "common/singleton.h"

struct QvCamera;

inline constexpr int32_t MAX_NUMBER_OF_LOGGED_COMMANDS = 200;
inline constexpr int32_t MAX_NUMBER_OF_ELEMENTS = 100;  // the root included
inline constexpr int32_t MAX_NUMBER_OF_HIST_ELEMENTS = 100;

enum : uint32_t { TIMING_CMD_BEGIN = 0, TIMING_CMD_RESTART = 1, TIMING_CMD_END = 2 };

// One record of the log.
struct TimingCommand {
    uint32_t m_Type;
    uint32_t m_Time;
    const char* m_pParent;  // begin records only
    const char* m_pName;
};

struct TimingHistElement {
    const char* m_pName;
    uint32_t m_MinHierTime;  // cycles; 0: no value yet
    uint32_t m_MaxHierTime;
};

struct TimingElement {
    uint32_t m_Start;
    uint32_t m_End;
    uint32_t m_HierTime;
    uint32_t m_SelfTime;
    uint32_t m_NumCalls;
    const char* m_pName;
    TimingHistElement* m_pHist;  // null when the history had no room
    TimingElement* m_pFirstChild;
    TimingElement* m_pLastChild;
    TimingElement* m_pNext;
    TimingElement* m_pPrev;
};

// The cursor of the on-screen table, in the font manager's normalised
// screen coordinates (a larger y is higher).
struct TimingTableLayout {
    static constexpr float kTop = 0.9f;
    TimingTableLayout() : m_X(0.05f), m_Y(kTop), m_Depth(0), m_MaxDepth(1), m_Scale(1.0f) {}
    float m_X;
    float m_Y;
    uint32_t m_Depth;
    uint32_t m_MaxDepth;
    float m_Scale;  // factor applied to milliseconds
};

class TimingSystem : public Singleton<TimingSystem> {
public:
    static constexpr uint32_t kCyclesPerSecond = 733'333'312;

    TimingSystem();
    ~TimingSystem() override;

    // A null parent is the root. Nothing is logged unless measuring. The
    // begin reads the time after filling its record, the end before taking
    // its own, so neither counts the logging.
    void BeginTiming(const char* pParent, const char* pName);
    void EndTiming(const char* pName);
    void RestartTiming(const char* pName);

    void BeginFrame();
    void EndFrame();

    void Pause() { m_PauseState = 1; }
    // Measuring again from the next frame start.
    void Resume() { m_PauseState = -1; }
    // The next frame start zeroes every least and greatest time.
    void Reset() { m_ResetRequested = 1; }
    // Frames per second to cap at; 0 switches the cap off.
    void SetFrameRateCap(uint32_t framesPerSecond) { m_FrameRateCap = framesPerSecond; }
    uint32_t GetFrameRateCap() const { return m_FrameRateCap; }

    // The table from the root down `nestingLevel` levels, in milliseconds,
    // through the font manager on the camera (nothing without a font manager),
    // its title line at `top` (lower than the usual top where other overlay
    // text stands above it).
    void DrawTable(QvCamera* pCamera, uint32_t nestingLevel, float top = TimingTableLayout::kTop);
    // The table from the named element down 16 levels, in microseconds;
    // nothing at all when the name is not in the tree.
    void DrawGroupTable(QvCamera* pCamera, const char* pGroupName, float top = TimingTableLayout::kTop);
    // The header text, then the named group as comma-separated lines in
    // microseconds and "\r\n"; nothing for a null file, only the header when
    // the group is not in the tree.
    void WriteGroupCsv(const char* pGroupName, const char* pHeader, void* pFile);

    // end - start modulo 2^32.
    static uint32_t ElapsedCycles(uint32_t start, uint32_t end) { return end - start; }

    // What the tables show: the root (entry 0) and the elements in use.
    const TimingElement* GetRoot() const { return &m_Elements[0]; }
    const TimingElement* FindElement(const char* pName) const;
    uint32_t GetNumberOfElements() const { return m_CurrentNumberOfElements; }
    int32_t GetNumberOfLoggedCommands() const { return m_CurrentNumberOfLoggedCommands; }
    int32_t GetPauseState() const { return m_PauseState; }
    // The root's hierarchical time of the last EndFrame, in microseconds.
    float GetLastFrameMicroseconds() const { return m_lastFrameMicroseconds; }

private:
    TimingCommand* TakeCommand();
    void DispatchCommands();
    void FindOrAddElement(const char* pParent, const char* pName);
    TimingElement* FindMutableElement(const char* pName);
    TimingHistElement* CachedHistElement(const char* pName);
    void SetElementStart(const char* pName, uint32_t time);
    void SetElementEnd(const char* pName, uint32_t time);
    const TimingHistElement* FindHistElement(const char* pName) const;
    TimingHistElement* FindOrAddHistElement(const char* pName);
    uint32_t ComputeTimes();
    void DrawHeader(QvCamera* pCamera, const TimingTableLayout& layout);
    void DrawElementRows(const TimingElement* pElement, TimingTableLayout& layout);
    void WriteElementCsv(const TimingElement* pElement, TimingTableLayout& layout, void* pFile);

    TimingCommand m_LoggedCommands[MAX_NUMBER_OF_LOGGED_COMMANDS];
    int32_t m_CurrentNumberOfLoggedCommands;
    TimingElement m_Elements[MAX_NUMBER_OF_ELEMENTS];
    uint32_t m_CurrentNumberOfElements;
    TimingHistElement m_HistElements[MAX_NUMBER_OF_HIST_ELEMENTS];
    int32_t m_CurrentNumberOfHistElements;
    uint32_t m_FrameRateCap;
    int32_t m_PauseState;
    uint32_t m_ResetRequested;
    float m_lastFrameMicroseconds;
    // The replay's lookups, kept beside the tables (nothing is allocated):
    // a frame's records repeat a few names, and a walk of the tree per record
    // would cost the frame end most of its time. A name pointer's history
    // entry never changes once found (a "none" is dropped when an entry is
    // added); the first element of an entry's name changes only when an
    // element of that name is added, which drops just that entry's element.
    struct NameSlot {
        const char* pName;
        TimingHistElement* pHist;
        uint32_t generation;
    };
    struct FirstElement {
        TimingElement* pElement;
        uint32_t replay;  // valid while it equals m_replay
    };
    static constexpr uint32_t kNameSlots = 256;
    NameSlot m_names[kNameSlots];
    uint32_t m_nameGeneration;
    FirstElement m_firstElements[MAX_NUMBER_OF_HIST_ELEMENTS];
    uint32_t m_replay;
    // A full table is reported once a frame, not once a record.
    bool m_elementsFullReported;
    bool m_historyFullReported;
};

#endif  // HALDEN_FINAL && !HALDEN_TIMING_IN_FINAL
