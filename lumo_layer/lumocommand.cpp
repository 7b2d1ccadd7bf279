// The UI layer's command table and its word matching.

#include "lumo_layer/lumocommand.h"

#include <cstring>

#include "common/assert.h"
#include "lumo_layer/lumoauxcallbacks.h"

// Keeps a table of named commands and runs them for the UI player. A call counts the words of its
// parameter text, looks for a record matching name and count, and hands that function the
// untouched text, which it can split with ParseParams. The table takes its memory once, at
// construction, and without an allocator it stays unset, so adding and finding fail.
LumoCommand::LumoCommand(uint32_t capacity) {
    LumoAuxMemory* memory = LumoAuxMemory::GetInstance();
    IAllocator* allocator = memory != nullptr ? memory->GetAllocator() : nullptr;
    ZU_CHECK_MSG(allocator != 0, , "LumoAuxMemory needs an allocator before LumoCommand can be instanced");
    AllocParam params;
    m_Commands.emplace(StlIAllocatorAdapter<Record>(allocator, &params));
    m_Commands->reserve(capacity);
}

int32_t LumoCommand::FindCommand(const char* name, int32_t nParams) const {
    if (!m_Commands || name == nullptr) return -1;
    for (size_t i = 0; i < m_Commands->size(); ++i) {
        const Record& record = (*m_Commands)[i];
        // The first match in order of registration wins, and a negative count accepts any number
        // of words. A command registered with 2 parameters and then with -1 gets two-word calls in
        // the first record and the rest in the second.
        if (strcmp(record.name, name) == 0 && (record.nParams == nParams || record.nParams < 0))
            return static_cast<int32_t>(i);
    }
    return -1;
}

const LumoCommand::Record* LumoCommand::GetCommand(const char* name, int32_t nParams) const {
    const int32_t index = FindCommand(name, nParams);
    return index < 0 ? nullptr : &(*m_Commands)[static_cast<size_t>(index)];
}

bool LumoCommand::AddCommand(const char* name, int32_t nParams, Function function) {
    if (!m_Commands || name == nullptr) return false;
    // A record with a negative count blocks later ones of the same name, whatever their count.
    if (FindCommand(name, nParams) >= 0) return false;
    if (strlen(name) >= NAME_SIZE) return false;
    ZU_ASSERT_MSG(m_Commands->capacity() != m_Commands->size(), "Trying to add to many commands.");
    Record record = {};
    strcpy(record.name, name);
    record.nParams = nParams;
    record.function = function;
    m_Commands->push_back(record);
    return true;
}

int32_t LumoCommand::CountWords(const char* text) {
    int32_t words = 0;
    // A word starts at a non-space that is first or follows a space, so "a  b" counts 2. Null text
    // counts 0.
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        if (*p != ' ' && (p == text || p[-1] == ' ')) ++words;
    return words;
}

uint32_t LumoCommand::CallCommand(const char* name, const char* szParams) {
    const int32_t words = CountWords(szParams);
    const Record* record = GetCommand(name, words);
    ZU_WARNING(record != nullptr, "ERROR: Lumo Command %s [%d parms] not found.", name != nullptr ? name : "",
               words);
    if (record == nullptr || record->function == nullptr) return 0;
    return record->function(szParams);
}

// Each buffer must hold PARAM_SIZE characters. On refusal they may already contain earlier words,
// so callers must go by the result.
bool LumoCommand::ParseParams(const char* szParams, char* parm1, char* parm2, char* parm3) {
    ZU_CHECK(szParams, false);
    ZU_CHECK(parm1, false);
    ZU_CHECK(parm2, false);
    ZU_CHECK(parm3, false);
    char* buffers[3] = {parm1, parm2, parm3};
    for (char* buffer : buffers) buffer[0] = '\0';
    int32_t words = 0;
    uint32_t length = 0;
    for (const char* p = szParams;; ++p) {
        const bool inWord = *p != ' ' && *p != '\0';
        if (inWord) {
            // The count rises at a word's first character, so a fourth word is refused there,
            // before it could index past the three buffers.
            if (length == 0 && ++words > 3) return false;
            // A word that does not fit its buffer: the text is refused.
            if (length + 1 >= PARAM_SIZE) return false;
            buffers[words - 1][length++] = *p;
        } else if (length != 0) {
            buffers[words - 1][length] = '\0';
            length = 0;
        }
        // Tested after the word is closed, so the last word gets its terminator too.
        if (*p == '\0') break;
    }
    return words == 3;
}

void LUMOCallback_Command(const char* name, const char* szParams) {
    if (LumoCommand* commands = LumoCommand::GetSingletonPtr()) commands->CallCommand(name, szParams);
}
