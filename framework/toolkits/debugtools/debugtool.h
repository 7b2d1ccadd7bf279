#pragma once

// The debug tools built on the dispatcher so far: the text windows (closed
// tools: they bind their key while they live but never take the keyboard),
// the console commands, the animated objects' debug menu, the screenshot
// module and the texture find callback. Nothing draws yet. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/toolkits/debugtools/debugtooldispatcher.h"

// Receives every line entered in a text window.
class DebugTextWindowCallback {
public:
    virtual ~DebugTextWindowCallback() = default;
    virtual void OnLine(const char* pLine) = 0;
};

// A text window with an edit control, bound under its key while it lives.
// Until the windows draw and edit, a window is a closed tool: it never keeps
// the keyboard and uses no key.
class DebugTextWindow : public DebugTool {
public:
    DebugTextWindow(IAllocator* /*pAllocator*/, const KeyBinding& binding, DebugTextWindowCallback* pCallback,
                    uint32_t capacity, uint32_t fontId, uint32_t width, uint32_t height, uint32_t maxWidth,
                    uint32_t maxHeight)
        : m_key(binding.m_key), m_pCallback(pCallback), m_capacity(capacity), m_fontId(fontId),
          m_sizes{width, height, maxWidth, maxHeight} {
        if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr())
            m_registered = dispatcher->RegisterTool(this, binding);
    }
    ~DebugTextWindow() override {
        if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr()) dispatcher->UnregisterTool(this);
    }
    bool IsActive() override { return false; }
    void Activate() override {}
    void Deactivate() override {}
    bool HandleKey(const KeyBinding&) override { return false; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    uint32_t GetKey() const { return m_key; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetFontId() const { return m_fontId; }
    const uint32_t* GetSizes() const { return m_sizes; }
    bool IsRegistered() const { return m_registered; }
    // Hands an entered line to the callback.
    void Enter(const char* pLine) {
        if (m_pCallback != nullptr) m_pCallback->OnLine(pLine);
    }

private:
    uint32_t m_key;
    DebugTextWindowCallback* m_pCallback;
    uint32_t m_capacity;
    uint32_t m_fontId;
    uint32_t m_sizes[4];
    float m_scale = 1.0f;
    bool m_registered = false;
};

// The console: a text window whose lines go to the command interpreter.
class DebugConsole : public DebugTextWindow {
public:
    using DebugTextWindow::DebugTextWindow;
};

// The CPU and GPU load display's console command.
void RegisterCpuGpuCommand();
void UnregisterCpuGpuCommand();
bool IsCpuGpuCommandRegistered();

// Makes the lookup by reference (texturelookup.h) the engine's texture find
// callback: QvTextureRead then takes a texture of that name or name hash from
// any dictionary before it reads files. The engine's own callback is not
// called again.
void InstallTextureFindCallBack();
