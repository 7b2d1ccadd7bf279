// Binding debug tools to keys and handing each tick's key to one of them.
#include "framework/toolkits/debugtools/debugtooldispatcher.h"

#include <new>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugkeybuffer.h"

// Runs after the derived tool's part is gone, so ForgetTool may only compare the pointer and must
// not call the tool's virtual methods.
DebugTool::~DebugTool() {
    if (DebugToolDispatcher* dispatcher = DebugToolDispatcher::GetSingletonPtr()) dispatcher->ForgetTool(this);
}

DebugToolDispatcher::DebugToolDispatcher(IAllocator* pAllocator, uint32_t maxTools)
    : m_pAllocator(pAllocator), m_maxTools(maxTools), m_pActiveTool(nullptr), m_pToolMap(nullptr) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator != nullptr) {
        m_pAllocator->AddRef();
        // The map object comes from the global heap and only its nodes from the allocator. If this
        // fails the map stays null, which the other methods check for.
        m_pToolMap = new (std::nothrow) ToolMap(std::less<KeyBinding>(), ToolMap::allocator_type(m_pAllocator));
    }
    LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    LinkMsg(iMsgPausedTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

DebugToolDispatcher::~DebugToolDispatcher() {
    // Unlinked first, so no tick reaches HandleKey while the map is going away.
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    // The nodes go back to the allocator before its reference does.
    delete m_pToolMap;
    m_pToolMap = nullptr;
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool DebugToolDispatcher::RegisterTool(DebugTool* pTool, const KeyBinding& key) {
    if (m_pToolMap == nullptr || m_pToolMap->size() >= m_maxTools) return false;
    auto found = m_pToolMap->find(key);
    if (found != m_pToolMap->end()) {
        // The active tool is tracked by pointer, not by key: it loses the keyboard here even if
        // another key still binds it, or if it is being bound again under this same key.
        if (found->second == m_pActiveTool) m_pActiveTool = nullptr;
        // Erased first because emplace leaves an existing entry as it is.
        m_pToolMap->erase(found);
    }
    m_pToolMap->emplace(key, pTool);
    return true;
}

bool DebugToolDispatcher::UnregisterTool(DebugTool* pTool) {
    if (m_pToolMap == nullptr) return false;
    for (auto it = m_pToolMap->begin(); it != m_pToolMap->end(); ++it) {
        if (it->second != pTool) continue;
        m_pToolMap->erase(it);
        if (m_pActiveTool == pTool) m_pActiveTool = nullptr;
        return true;
    }
    return false;
}

DebugTool* DebugToolDispatcher::FindTool(const KeyBinding& key) const {
    if (m_pToolMap == nullptr) return nullptr;
    auto found = m_pToolMap->find(key);
    return found != m_pToolMap->end() ? found->second : nullptr;
}

bool DebugToolDispatcher::IsBound(const DebugTool* pTool) const {
    if (m_pToolMap == nullptr) return false;
    for (const auto& binding : *m_pToolMap)
        if (binding.second == pTool) return true;
    return false;
}

// The active pointer is cleared before the early return, so that happens for an unbound tool too.
// That return also covers a null map, for which IsBound answers false.
void DebugToolDispatcher::ForgetTool(const DebugTool* pTool) {
    const bool bound = IsBound(pTool);
    ZU_ASSERT_MSG(!bound, "DebugTool destroyed while still bound to a key");
    if (m_pActiveTool == pTool) m_pActiveTool = nullptr;
    if (!bound) return;
    for (auto it = m_pToolMap->begin(); it != m_pToolMap->end();)
        it = it->second == pTool ? m_pToolMap->erase(it) : std::next(it);
}

void DebugToolDispatcher::HandleEvents(const CMsg&) { HandleKey(); }

void DebugToolDispatcher::HandleKey() {
    KeyBinding key;
    DebugKeyBuffer* buffer = DebugKeyBuffer::GetSingletonPtr();
    // The key is taken from the buffer before anyone is chosen to receive it, so a key bound to no
    // tool is used up.
    const bool typed = buffer != nullptr && buffer->GetNextKey(&key) != -1;
    if (m_pActiveTool != nullptr && m_pActiveTool->IsActive()) {
        m_pActiveTool->HandleKey(key);
        return;
    }
    if (!typed) return;
    DebugTool* pTool = FindTool(key);
    if (pTool == nullptr) return;
    m_pActiveTool = pTool;
    pTool->Activate();
    // The typed key only chose the tool; the tool sees what was held with it.
    key.m_key = 0;
    // Called through the local pointer, since Activate may have changed m_pActiveTool by
    // unregistering the tool.
    pTool->HandleKey(key);
}
