#pragma once

// The scripted sequences' debug display. So far only its place among the
// level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class ScriptingDebug : public Singleton<ScriptingDebug> {
public:
    ScriptingDebug() {}
    ~ScriptingDebug() override = default;
};
