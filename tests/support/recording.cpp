/*
 * Keeps what a debug monitor, an assert handler and an allocator are told, so that a test can read
 * it afterwards. The monitor and the handler each hold the one they displaced and put it back at
 * their end, so nested ones must end in reverse order. Every assert report is stored first and
 * then answered through NextAnswer. The allocator likewise logs a request before it decides
 * whether to serve it.
 */
#include "tests/support/recording.h"

#include <cstdio>
#include <new>

namespace test {

namespace {

constexpr std::align_val_t kBlockAlignment{64};

}  // namespace

// m_previous is the last field declared, so the other fields are ready before Install makes this
// monitor reachable.
RecordingDebugMonitor::RecordingDebugMonitor() : m_previous(platform::debugmon::Install(this)) {}
RecordingDebugMonitor::~RecordingDebugMonitor() { platform::debugmon::Install(m_previous); }

bool RecordingDebugMonitor::BackTrace(uintptr_t* addresses, uint32_t count) {
    if (!fixedFrames) return Monitor::BackTrace(addresses, count);
    if (addresses == nullptr) return false;
    if (count > platform::debugmon::kMaxBackTrace) count = platform::debugmon::kMaxBackTrace;
    // Slots past the given frames are zeroed: two frames and a count of 4 fill two addresses and
    // two zeros.
    for (uint32_t i = 0; i < count; ++i) addresses[i] = i < frames.size() ? frames[i] : 0;
    return !frames.empty() && count > 0;
}

const char* RecordingDebugMonitor::SymbolAt(uintptr_t address, uintptr_t* start) {
    if (!fixedSymbols) return Monitor::SymbolAt(address, start);
    for (const Symbol& symbol : symbols) {
        if (address < symbol.start || address >= symbol.end) continue;
        if (start != nullptr) *start = symbol.start;
        return symbol.name.c_str();
    }
    return nullptr;
}

RecordingAssertHandler::RecordingAssertHandler() : m_previous(SetAssertHandler(this)) {}
RecordingAssertHandler::~RecordingAssertHandler() { SetAssertHandler(m_previous); }

uint32_t RecordingAssertHandler::NextAnswer() {
    if (answers.empty()) return defaultAnswer;
    uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
}

uint32_t RecordingAssertHandler::ReportFormat(const AssertRecord* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t answer = ReportFormatV(record, format, args);
    va_end(args);
    return answer;
}

uint32_t RecordingAssertHandler::ReportFormatV(const AssertRecord* record, const char* format,
                                               va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    reports.push_back({record->m_expression, record->m_file, record->m_line, record->m_kind, text,
                       true});
    return NextAnswer();
}

uint32_t RecordingAssertHandler::ReportExpression(const AssertRecord* record,
                                                  const char* expression) {
    reports.push_back({record->m_expression, record->m_file, record->m_line, record->m_kind,
                       expression, false});
    return NextAnswer();
}

RecordingAllocator::~RecordingAllocator() {
    for (void* block : live) ::operator delete(block, kBlockAlignment);
    // A kept block has already left live, so the loop above does not reach it.
    if (m_kept != nullptr) ::operator delete(m_kept, kBlockAlignment);
}

void* RecordingAllocator::Alloc(uint32_t size, AllocParam* params) {
    sizes.push_back(size);
    heads.push_back(params);
    std::vector<std::pair<uint32_t, uintptr_t>> chain;
    for (AllocParam* p = params; p != nullptr; p = p->m_pNext) chain.emplace_back(p->m_type, p->m_value);
    chains.push_back(chain);
    // The request is already in sizes, so with refuseFrom at 2 the third one makes 3 > 2 and is
    // refused.
    if (refuse || sizes.size() > refuseFrom) return nullptr;
    void* block = nullptr;
    // A smaller request gets the kept block too. Handing it out disarms, so one arming recycles
    // one block.
    if (m_kept != nullptr && size <= m_recycleSize) {
        block = m_kept;
        m_kept = nullptr;
        m_recycleAt = nullptr;
    } else {
        // Aligned well enough for every alignment the callers ask for.
        block = ::operator new(size, kBlockAlignment);
    }
    live.insert(block);
    return block;
}

void RecordingAllocator::Free(void* block, uint32_t size) {
    freeSizes.push_back(size);
    // A block that is not in live, such as null, has its size logged and is otherwise left alone.
    if (live.erase(block) == 0) return;
    if (block == m_recycleAt && m_kept == nullptr) {
        m_kept = block;
        return;
    }
    ::operator delete(block, kBlockAlignment);
}

void RecordingAllocator::RecycleBlockAt(const void* address, uint32_t size) {
    if (m_kept != nullptr) ::operator delete(m_kept, kBlockAlignment);
    m_kept = nullptr;
    m_recycleAt = address;
    m_recycleSize = size;
}

}  // namespace test
