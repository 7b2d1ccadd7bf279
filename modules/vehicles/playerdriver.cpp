// The AI and player wheeled-vehicle drivers and the player-driving settings.
#include "modules/vehicles/playerdriver.h"

#include <cmath>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/hud/debughud.h"
#include "modules/player/player.h"
#include "modules/vehicles/vehiclecommand.h"

namespace {

// The camera angle's default, in radians, as the settings give it.
constexpr float kDefaultCameraRadians = 1.5707964f;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// These values are the command ids found in the packets, so they must not be renumbered.
enum SettingsCommand : uint32_t {
    CMD_DeadZone = 0,
    CMD_InitialSlope = 1,
    CMD_SlopeChange = 2,
    CMD_MaxSpeed = 3,
    CMD_Rate = 4,
    CMD_AutoRest = 5,
    CMD_AutoReverse = 6,
    CMD_ControllerConfig = 7,
    CMD_Angle = 8,
    CMD_CameraTemplate = 9,
    CMD_SecondCameraTemplate = 10,
    CMD_CameraValue1 = 11,
    CMD_CameraAngle = 12,
    CMD_CameraValue2 = 13,
    CMD_CameraFlag = 14,
};

// A float command into the field; missing data asserts with its name and
// leaves the field.
bool ReadFloat(const AttributeCommand& command, float& field, [[maybe_unused]] const char* name) {
    // Read into a local first, so that a failed read cannot disturb the setting.
    float value = 0.0f;
    const bool present = VehicleCommand::ReadValue(command, value);
    PHYSICS_ASSERT(present, name);
    if (present) field = value;
    return present;
}

bool ReadGuid(const AttributeCommand& command, Guid& field) {
    // Missing data is only reported through the result. The caller chooses: the controller config
    // asserts, while the camera templates keep their old value silently.
    if (command.GetDataSize() < 16) return false;
    field = command.GetAs_QVSGUID();
    return true;
}

}  // namespace

const ClassID AIWheeledVehicleDriver::s_classId = "AIWheeledVehicleDriver";
const ClassID PlayerWheeledVehicleDriver::s_classId = "PlayerWheeledVehicleDriver";
const ClassID DefaultWheeledPlayerDriver::s_classId = "DefaultWheeledPlayerDriver";

// The setting holds the cosine of the camera angle, not the angle. The default is a right angle,
// so the cosine is practically 0.
PlayerDriverSettings::PlayerDriverSettings() : cameraAngle(std::cos(kDefaultCameraRadians)) {}

// The action names are hashed here once, so the per-tick queries pass ready hashes. A driver using
// settings that never went through this would ask for the wrong actions.
void RegisterDriverActions(PlayerDriverSettings& settings) {
    settings.accelerateHash = CommonHash("accelerate");
    settings.brakeHash = CommonHash("brake");
    settings.handbrakeHash = CommonHash("handbrake");
    settings.resetHash = CommonHash("reset");
    settings.steerLeftHash = CommonHash("steerleft");
    settings.steerRightHash = CommonHash("steerright");
}

// A null packet changes no setting, but the derived curve values and the action hashes are still
// worked out, so the settings are usable afterwards.
void HandlePlayerDriverSettings(const AttributePacket* pPacket, PlayerDriverSettings& s) {
    if (pPacket != nullptr) {
        // Commands are looked up under PlayerWheeledVehicleDriver, which also holds for the
        // packets that DefaultWheeledPlayerDriver passes on.
        for (AttributeCommandIterator it(pPacket, PlayerWheeledVehicleDriver::s_classId); !it.IsFinished(); ++it) {
            const AttributeCommand& command = *it;
            switch (command.GetCommandId()) {
                case CMD_DeadZone: ReadFloat(command, s.deadZone, "deadZone"); break;
                case CMD_InitialSlope: ReadFloat(command, s.initialSlope, "initialSlope"); break;
                case CMD_SlopeChange: ReadFloat(command, s.slopeChange, "slopeChange"); break;
                case CMD_MaxSpeed: ReadFloat(command, s.maxSpeed, "maxSpeed"); break;
                case CMD_Rate: ReadFloat(command, s.rate, "rate"); break;
                case CMD_AutoRest: ReadFloat(command, s.autoRest, "autoRest"); break;
                case CMD_AutoReverse: {
                    uint32_t word = 0;
                    const bool present = VehicleCommand::ReadValue(command, word);
                    PHYSICS_ASSERT(present, "autoReverse");
                    // Kept as a float holding 1 or 0; UpdateReverse tests it against 0.
                    if (present) s.autoReverse = word != 0 ? 1.0f : 0.0f;
                    break;
                }
                case CMD_ControllerConfig: {
                    const bool present = ReadGuid(command, s.pGuid);
                    PHYSICS_ASSERT(present, "pGuid");
                    break;
                }
                case CMD_Angle: ReadFloat(command, s.angle, "angle"); break;
                case CMD_CameraTemplate: ReadGuid(command, s.cameraTemplate); break;
                case CMD_SecondCameraTemplate: ReadGuid(command, s.secondCameraTemplate); break;
                // From here on the camera values are optional: missing data leaves them as they
                // are without an assert.
                case CMD_CameraValue1: VehicleCommand::ReadValue(command, s.cameraValue1); break;
                case CMD_CameraAngle: {
                    // Packets give the angle in degrees, and it is converted to a cosine: 60
                    // degrees is stored as 0.5.
                    float degrees = 0.0f;
                    if (VehicleCommand::ReadValue(command, degrees))
                        s.cameraAngle = float(std::cos(double(degrees) * kRadiansPerDegree));
                    break;
                }
                case CMD_CameraValue2: VehicleCommand::ReadValue(command, s.cameraValue2); break;
                case CMD_CameraFlag: {
                    bool flag = false;
                    if (VehicleCommand::ReadValue(command, flag)) s.cameraFlag = flag ? 1u : 0u;
                    break;
                }
                default: break;
            }
        }
    }
    // The curve passes through 0 at the dead zone, the value at the slope
    // change there, and 1 at full deflection.
    s.valueAtSlopeChange = (s.slopeChange - s.deadZone) * s.initialSlope;
    // The denominator comes down to 1 minus the slope change, so the slope change has to stay
    // below 1. With the numbers above the second slope is 0.8 / 0.4 = 2, and full deflection gives
    // 0.4 * 2 + 0.2 = 1.
    s.secondSlope = (1.0f - s.valueAtSlopeChange) / ((1.0f - s.deadZone) - (s.slopeChange - s.deadZone));
    RegisterDriverActions(s);
}

// --- AI driver --------------------------------------------------------------

void AIWheeledVehicleDriver::Attach() { SetInputs(0.0f, 0.0f, 0.0f, false, false); }

// Leaves the vehicle with the same inputs that the player driver's Update sets when it has no
// controller.
void AIWheeledVehicleDriver::Detach() { SetInputs(0.0f, 0.0f, 0.0f, true, false); }

// --- Player driver ----------------------------------------------------------

void PlayerWheeledVehicleDriver::Attach() {
    Entity* driver = m_pVehicle != nullptr ? m_pVehicle->GetDriver() : nullptr;
    // The driver may be absent or not a player. Both give null here and end with controller index
    // -1, which turns off input handling in the other methods.
    m_pPlayer = Base::QueryInterface<Player>(driver, Player::s_classId);
    if (m_pPlayer != nullptr) {
        m_controllerIndex = int32_t(m_pPlayer->GetControllerPort());
        ControllerManager* controllers = ControllerManager::GetSingletonPtr();
        // The config is found through the GUID in the settings, and Detach looks it up the same
        // way. The GUID must therefore stay the same while a player is attached, or the config
        // pushed here is not the one popped.
        const char* config = controllers != nullptr ? controllers->FindEventConfig(m_pSettings->pGuid) : nullptr;
        if (config != nullptr) {
            const bool pushed = controllers->PushEventConfig(uint8_t(m_controllerIndex), config);
            ZU_ASSERT_MSG(pushed, "Error: Unable to load the specified controller config for Player driving vehicle.");
        } else {
            // Without a config the driver stays attached and keeps its controller index.
            ZU_WARNING(false, "PLAYER WARNING: There is no controller config defined for player driving using controller %d",
                       m_controllerIndex);
        }
    } else {
        m_controllerIndex = -1;
    }
    SetInputs(0.0f, 0.0f, 0.0f, false, false);
}

void PlayerWheeledVehicleDriver::Detach() {
    // Skipped when Attach found no player, since nothing was pushed then.
    if (m_controllerIndex >= 0) {
        ControllerManager* controllers = ControllerManager::GetSingletonPtr();
        const char* config = controllers != nullptr ? controllers->FindEventConfig(m_pSettings->pGuid) : nullptr;
        if (config != nullptr) controllers->PopEventConfig(uint8_t(m_controllerIndex), config);
    }
    SetInputs(0.0f, 0.0f, 0.0f, true, false);
}

void PlayerWheeledVehicleDriver::DebugDisplay() {
    // Returning here also keeps -1 from being turned into a huge unsigned index.
    if (m_controllerIndex < 0) return;
    if (DebugHUD* hud = DebugHUD::GetSingletonPtr()) hud->SetMeterInfo(DebugHUDMeterInfo{}, uint32_t(m_controllerIndex));
}

// Maps the deflection's size through two straight pieces and puts the sign back. With a dead zone
// of 0.2, a slope change at 0.6 and slopes 0.5 and 2, an input of 0.4 gives 0.1 and an input of
// -0.8 gives -0.6.
float PlayerWheeledVehicleDriver::SteeringCurve(float t, const PlayerDriverSettings& s) {
    // Inside the dead zone the input comes back unchanged. UpdateSteering calls this only beyond
    // the dead zone.
    if (std::fabs(t) <= s.deadZone) return t;
    const float m = std::fabs(t);
    const float sign = t > 0.0f ? 1.0f : -1.0f;
    if (m < s.slopeChange) return (m - s.deadZone) * s.initialSlope * sign;
    return ((m - s.slopeChange) * s.secondSlope + s.valueAtSlopeChange) * sign;
}

void PlayerWheeledVehicleDriver::Update(float /*seconds*/) {
    if (m_controllerIndex < 0) {
        SetInputs(0.0f, 0.0f, 0.0f, true, false);
        return;
    }
    const uint8_t port = uint8_t(m_controllerIndex);
    // A snapshot of the inputs as the last tick left them. The steps below read it and update it,
    // so each sees the results of the steps before it.
    Working w{GetAcceleration(), GetBraking(), GetReverse(), GetSteering(), GetHandbrake()};
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    // Without a pad the steps still run: throttle, steering and handbrake then set their inputs to
    // nothing.
    const bool pad = input != nullptr && input->IsJoypadPresent(port);
    // The order matters: the reverse and handbrake steps use the pedals found by the throttle
    // step. The throttle step in turn uses the reverse state of the previous tick, so a change of
    // direction reaches the pedals one tick later.
    UpdateThrottle(w, pad, port);
    UpdateSteering(w, pad, port);
    UpdateReverse(w);
    UpdateHandbrake(w, pad, port);
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    if (pad && controllers != nullptr && controllers->IsEventHappening(port, m_pSettings->resetHash)) ResetUpright();
}

void PlayerWheeledVehicleDriver::UpdateThrottle(Working& w, bool pad, uint8_t port) {
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    if (!pad || controllers == nullptr) {
        SetAcceleration(0.0f);
        SetBraking(0.0f);
        // The copies are cleared too, so that UpdateReverse and UpdateHandbrake see released
        // pedals.
        w.acceleration = w.braking = 0.0f;
        return;
    }
    float x = 0.0f, y = 0.0f;
    controllers->GetStickPosition(port, kThrottleStick, x, y);
    float a = 0.0f, b = 0.0f;
    // A stick inside the dead zone counts as released. Beyond it, the value is used as it is,
    // without rescaling: with a dead zone of 0.2, -0.3 accelerates by 0.3.
    if (std::fabs(y) > m_pSettings->deadZone) {
        if (y < 0.0f)
            a = -y;
        else
            b = y;
    }
    // A button overrides the stick with full pedal. Both pedals can be on at once.
    if (controllers->IsEventHappening(port, m_pSettings->accelerateHash)) a = 1.0f;
    if (controllers->IsEventHappening(port, m_pSettings->brakeHash)) b = 1.0f;
    // Reversing, the brake drives backwards.
    if (w.reverse) {
        // The accelerator is not passed on while reversing; pressing it makes UpdateReverse leave
        // reverse instead.
        SetAcceleration(b);
        SetBraking(0.0f);
    } else {
        SetAcceleration(a);
        SetBraking(b);
    }
    // The pedals are kept as the player pressed them, not as swapped for reversing, because
    // UpdateReverse judges by what the player is asking for.
    w.acceleration = a;
    w.braking = b;
}

void PlayerWheeledVehicleDriver::UpdateSteering(Working& w, bool pad, uint8_t port) {
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    if (!pad || controllers == nullptr) {
        SetSteering(0.0f);
        w.steering = 0.0f;
        return;
    }
    const PlayerDriverSettings& s = *m_pSettings;
    float x = 0.0f, y = 0.0f;
    controllers->GetStickPosition(port, kSteeringStick, x, y);
    // The stick is the starting point; the steering buttons replace it with full lock, and left
    // wins if both are held.
    float t = std::fabs(x) > s.deadZone ? x : 0.0f;
    if (controllers->IsEventHappening(port, s.steerLeftHash))
        t = -1.0f;
    else if (controllers->IsEventHappening(port, s.steerRightHash))
        t = 1.0f;
    // A vehicle that steers with its rear wheels turns the other way.
    const PhysicsKit::DefaultSteering* steering = GetSteeringComponent();
    // Wheel 0 decides for the whole vehicle. The test for an empty list must come before the
    // index.
    if (steering != nullptr && !steering->GetInfo().wheelsDoesSteer.empty() && !steering->GetInfo().wheelsDoesSteer[0])
        t = -t;
    if (std::fabs(t) > s.deadZone) {
        t = SteeringCurve(t, s);
        const float v = m_pVehicle->GetSpeedMph();
        if (v > s.maxSpeed) {
            const float k = s.maxSpeed / v;
            // Above the maximum speed the steering fades with the square of the ratio: at twice
            // that speed k is 0.5 and a quarter of the steering is left.
            t = t * k * k;
        }
    }
    // The steering moves towards its target by a limited step per tick. From 0 towards -0.8 with a
    // limit of 0.1 it goes to -0.1.
    const float c = GetSteering();
    const float d = t - c;
    const float sign = d >= 0.0f ? 1.0f : -1.0f;
    const float maxAngleDegrees = GetMaxSteeringDegrees();
    float step = std::fabs(d);
    // Without a steering angle there is no rate to limit by: the input goes
    // straight to its target rather than through a division by zero.
    if (maxAngleDegrees != 0.0f) {
        const float limit = GetGameDeltaSeconds() * (s.rate * kRateScale) / maxAngleDegrees;
        // Taking the smaller of the two keeps the steering from overshooting its target on the
        // last step.
        step = std::fabs(d) < limit ? std::fabs(d) : limit;
    }
    SetSteering(c + step * sign);
    w.steering = GetSteering();
}

void PlayerWheeledVehicleDriver::UpdateReverse(Working& w) {
    // Going forward, reverse needs low speed, the brake and automatic reverse together. Already
    // reversing, a slow vehicle stays in reverse only while the brake alone is held, but a faster
    // one keeps it until the accelerator is pressed, so it can coast backwards.
    const float mph = m_pVehicle->GetSpeedMph();
    const bool slow = mph < kSlowMph;
    const bool braking = w.braking > kPedalOn;
    const bool accelerating = w.acceleration > kPedalOn;
    const bool autoReverse = m_pSettings->autoReverse != 0.0f;
    bool reverse;
    if (w.reverse)
        reverse = slow ? (autoReverse && braking && !accelerating) : !accelerating;
    else
        reverse = slow && braking && autoReverse;
    // Stored on the vehicle as well, because the next tick's snapshot reads it from there.
    SetReverse(reverse);
    w.reverse = reverse;
}

void PlayerWheeledVehicleDriver::UpdateHandbrake(Working& w, bool pad, uint8_t port) {
    // Stays off when there is no pad or no controller manager.
    bool on = false;
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    if (pad && controllers != nullptr) {
        if (controllers->IsEventHappening(port, m_pSettings->handbrakeHash))
            on = true;
        else
            // Resting takes the handbrake only when it was off this tick: at
            // rest with no input it is on every other tick.
            on = m_pVehicle->GetSpeedMph() < m_pSettings->autoRest && w.acceleration <= 0.0f && w.braking <= 0.0f &&
                 !w.handbrake;
    }
    SetHandbrake(on);
    w.handbrake = on;
}

void PlayerWheeledVehicleDriver::ResetUpright() {
    const QvMatrix* current = m_pVehicle->GetMatrix();
    if (current == nullptr) return;
    // The copy keeps the position. All three axes become the world's, so the vehicle loses its
    // heading along with its roll and pitch.
    QvMatrix upright = *current;
    upright.right = {1.0f, 0.0f, 0.0f};
    upright.up = {0.0f, 1.0f, 0.0f};
    upright.at = {0.0f, 0.0f, 1.0f};
    m_pVehicle->SetMatrix(upright);
    // Called after the matrix is in place, so that whatever it does sees the new one.
    m_pVehicle->OnMatrixSet();
}

// --- Default player driver ------------------------------------------------

PlayerDriverSettings& DefaultWheeledPlayerDriver::GetDefaultSettings() {
    // Built on the first call and shared by everyone who asks, so a change through the returned
    // reference is seen by all of them.
    static PlayerDriverSettings s_settings;
    return s_settings;
}

bool DefaultWheeledPlayerDriver::HandlePacket(const char* /*pClassName*/, const Guid& /*instanceId*/, HStream /*stream*/,
                                              const AttributePacket* pPacket) {
    // The packet changes the shared defaults, not a single driver. The instance id and stream play
    // no part, and the result is true even for a null packet.
    HandlePlayerDriverSettings(pPacket, GetDefaultSettings());
    return true;
}
