#pragma once

// The program's global message ids, listed in the order in which they are
// made, each with the name its owner registers it under (null for the ids
// that nothing registers). Every id is empty until its owner registers it at
// run time; listing them here, in code linked whole into the program, keeps
// every one of them in the program even while its owner is not built yet.
// Main thread only.

#include <cstdint>

class CEventId;

struct StaticMessageId {
    const CEventId* pId;
    const char* pName;
};

enum : uint32_t { NUM_STATIC_MESSAGE_IDS = 63 };

// NUM_STATIC_MESSAGE_IDS entries.
const StaticMessageId* GetStaticMessageIds();
