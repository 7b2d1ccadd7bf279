/*
 * Turns stored motor speeds into rumble records and sends them to the port of the pad that holds
 * the effect. Init binds a pad and parameters without sending; Start sends them, and SetParams
 * resends while the effect plays. The port is asked for anew on each send, so no handle is kept
 * here.
 */
#include "basaltcore/input/effect.h"

#include "basaltcore/input/xboxpad.h"

namespace BasaltInput {

XboxEffect::XboxEffect() : m_params(), m_pDevice(nullptr), m_inUse(0), m_playing(0), m_rumble() {}

XboxEffect::~XboxEffect() = default;

int32_t XboxEffect::Start() {
    platform::input::PortHandle port = m_pDevice != nullptr ? m_pDevice->GetPortHandle() : nullptr;
    if (port == nullptr) return 0;
    // The cast keeps the low 16 bits and does not clamp: 65535 stays full, but 65536 becomes 0.
    m_rumble.leftMotorSpeed = static_cast<uint16_t>(m_params.mLeftMotorSpeed);
    m_rumble.rightMotorSpeed = static_cast<uint16_t>(m_params.mRightMotorSpeed);
    m_rumble.event = 0;
    platform::input::SendRumble(port, &m_rumble);
    m_playing = 1;
    return 1;
}

int32_t XboxEffect::Stop() {
    platform::input::PortHandle port = m_pDevice != nullptr ? m_pDevice->GetPortHandle() : nullptr;
    // Cleared before the port check, so a later SetParams does not restart the motors even if the
    // port was closed.
    m_playing = 0;
    if (port == nullptr) return 0;
    m_rumble.leftMotorSpeed = 0;
    m_rumble.rightMotorSpeed = 0;
    m_rumble.event = 0;
    platform::input::SendRumble(port, &m_rumble);
    return 1;
}

int32_t XboxEffect::GetStatus() { return m_playing ? 1 : 0; }

XboxPad* XboxEffect::GetDevice() { return m_pDevice; }

void XboxEffect::GetParams(EffectParams* params) {
    if (params != nullptr) *params = m_params;
}

void XboxEffect::SetParams(const EffectParams* params) {
    if (params == nullptr) return;
    m_params = *params;
    if (m_playing) Start();
}

void XboxEffect::Init(XboxPad* device, const EffectParams* params) {
    m_inUse = 1;
    m_pDevice = device;
    // Must precede SetParams, which would otherwise call Start if the effect's last use left it
    // playing.
    m_playing = 0;
    EffectParams defaults;
    SetParams(params != nullptr ? params : &defaults);
}

void XboxEffect::Release() { m_inUse = 0; }

}  // namespace BasaltInput
