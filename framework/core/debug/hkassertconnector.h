#pragma once

// The physics kit's error report as the program installs it: kit assertions
// become fatal assertions of the program's assert path and kit warnings
// become warnings, so both reach the assert handler. Single kit report ids
// can be switched off; a switched-off id is silent in all three reports.
//
// The physics manager creates one when it starts the kit and hands it to the
// kit, which holds it from then on. Main thread only (the thread that steps
// the physics world); nothing is locked.

#include <cstdint>
#include <map>

#include "platform/physics/kitbase.h"

class HkAssertConnector : public PhysicsKit::ErrorReport {
    PHYSICSKIT_SERVICE()
public:
    HkAssertConnector() = default;
    ~HkAssertConnector() override = default;

    // The kit's failed assertion: silent for a disabled id (0); otherwise
    // ReportFatal one call level deeper, whose answer it hands back.
    int32_t OnAssert(const char* label, uint32_t id, const char* text, const char* file,
                     int line) override;
    // A fatal assertion "PhysicsKit" with the kit's text as its message (never
    // a format); breaks into the debugger when the answer is 1, which it also
    // is when no assert handler is installed. Answers the handler's answer.
    int32_t ReportFatal(const char* label, uint32_t id, const char* text, const char* file,
                        int line) override;
    // A warning "<label>: <text>\n<file>(<line>)\n"; always 0.
    int32_t OnWarning(const char* label, uint32_t id, const char* text, const char* file,
                      int line) override;

    bool IsEnabled(uint32_t id) override;
    void SetEnabled(uint32_t id, bool enabled) override;

private:
    // Switched-off ids; the value is always 1.
    std::map<int32_t, int32_t> m_disabledIds;
};
