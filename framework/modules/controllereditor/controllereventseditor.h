#pragma once

// The controller events editor: edits controller event configurations
// from the pads. So far only its place among the game services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class ControllerEventsEditor : public Singleton<ControllerEventsEditor> {
public:
    ControllerEventsEditor() {}
    ~ControllerEventsEditor() override = default;
};
