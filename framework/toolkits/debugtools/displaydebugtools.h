#pragma once

// The debug tools' on-screen display: created by the main loop's
// initialisation and deleted by its teardown. It holds nothing yet; the
// tools that draw through it register with it as they arrive. Main thread
// only.

#include "common/singleton.h"

class DisplayDebugTools : public Singleton<DisplayDebugTools> {
public:
    DisplayDebugTools() = default;
};
