#pragma once

// The controller events editor's hold on the configuration that controller 0
// uses. Development builds only; the editor itself grows here.

#include "common/singleton.h"

#if !defined(HALDEN_FINAL)

class ControllerEventConfig;

class ControllerEditor : public Singleton<ControllerEditor> {
public:
    // The configuration to follow, or null when controller 0 has none.
    void SetConfig(ControllerEventConfig* pConfig) { m_pConfig = pConfig; }
    ControllerEventConfig* GetConfig() const { return m_pConfig; }

private:
    ControllerEventConfig* m_pConfig = nullptr;
};

#endif  // !HALDEN_FINAL
