// Listeners, their counted registration and the registry's delivery.

#include "lumo_layer/lumolistener.h"

#include <algorithm>

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"

namespace {

// The press goes back to the input layer's other readers.
void Release(const LumoListenerRegistry::Input& input) {
    // The range test also protects the narrowing to 8 bits: controller 256 would otherwise release
    // a press of controller 0. A press of 0 has nothing to give back.
    InputDeviceManager* devices = InputDeviceManager::GetSingletonPtr();
    if (devices != nullptr && input.press != 0 && input.controller < LumoListener::NUM_CONTROLLERS)
        devices->ReleasePress(static_cast<uint8_t>(input.controller), input.press);
}

}  // namespace

// The registry holds plain pointers, so the listener leaves it here whatever its count still is.
LumoListener::~LumoListener() {
    if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Remove(this);
}

// Only the step from 0 to 1 joins. The count rises even without a registry, so the registry has to
// exist before the first Listen.
void LumoListener::Listen() {
    if (m_ListenCount == 0) {
        if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Add(this);
    }
    ++m_ListenCount;
}

void LumoListener::Unlisten() {
    // At 0 the decrement below would wrap to 4294967295 and the listener would count as listening.
    ZU_CHECK(m_ListenCount, );
    if (--m_ListenCount != 0) return;
    if (LumoListenerRegistry* registry = LumoListenerRegistry::GetSingletonPtr()) registry->Remove(this);
}

// The check comes before the bitset, whose set throws on an index outside its size.
void LumoListener::SetButton(uint32_t button, bool want) {
    ZU_CHECK(button < NUM_BUTTONS, );
    m_Buttons.set(button, want);
}

void LumoListener::SetController(uint32_t controller, bool want) {
    ZU_CHECK(controller < NUM_CONTROLLERS, );
    m_Controllers.set(controller, want);
}

LumoListenerRegistry::LumoListenerRegistry() : m_Inputs(MAX_INPUTS) { m_Listeners.reserve(MAX_LISTENERS); }

// Pairs still queued hold presses, which go back to the input layer before the queue disappears.
LumoListenerRegistry::~LumoListenerRegistry() { ClearInput(); }

bool LumoListenerRegistry::Wants(uint32_t controller, uint32_t button) const {
    for (const LumoListener* listener : m_Listeners)
        if (listener->Wants(controller, button)) return true;
    return false;
}

bool LumoListenerRegistry::Contains(const LumoListener* listener) const {
    return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}

void LumoListenerRegistry::Add(LumoListener* listener) {
    ZU_CHECK(listener, );
    ZU_ASSERT(std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end());
    m_Listeners.push_back(listener);
    ZU_ASSERT(m_Listeners.size() < 16);
    // Stability keeps arrival order within a priority: adding a new 3 to 5, 3 gives 5, 3, new 3,
    // and Dispatch, starting at the end, asks the new one first.
    std::stable_sort(m_Listeners.begin(), m_Listeners.end(),
                     [](const LumoListener* a, const LumoListener* b) { return a->GetPriority() > b->GetPriority(); });
}

// An absent listener is ignored, as happens when one is destroyed after its last Unlisten.
void LumoListenerRegistry::Remove(LumoListener* listener) {
    auto found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found != m_Listeners.end()) m_Listeners.erase(found);
}

void LumoListenerRegistry::PostInput(uint32_t controller, uint32_t button, uint32_t press) {
    // A full queue refuses the pair with its own check.
    const Input input{controller, button, press};
    // A refused pair will not reach Dispatch, so its press is released at once.
    if (!m_Inputs.Push(input)) Release(input);
}

void LumoListenerRegistry::ClearInput() {
    Input input;
    while (!m_Inputs.Empty() && m_Inputs.Pop(input)) Release(input);
}

// Each pair leaves the queue before its delivery. Input that a listener posts from OnInput is
// therefore handled in this same call, as the loop runs until the queue is empty.
void LumoListenerRegistry::Dispatch() {
    Input input;
    while (!m_Inputs.Empty() && m_Inputs.Pop(input)) {
        if (input.button != SKIP_BUTTON) {
            // A listener called here may join or leave the registry: walk by index.
            for (size_t i = m_Listeners.size(); i-- > 0;) {
                LumoListener* listener = m_Listeners[i];
                if (!listener->Wants(input.controller, input.button)) continue;
                // OnInput may call Dispatch again; the saved value then brings back the outer
                // pair's press instead of 0.
                const uint32_t outer = m_dispatchingPress;
                m_dispatchingPress = input.press;
                if (listener->IsEnabled()) listener->OnInput(input.controller, input.button);
                m_dispatchingPress = outer;
                // Leaving right after the delivery also means the list is not read again after
                // OnInput may have changed it.
                break;
            }
        }
        // Released after the delivery, and for skipped or unwanted pairs too, so no press stays
        // held.
        Release(input);
    }
}
