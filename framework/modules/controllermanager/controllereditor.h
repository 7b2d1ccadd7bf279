#pragma once

// The controller events editor's hold on the configuration that controller 0
// uses, and its debug tool, bound under F1 by the level services. Development
// builds only; the editor itself grows here. Until it can show, the tool
// never keeps the keyboard and ignores every key.

#include "common/singleton.h"

#if !defined(HALDEN_FINAL)

#include "framework/toolkits/debugtools/debugtoolinterface.h"

class ControllerEventConfig;

class ControllerEditor : public Singleton<ControllerEditor> {
public:
    // The configuration to follow, or null when controller 0 has none.
    void SetConfig(ControllerEventConfig* pConfig) { m_pConfig = pConfig; }
    ControllerEventConfig* GetConfig() const { return m_pConfig; }

private:
    ControllerEventConfig* m_pConfig = nullptr;
};

class ControllerEditorTool : public DebugTool {
public:
    bool IsActive() override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool HandleKey(const KeyBinding&) override { return false; }
};

#endif  // !HALDEN_FINAL
