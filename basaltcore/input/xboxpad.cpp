/*
 * Turns the raw state of one controller port into input events and keeps the values last seen.
 * Update works in a fixed order: refresh the gamepad mask, handle removal or attachment, then read
 * the port and post each difference from the stored state through the interface. The mask lives in
 * the owning XboxInterface and is shared by its pads, so a pad must not outlive its owner.
 * CreateEffect succeeds only while the pad is attached.
 */
#include "basaltcore/input/xboxpad.h"

#include "basaltcore/debug/abort.h"
#include "basaltcore/debug/print.h"
#include "basaltcore/input/effect.h"
#include "basaltcore/input/eventqueue.h"
#include "basaltcore/input/inputprint.h"
#include "basaltcore/input/interface.h"
#include "basaltcore/system/timer.h"

namespace BasaltInput {

namespace pads = platform::input;

XboxPad::XboxPad(XboxInterface* owner, uint32_t port, bool pollDeviceChanges)
    : Device(owner, kDeviceTypePad, port),
      m_portHandle(nullptr),
      m_pGamepadMask(owner != nullptr ? owner->GetGamepadMask() : nullptr),
      m_pollDeviceChanges(pollDeviceChanges ? 1 : 0),
      m_pCurrentEffect(nullptr) {
    if (owner != nullptr) owner->GetDriver().AddDevice(this);
}

XboxPad::~XboxPad() {
    if (m_portHandle != nullptr) pads::ClosePort(m_portHandle);
}

void XboxPad::Post(Event& event, uint32_t action, uint32_t kind, uint32_t index) {
    event.mAction = action;
    event.mControlKind = kind;
    event.mControlIndex = index;
    if (m_pInterface != nullptr) m_pInterface->PostEvent(event);
}

int32_t XboxPad::Update() {
    if (m_pGamepadMask == nullptr) return 0;
    if (m_pollDeviceChanges) {
        uint32_t inserted = 0;
        uint32_t removed = 0;
        // Removed bits are cleared before inserted ones are set, so a port in both sets ends as
        // connected. A mask of 3 with removed 1 and inserted 4 becomes 6.
        if (pads::GetGamepadChanges(&inserted, &removed))
            *m_pGamepadMask = (*m_pGamepadMask & ~removed) | inserted;
    }

    Event event;
    // One event object serves the whole update, so its events all carry the same device and time.
    event.mpDevice = this;
    event.mTime = TIMER_getcount();

    if ((*m_pGamepadMask & (1u << m_port)) == 0) {
        // Only the removal is posted: controls that were held get no release events, as the state
        // is simply reset.
        if (m_flags & kDeviceAttached) {
            m_state = PadState{};
            Post(event, kEventRemoved, kControlNone, 0);
            pads::ClosePort(m_portHandle);
            m_portHandle = nullptr;
            m_flags &= ~kDeviceAttached;
        }
        return 0;
    }

    if (!(m_flags & kDeviceAttached)) {
        // A port that will not open stays detached and is tried again next
        // update, rather than leaving an attached pad that can never be read.
        m_portHandle = pads::OpenPort(m_port);
        if (m_portHandle == nullptr) return 0;
        // No return follows the attachment, so the port is read in this same update and controls
        // already held are posted right after this event.
        Post(event, kEventAttached, kControlNone, 0);
        m_flags |= kDeviceAttached | kDeviceForceFeedback;
        m_buttonCount = kPadButtonCount;
        m_analogCount = kPadAnalogCount;
    }

    pads::PadState read;
    // A failed read keeps the last state and posts nothing; the pad stays attached.
    if (!pads::GetPortState(m_portHandle, &read)) return 0;

    const int32_t sticks[4] = {read.thumbLX, read.thumbLY, read.thumbRX, read.thumbRY};
    int32_t* const stickFields[4] = {&m_state.mLeftStickX, &m_state.mLeftStickY,
                                     &m_state.mRightStickX, &m_state.mRightStickY};
    for (int i = 0; i < 4; ++i) {
        // Each axis is compared on its own, so a stick moved diagonally posts two events with the
        // same kind and index.
        if (sticks[i] == m_state.mLastSticks[i]) continue;
        *stickFields[i] = sticks[i];
        if (i < 2)
            Post(event, kEventChanged, kControlLeftStick, 0);
        else
            Post(event, kEventChanged, kControlRightStick, 1);
        m_state.mLastSticks[i] = sticks[i];
    }

    for (uint32_t b = 0; b < kPadAnalogCount; ++b) {
        int32_t value = read.analog[b];
        int32_t old = m_state.mAnalog[b];
        if (value == old) continue;
        // A value going 0, 40, 90, 0 over successive updates posts pressed, changed and released.
        uint32_t action = old == 0 ? kEventPressed : value == 0 ? kEventReleased : kEventChanged;
        Post(event, action, kControlButton, kFirstAnalogControl + b);
        m_state.mAnalog[b] = value;
    }

    for (uint32_t b = 0; b < kPadButtonCount; ++b) {
        int32_t pressed = (read.buttons & (1u << b)) ? kButtonPressed : 0;
        if (pressed == m_state.mDigital[b]) continue;
        m_state.mDigital[b] = pressed;
        Post(event, pressed ? kEventPressed : kEventReleased, kControlButton, b);
    }
    return 0;
}

XboxEffect* XboxPad::CreateEffect(const EffectParams* params) {
    if (!(m_flags & kDeviceAttached)) {
        PRINT_printf(kInputPrintChannel,
                     "Sorry, but this device has not been detected as attached for CreateEffect to "
                     "work.\nBe sure to call CreateEffect when update detects a device has been "
                     "connected.\n");
        return nullptr;
    }
    if (!(m_flags & kDeviceForceFeedback)) {
        PRINT_printf(kInputPrintChannel, "Sorry, but this device does not support force feedback.\n");
        return nullptr;
    }
    // Released before the search, so that a slot given up here can be found again. If the search
    // fails, the pad is left with no effect.
    if (m_pCurrentEffect != nullptr) {
        m_pCurrentEffect->Release();
        m_pCurrentEffect = nullptr;
    }
    auto* owner = static_cast<XboxInterface*>(m_pInterface);
    XboxEffect* effect = owner != nullptr ? owner->FindFreeEffect() : nullptr;
    if (effect == nullptr) {
        BASALT_abortmessage("Error: effect table overflow!\n");
        return nullptr;
    }
    effect->Init(this, params);
    m_pCurrentEffect = effect;
    return effect;
}

}  // namespace BasaltInput
