#pragma once

// UI input listeners and their registry. The game's input handler posts
// {controller, UI button} for every button just pressed, with the press's
// number from the input layer; once per UI tick the registry hands each pair
// to at most one listener: the first, searched from the end of the list
// (lowest priority first and, within a priority, the newest), whose masks
// hold both the controller and the button. A disabled listener still takes
// the pairs it wants and drops them. While a pair is delivered its press is
// the dispatching press (a screen takes it through the input layer); once
// delivered, dropped or cleared, the press is released to the input layer's
// other readers. The UI module owns the one registry. Main thread only.
//
// The queue holds 4 pairs a tick; a fifth is refused with the failed check
// "m_size < m_maxsize" and dropped, never overwriting one already queued.

#include <bitset>
#include <cstdint>
#include <vector>

#include "common/queue.h"
#include "common/singleton.h"

class LumoListener {
public:
    enum : uint32_t { NUM_BUTTONS = 10, NUM_CONTROLLERS = 4 };

    explicit LumoListener(uint32_t priority) : m_Priority(priority) {}
    // Leaves the registry (nothing when it is not there).
    virtual ~LumoListener();
    LumoListener(const LumoListener&) = delete;
    LumoListener& operator=(const LumoListener&) = delete;

    // A pair this listener took while enabled.
    virtual void OnInput(uint32_t controller, uint32_t button) = 0;

    // Counted: the first Listen joins the registry, the matching last
    // Unlisten leaves it. Unlisten without a Listen is a failed check.
    void Listen();
    void Unlisten();
    uint32_t GetListenCount() const { return m_ListenCount; }

    void Enable() { m_Enabled = 1; }
    void Disable() { m_Enabled = 0; }
    bool IsEnabled() const { return m_Enabled != 0; }
    uint32_t GetPriority() const { return m_Priority; }

    // A bit outside its mask is refused with a failed check.
    void SetButton(uint32_t button, bool want);
    void SetController(uint32_t controller, bool want);
    void SetAllButtons() { m_Buttons.set(); }
    void ClearButtons() { m_Buttons.reset(); }
    void ClearControllers() { m_Controllers.reset(); }
    bool Wants(uint32_t controller, uint32_t button) const {
        return controller < NUM_CONTROLLERS && button < NUM_BUTTONS && m_Controllers.test(controller) &&
               m_Buttons.test(button);
    }

private:
    uint32_t m_Priority;
    uint32_t m_Enabled = 0;
    std::bitset<NUM_BUTTONS> m_Buttons;
    std::bitset<NUM_CONTROLLERS> m_Controllers;
    uint32_t m_ListenCount = 0;
};

class LumoListenerRegistry : public Singleton<LumoListenerRegistry> {
public:
    enum : uint32_t { MAX_LISTENERS = 16, MAX_INPUTS = 4 };
    // The button that marks a pair to skip.
    static constexpr uint32_t SKIP_BUTTON = 0xFFFFFFFFu;
    struct Input {
        uint32_t controller;
        uint32_t button;
        uint32_t press;  // the input layer's number; 0 for none
    };

    LumoListenerRegistry();

    // Registering one listener twice is a failed check, and so is a 16th
    // entry; both are added all the same. Kept sorted by priority, highest
    // first, equal priorities in the order they came.
    void Add(LumoListener* listener);
    void Remove(LumoListener* listener);
    bool Contains(const LumoListener* listener) const;
    const std::vector<LumoListener*>& GetListeners() const { return m_Listeners; }

    ~LumoListenerRegistry() override;

    // Whether a listener would take the pair, enabled or not.
    bool Wants(uint32_t controller, uint32_t button) const;
    void PostInput(uint32_t controller, uint32_t button, uint32_t press = 0);
    void ClearInput();
    // Delivers and empties the queue; see the file's head.
    void Dispatch();
    // The press of the pair being delivered, 0 outside a delivery.
    uint32_t GetDispatchingPress() const { return m_dispatchingPress; }

    uint32_t GetNumInputs() const { return static_cast<uint32_t>(m_Inputs.Size()); }
    // Oldest first; null past the end.
    const Input* GetInput(uint32_t index) const { return m_Inputs.At(static_cast<int32_t>(index)); }

private:
    std::vector<LumoListener*> m_Listeners;
    Queue<Input> m_Inputs;
    uint32_t m_dispatchingPress = 0;
};
