/*
 * Gives the engine static callbacks that find their recorder through file-level pointers, as the
 * callbacks have no context argument. Each constructor saves the pointer it replaces and each
 * destructor restores it, so recorders can nest but must end in reverse order. The debug handler
 * enters the engine globals by itself, while the memory table takes effect only once its `table`
 * is handed to the engine.
 */
#include "tests/vandre/qvdoubles.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vandre/src/qvengine.h"

namespace test {

namespace {
RecordingEngineDebugHandler* currentHandler = nullptr;
RecordingMemoryTable* currentTable = nullptr;
}  // namespace

RecordingEngineDebugHandler::RecordingEngineDebugHandler()
    : m_previous(QVSRCGLOBAL(debugHandler)), m_outer(currentHandler) {
    currentHandler = this;
    QVSRCGLOBAL(debugHandler) = &RecordingEngineDebugHandler::Handle;
}

RecordingEngineDebugHandler::~RecordingEngineDebugHandler() {
    currentHandler = m_outer;
    QVSRCGLOBAL(debugHandler) = m_previous;
}

void RecordingEngineDebugHandler::Handle(int32_t type, const char* text) {
    if (currentHandler != nullptr) currentHandler->reports.push_back({type, text});
}

std::vector<std::string> RecordingEngineDebugHandler::TextsOf(int32_t type) const {
    std::vector<std::string> texts;
    for (const RecordedEngineReport& report : reports)
        if (report.type == type) texts.push_back(report.text);
    return texts;
}

bool RecordingEngineDebugHandler::Holds(int32_t type, const std::string& text) const {
    // Type and text are ignored in this configuration.
    if constexpr (!kReportsChecks) return reports.empty();
    for (const RecordedEngineReport& report : reports)
        if (report.type == type && report.text.find(text) != std::string::npos) return true;
    return false;
}

RecordingMemoryTable::RecordingMemoryTable()
    : table{&RecordingMemoryTable::Malloc, &RecordingMemoryTable::Free,
            &RecordingMemoryTable::Resize, &RecordingMemoryTable::Calloc},
      m_outer(currentTable) {
    currentTable = this;
}

RecordingMemoryTable::~RecordingMemoryTable() {
    // Freed directly, so these leftovers don't count in `frees`.
    for (void* block : live) std::free(block);
    currentTable = m_outer;
}

// With allowed at 2, two calls pass (2 to 1 to 0) and the third is refused; a negative value is
// never counted down.
bool RecordingMemoryTable::Allow() {
    if (allowed == 0) return false;
    if (allowed > 0) --allowed;
    return true;
}

void* RecordingMemoryTable::Malloc(uint32_t size, uint32_t hint) {
    RecordingMemoryTable& self = *currentTable;
    // Recorded before the permission check, so refused requests are listed too.
    self.allocations.push_back({size, hint});
    if (!self.Allow()) return nullptr;
    // malloc(0) may return null, which would look like a failure; one byte avoids that.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) self.live.insert(block);
    return block;
}

void RecordingMemoryTable::Free(void* block) {
    RecordingMemoryTable& self = *currentTable;
    // Calls with null count as well.
    ++self.frees;
    if (block == nullptr) return;
    self.live.erase(block);
    std::free(block);
}

void* RecordingMemoryTable::Resize(void* block, uint32_t newSize, uint32_t hint) {
    RecordingMemoryTable& self = *currentTable;
    self.allocations.push_back({newSize, hint});
    // A refusal leaves the old block untouched and still in `live`, as a failed realloc does.
    if (!self.Allow()) return nullptr;
    void* moved = std::realloc(block, newSize != 0 ? newSize : 1);
    if (moved == nullptr) return nullptr;
    // The block may not have moved; erasing before inserting keeps its address listed in that case
    // too.
    self.live.erase(block);
    self.live.insert(moved);
    return moved;
}

void* RecordingMemoryTable::Calloc(uint32_t count, uint32_t size, uint32_t hint) {
    RecordingMemoryTable& self = *currentTable;
    self.allocations.push_back({count * size, hint});
    if (!self.Allow()) return nullptr;
    void* block = std::calloc(count != 0 ? count : 1, size != 0 ? size : 1);
    if (block != nullptr) self.live.insert(block);
    return block;
}

bool IsDateText(const std::string& text) {
    // "aaa aaa _d dd:dd:dd dddd": a letters, d digits, _ a digit or a space.
    const char* shape = "aaa aaa _d dd:dd:dd dddd";
    // Equal lengths keep shape[i] in range below.
    if (text.size() != std::strlen(shape)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The character functions are undefined for negative values, hence unsigned char.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (shape[i]) {
            case 'a': if (!std::isalpha(c)) return false; break;
            case 'd': if (!std::isdigit(c)) return false; break;
            case '_': if (!std::isdigit(c) && c != ' ') return false; break;
            default: if (c != static_cast<unsigned char>(shape[i])) return false;
        }
    }
    return true;
}

}  // namespace test
