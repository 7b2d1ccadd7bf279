#pragma once

// Force feedback: an effect drives the two rumble motors of one pad. The
// interface owns a fixed array of effects; a pad takes a free one through
// CreateEffect.

#include <cstdint>

#include "platform/input/pads.h"

namespace BasaltInput {

class XboxPad;

struct EffectParams {
    uint32_t mLeftMotorSpeed = 65535;
    uint32_t mRightMotorSpeed = 0;
};

class XboxEffect {
public:
    XboxEffect();
    virtual ~XboxEffect();
    // Sends the speeds (each cut to 16 bits) to the pad's port and marks the
    // effect playing; 0 (nothing sent) while the pad has no open port.
    virtual int32_t Start();
    // Sends both speeds 0 (when the port is open) and clears the playing flag.
    virtual int32_t Stop();
    // 1 while playing, else 0.
    virtual int32_t GetStatus();
    virtual XboxPad* GetDevice();
    // Copies the parameters out; a null place is ignored.
    virtual void GetParams(EffectParams* params);
    // Keeps the parameters and, while playing, sends them at once. Null is ignored.
    virtual void SetParams(const EffectParams* params);
    // Takes the effect for `device` (null parameters: the defaults), not playing.
    virtual void Init(XboxPad* device, const EffectParams* params);
    // Gives the effect back to the table.
    virtual void Release();

    bool IsInUse() const { return m_inUse != 0; }
    const platform::input::RumbleRecord& GetRumbleRecord() const { return m_rumble; }

private:
    // Effects live in their interface's array and go with it; they are never
    // deleted one by one.
    static void operator delete(void*) {}

    EffectParams m_params;
    XboxPad* m_pDevice;
    uint8_t m_inUse;
    uint8_t m_playing;
    platform::input::RumbleRecord m_rumble;
};

}  // namespace BasaltInput
