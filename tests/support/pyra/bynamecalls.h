#pragma once

// The effect system's record of by-name creations, switched on while one of
// these lives and off again after it (the program never records), empty at
// both ends. A fixture that reads Pyra::GetByNameCalls holds one.

#include "pyra/src/vfxbyname.h"

namespace test {

class RecordedByNameCalls {
public:
    RecordedByNameCalls() { Pyra::RecordByNameCalls(true); }
    ~RecordedByNameCalls() { Pyra::RecordByNameCalls(false); }
    RecordedByNameCalls(const RecordedByNameCalls&) = delete;
    RecordedByNameCalls& operator=(const RecordedByNameCalls&) = delete;
};

}  // namespace test
