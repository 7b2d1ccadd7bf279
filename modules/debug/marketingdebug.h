#pragma once

// The marketing debug display (clean screenshots). So far only its place
// among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class MarketingDebug : public Singleton<MarketingDebug> {
public:
    MarketingDebug() {}
    ~MarketingDebug() override = default;
};
