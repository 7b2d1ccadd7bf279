#pragma once

// A gamepad in one of the four controller ports. Each update follows the
// port's presence, posts attach and removal events, reads the port and posts
// an event for every control whose value changed.

#include <cstdint>

#include "basaltcore/input/device.h"
#include "platform/input/pads.h"

namespace BasaltInput {

class XboxInterface;
struct Event;

class XboxPad : public Device {
public:
    // Adds itself to the owner's device list. The pad with
    // `pollDeviceChanges` reads the insertions and removals into the owner's
    // mask of connected pads once an update.
    XboxPad(XboxInterface* owner, uint32_t port, bool pollDeviceChanges);
    // Closes the port when it is open.
    ~XboxPad() override;

    int32_t Update() override;
    // Takes a free effect of the interface for this pad (releasing the one
    // it had). Null when the pad is not attached, takes no force feedback or
    // every effect is in use ("Error: effect table overflow!\n").
    XboxEffect* CreateEffect(const EffectParams* params) override;
    XboxEffect* GetEffect() override { return m_pCurrentEffect; }

    platform::input::PortHandle GetPortHandle() const { return m_portHandle; }
    bool PollsDeviceChanges() const { return m_pollDeviceChanges != 0; }

private:
    void Post(Event& event, uint32_t action, uint32_t kind, uint32_t index);
    void ReadPort();

    platform::input::PortHandle m_portHandle;
    uint32_t* m_pGamepadMask;
    uint8_t m_pollDeviceChanges;
    XboxEffect* m_pCurrentEffect;
};

}  // namespace BasaltInput
