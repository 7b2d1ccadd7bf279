#pragma once

// Recording doubles for the failure paths: a debug monitor, an assert
// handler and a report target that keep what they were given. Each installs
// itself on construction and restores what was there before on destruction.

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "common/assert.h"
#include "common/report.h"
#include "platform/debugmon/debugmon.h"

namespace test {

class RecordingDebugMonitor : public platform::debugmon::Monitor {
public:
    RecordingDebugMonitor();
    ~RecordingDebugMonitor() override;
    void OutputString(const char* text) override { output += text; ++writes; }
    bool IsDebuggerPresent() override { return debuggerPresent; }
    void Break() override { ++breaks; }
    void Halt() override { ++halts; }
    // With `fixedFrames` the back trace is `frames` (a failure when empty);
    // with `fixedSymbols` only `symbols` name addresses. Otherwise the real
    // walk and the real symbol table answer.
    bool BackTrace(uintptr_t* addresses, uint32_t count) override;
    const char* SymbolAt(uintptr_t address, uintptr_t* start) override;

    struct Symbol {
        uintptr_t start;
        uintptr_t end;  // one past the last byte
        std::string name;
    };
    bool fixedFrames = false;
    std::vector<uintptr_t> frames;
    bool fixedSymbols = false;
    std::vector<Symbol> symbols;

    std::string output;
    int writes = 0;
    int breaks = 0;
    int halts = 0;
    bool debuggerPresent = false;

private:
    platform::debugmon::Monitor* m_previous;
};

struct RecordedAssert {
    std::string expression;
    std::string file;
    uint32_t line;
    uint32_t kind;
    std::string message;  // formatted message, or the expression for ReportExpression
    bool formatted;
};

// The effects back end's set-up report when the video mode a test chose is
// not the device's own buffer size: the back end then stays off, as it
// should, and the test is about something else.
inline bool IsEffectsBufferMismatch(const RecordedAssert& a) {
    return a.file.find("vfxgluexbox") != std::string::npos &&
           (a.message == "zbuffer aliases" || a.message == "zbuffer doesn't match backbuffer");
}

class RecordingAssertHandler : public IAssertHandler {
public:
    RecordingAssertHandler();
    ~RecordingAssertHandler() override;
    uint32_t ReportFormat(const AssertRecord* record, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    uint32_t ReportFormatV(const AssertRecord* record, const char* format, va_list args) override
        __attribute__((format(printf, 3, 0)));
    uint32_t ReportExpression(const AssertRecord* record, const char* expression) override;

    // The expressions reported, in order.
    std::vector<std::string> Expressions() const {
        std::vector<std::string> texts;
        for (const RecordedAssert& a : reports) texts.push_back(a.expression);
        return texts;
    }
    // The messages reported, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const RecordedAssert& a : reports) texts.push_back(a.message);
        return texts;
    }

    // Answers handed out in order; `defaultAnswer` once they run out.
    std::deque<uint32_t> answers;
    uint32_t defaultAnswer = 0;
    std::vector<RecordedAssert> reports;

private:
    uint32_t NextAnswer();
    IAssertHandler* m_previous;
};

// An allocator that records every request (size and parameter chain) and
// every release, hands out heap blocks of exactly the size asked, and can be
// told to refuse. Blocks still live at its end are returned.
class RecordingAllocator : public IAllocator {
public:
    ~RecordingAllocator() override;
    void* Alloc(uint32_t size, AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return refs == 0 ? 0 : --refs; }
    // Once armed, the live block at `address` (of `size` bytes) is kept when
    // it is freed, and the next request it can hold gets it, as a heap that
    // reuses the hole at once would: a test can make a new object where an
    // ended one was and show that nothing takes the new one for the old.
    void RecycleBlockAt(const void* address, uint32_t size);

    bool refuse = false;
    // Refuses the request of this index (0-based) and every later one.
    size_t refuseFrom = SIZE_MAX;
    uint32_t refs = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> freeSizes;
    std::vector<std::vector<std::pair<uint32_t, uintptr_t>>> chains;
    std::vector<AllocParam*> heads;
    std::set<void*> live;

private:
    const void* m_recycleAt = nullptr;
    uint32_t m_recycleSize = 0;
    void* m_kept = nullptr;
};

struct RecordedReport {
    uint32_t code;
    std::string text;
    int32_t length;
    bool flush;
};

class RecordingReportTarget : public ReportTarget {
public:
    void Flush() override { ++flushes; }
    void Write(uint32_t code, const char* text, int32_t length, bool flush) override {
        writes.push_back({code, text, length, flush});
    }
    void Update() override { ++updates; }
    // Every text written, joined.
    std::string Text() const {
        std::string all;
        for (const RecordedReport& r : writes) all += r.text;
        return all;
    }

    std::vector<RecordedReport> writes;
    int flushes = 0;
    int updates = 0;
};

}  // namespace test
