// Listeners, their counted registration and the registry's delivery.

#include "lumo_layer/lumolistener.h"

#include <algorithm>

#include "common/assert.h"

LumoListener::~LumoListener() {
    if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Remove(this);
}

void LumoListener::Listen() {
    if (m_ListenCount == 0) {
        if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Add(this);
    }
    ++m_ListenCount;
}

void LumoListener::Unlisten() {
    ZU_CHECK(m_ListenCount, );
    if (--m_ListenCount != 0) return;
    if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Remove(this);
}

void LumoListener::SetButton(uint32_t button, bool want) {
    ZU_CHECK(button < NUM_BUTTONS, );
    m_Buttons.set(button, want);
}

void LumoListener::SetController(uint32_t controller, bool want) {
    ZU_CHECK(controller < NUM_CONTROLLERS, );
    m_Controllers.set(controller, want);
}

LumoListenerRegistry::LumoListenerRegistry() : m_Inputs(MAX_INPUTS) { m_Listeners.reserve(MAX_LISTENERS); }

bool LumoListenerRegistry::Contains(const LumoListener* listener) const {
    return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}

void LumoListenerRegistry::Add(LumoListener* listener) {
    ZU_CHECK(listener, );
    ZU_ASSERT(std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end());
    m_Listeners.push_back(listener);
    ZU_ASSERT(m_Listeners.size() < 16);
    std::stable_sort(m_Listeners.begin(), m_Listeners.end(),
                     [](const LumoListener* a, const LumoListener* b) { return a->GetPriority() > b->GetPriority(); });
}

void LumoListenerRegistry::Remove(LumoListener* listener) {
    auto found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found != m_Listeners.end()) m_Listeners.erase(found);
}

void LumoListenerRegistry::PostInput(uint32_t controller, uint32_t button) {
    // A full queue refuses the pair with its own check.
    m_Inputs.Push(Input{controller, button});
}

void LumoListenerRegistry::Dispatch() {
    Input input;
    while (!m_Inputs.Empty() && m_Inputs.Pop(input)) {
        if (input.button == SKIP_BUTTON) continue;
        // A listener called here may join or leave the registry: walk by index.
        for (size_t i = m_Listeners.size(); i-- > 0;) {
            LumoListener* listener = m_Listeners[i];
            if (!listener->Wants(input.controller, input.button)) continue;
            if (listener->IsEnabled()) listener->OnInput(input.controller, input.button);
            break;
        }
    }
}
