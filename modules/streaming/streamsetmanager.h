#pragma once

// The stream-set manager: loads the stream sets a level's entities name. So
// far only its place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class StreamSetManager : public Singleton<StreamSetManager> {
public:
    StreamSetManager() {}
    ~StreamSetManager() override = default;
};
