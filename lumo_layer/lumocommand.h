#pragma once

// Named commands that movie scripts call through the player's command
// entry: a fixed-capacity table of (name, parameter count, function), the
// call matched by name and by the number of words in its parameter text.
// The table's storage comes from the UI allocator. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"

class LumoCommand : public Singleton<LumoCommand> {
public:
    typedef uint32_t (*Function)(const char* szParams);
    static constexpr uint32_t NAME_SIZE = 32;
    // A count that matches any number of words.
    static constexpr int32_t ANY_PARAMS = -1;
    // Each buffer given to ParseParams holds this many bytes.
    static constexpr uint32_t PARAM_SIZE = 32;

    struct Record {
        char name[NAME_SIZE];
        int32_t nParams;
        Function function;
    };

    // Without a UI allocator the failed check leaves a table that refuses
    // every command.
    explicit LumoCommand(uint32_t capacity);
    ~LumoCommand() override = default;

    // False for a name already registered with an equal or "any" count, or
    // one of 32 characters or more. Past the capacity: a failed check, and
    // the command is still added.
    bool AddCommand(const char* name, int32_t nParams, Function function);
    // The first record of that name whose count is the given one or any; -1.
    int32_t FindCommand(const char* name, int32_t nParams) const;
    const Record* GetCommand(const char* name, int32_t nParams) const;
    // Runs the command that matches the name and the word count of the text;
    // 0 with a warning when none does.
    uint32_t CallCommand(const char* name, const char* szParams);

    // The three space-separated words of the text into three buffers of
    // PARAM_SIZE bytes; false unless it holds exactly three words, each
    // under PARAM_SIZE characters.
    static bool ParseParams(const char* szParams, char* parm1, char* parm2, char* parm3);
    // Words are runs of characters other than the space.
    static int32_t CountWords(const char* text);

private:
    using Records = std::vector<Record, StlIAllocatorAdapter<Record>>;
    std::optional<Records> m_Commands;
};

// The pfnCommand entry: forwards to the table; the result is not used.
void LUMOCallback_Command(const char* name, const char* szParams);
