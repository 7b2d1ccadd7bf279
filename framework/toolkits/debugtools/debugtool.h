#pragma once

// Debug tools opened by a key binding: the key buffer the pads feed, the
// dispatcher that maps bindings to tools, the text windows built on it, the
// console commands and the animated objects' debug menu. Nothing draws yet;
// the tools are held and replaced as the services build them. Main thread
// only.

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/singleton.h"

// The key chord that opens a tool.
struct KeyBinding {
    KeyBinding(uint32_t key, uint32_t modifier, uint32_t flags) : m_key(key), m_modifier(modifier), m_flags(flags) {}
    uint32_t m_key;
    uint32_t m_modifier;
    uint32_t m_flags;
};

class DebugTool {
public:
    DebugTool() = default;
    virtual ~DebugTool() = default;
    DebugTool(const DebugTool&) = delete;
    DebugTool& operator=(const DebugTool&) = delete;
};

// The last keys typed, for the tools to read.
class DebugKeyBuffer : public Singleton<DebugKeyBuffer> {
public:
    explicit DebugKeyBuffer(uint32_t capacity) : m_capacity(capacity) {}
    ~DebugKeyBuffer() override = default;
    uint32_t GetCapacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
};

// One tool per key binding. The dispatcher does not own what it holds: a
// tool's owner deletes it, and RegisterTool hands back the tool it replaced
// so that its owner can. Tools still registered when the dispatcher goes are
// deleted with it.
class DebugToolDispatcher : public Singleton<DebugToolDispatcher> {
public:
    DebugToolDispatcher(IAllocator* /*pAllocator*/, uint32_t capacity) : m_capacity(capacity) {}
    ~DebugToolDispatcher() override {
        for (auto& entry : m_tools) delete entry.second;
    }

    // Replaces the tool of the binding's key; answers the one replaced (null
    // for none). A full table keeps its tools and answers the new one back.
    DebugTool* RegisterTool(DebugTool* pTool, const KeyBinding& binding) {
        auto it = m_tools.find(binding.m_key);
        if (it != m_tools.end()) {
            DebugTool* pOld = it->second;
            it->second = pTool;
            return pOld == pTool ? nullptr : pOld;
        }
        if (m_tools.size() >= m_capacity) return pTool;
        m_tools.emplace(binding.m_key, pTool);
        return nullptr;
    }
    // Takes the tool out wherever it is registered.
    void UnregisterTool(const DebugTool* pTool) {
        for (auto it = m_tools.begin(); it != m_tools.end(); ++it)
            if (it->second == pTool) {
                m_tools.erase(it);
                return;
            }
    }
    DebugTool* FindTool(uint32_t key) const {
        auto it = m_tools.find(key);
        return it != m_tools.end() ? it->second : nullptr;
    }

private:
    uint32_t m_capacity;
    std::map<uint32_t, DebugTool*> m_tools;
};

// Receives every line entered in a text window.
class DebugTextWindowCallback {
public:
    virtual ~DebugTextWindowCallback() = default;
    virtual void OnLine(const char* pLine) = 0;
};

// A text window with an edit control, opened by its key binding: it registers
// with the dispatcher while it lives.
class DebugTextWindow : public DebugTool {
public:
    DebugTextWindow(IAllocator* /*pAllocator*/, const KeyBinding& binding, DebugTextWindowCallback* pCallback,
                    uint32_t capacity, uint32_t fontId, uint32_t width, uint32_t height, uint32_t maxWidth,
                    uint32_t maxHeight)
        : m_key(binding.m_key), m_pCallback(pCallback), m_capacity(capacity), m_fontId(fontId),
          m_sizes{width, height, maxWidth, maxHeight} {
        // A window's key is its own: nothing else is registered under it.
        if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr())
            m_registered = dispatcher->RegisterTool(this, binding) == nullptr;
    }
    ~DebugTextWindow() override {
        if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr()) dispatcher->UnregisterTool(this);
    }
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

// The animated objects' debug menu: whether requested blends happen.
class AnimatedDebug : public Singleton<AnimatedDebug> {
public:
    AnimatedDebug() = default;
    ~AnimatedDebug() override = default;
    bool m_enableBlends = true;  // "Enable Blends"
};

// The screenshot module.
namespace TOVU::SNAPSHOT {
void OpenModule();
void CloseModule();
bool IsModuleOpen();
}  // namespace TOVU::SNAPSHOT

// Makes the lookup by reference (texturelookup.h) the engine's texture find
// callback: QvTextureRead then takes a texture of that name or name hash from
// any dictionary before it reads files. The engine's own callback is not
// called again.
void InstallTextureFindCallBack();
