#pragma once

// The gate through which the physics kit's own assertions and warnings reach
// the program's assert path. Kit assertions become fatal assertions, kit
// warnings become warnings; single kit message ids can be switched off.

#include <cstdint>
#include <map>

enum HkReportType : int32_t {
    HK_REPORT_ASSERT = 0,
    HK_REPORT_WARNING = 1,
};

class HkAssertConnector {
public:
    virtual ~HkAssertConnector() = default;

    // The kit's entry: silent for a disabled id (0); otherwise forwards to
    // Route one call level deeper and hands Route's result back to the kit.
    int32_t Report(int32_t type, int32_t id, const char* description, const char* file,
                   int32_t line);
    // Turns a kit report into an assert report through the installed handler.
    int32_t Route(int32_t type, int32_t id, const char* description, const char* file,
                  int32_t line);

    bool IsEnabled(int32_t id) const;
    void SetEnabled(int32_t id, bool enabled);

private:
    std::map<int32_t, int32_t> m_disabledIds;
};
