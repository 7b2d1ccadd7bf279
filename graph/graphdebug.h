#pragma once

// The navigation graphs' debug displays. So far only their place among the
// level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class GraphDebug : public Singleton<GraphDebug> {
public:
    GraphDebug() {}
    ~GraphDebug() override = default;
};
