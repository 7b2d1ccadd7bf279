// The assault buggy: its turning cannon, its lock and its player driver.
#include "modules/vehicles/assaultbuggy.h"

#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/weaponfire.h"
#include "modules/hud/debughud.h"
#include "modules/vehicles/armedcar.h"
#include "modules/vehicles/vehiclecommand.h"
#include "modules/vehicles/vehiclemodels.h"

namespace {

// Command numbers in the buggy's attribute packets. They have to match the data, so existing
// values must stay as they are. Other numbers are ignored by ReadCannonAttributes.
enum BuggyCommand : uint32_t {
    CMD_CannonInterval = 7,
    CMD_CannonDamage = 8,
    CMD_CannonRange = 9,
    CMD_CannonSpread = 10,
    CMD_CannonImpactType = 11,
    CMD_GunBone = 12,
    CMD_Muzzle = 13,
    CMD_TurnRate = 14,
    CMD_TurnLimit = 15,
    CMD_MuzzleEffect = 16,
    CMD_TracerEffect = 17,
    CMD_ImpactEffect = 18,
};

// Numbers of the driver's own packet commands, counted apart from the buggy's.
enum DriverCommand : uint32_t {
    DCMD_SecondAngle = 0,
    DCMD_FirstAngle = 1,
    DCMD_Range = 2,
    DCMD_LostTime = 3,
};

// Below this length the way to the target gives no direction.
constexpr float kNoDirection = 1.0e-6f;

}  // namespace

// --- Driver -------------------------------------------------------------------

const ClassID AssaultBuggyPlayerDriver::s_classId = "AssaultBuggyPlayerDriver";
// The three event hashes stay 0 until HandleBuggyDriverSettings fills them, so that handler has to
// run before the driver's input means anything.
uint32_t AssaultBuggyPlayerDriver::s_fireCannonHash = 0;
uint32_t AssaultBuggyPlayerDriver::s_nextTargetHash = 0;
uint32_t AssaultBuggyPlayerDriver::s_targetLockHash = 0;

// The buggy must not be null, since Update uses it unchecked.
AssaultBuggyPlayerDriver::AssaultBuggyPlayerDriver(AssaultBuggy* pBuggy)
    : PlayerWheeledVehicleDriver(pBuggy, &GetSettingsRecord()), m_pBuggy(pBuggy) {}

// One record for all buggy drivers, created on first use. The settings handler writes to the same
// record the constructor hands to the base.
PlayerDriverSettings& AssaultBuggyPlayerDriver::GetSettingsRecord() {
    static PlayerDriverSettings s_settings;
    return s_settings;
}

// The base driver runs first. A negative controller index then ends the update, before the port
// cast and before the HUD marker is touched.
void AssaultBuggyPlayerDriver::Update(float seconds) {
    PlayerWheeledVehicleDriver::Update(seconds);
    if (m_controllerIndex < 0) return;
    const uint8_t port = uint8_t(m_controllerIndex);
    if (ControllerManager* controllers = ArmedCar::ReadyPad(m_controllerIndex)) {
        // A press of the next-target event starts a search and skips the release test in that
        // update. Otherwise a lock lasts only while the target-lock event is happening, and
        // letting go cancels it.
        if (controllers->IsEventJustTriggered(port, s_nextTargetHash))
            m_pBuggy->StartTargetSearch();
        else if (!controllers->IsEventHappening(port, s_targetLockHash) && m_pBuggy->IsLockedOn())
            m_pBuggy->CancelTargetLock();
        // Reacts to the press and not to holding, so each shot needs a new press as well as a
        // passed interval. It comes after the lock handling, so a lock cancelled in this update no
        // longer steers the shot.
        if (controllers->IsEventJustTriggered(port, s_fireCannonHash) && m_pBuggy->CanFireCannon())
            m_pBuggy->FireCannon();
    }
    // Runs even when the pad is missing, so the marker keeps following the lock state.
    if (DebugHUD* hud = DebugHUD::GetSingletonPtr()) {
        DebugHUDMarker* marker = hud->GetPlayerHUD(port);
        marker->active = m_pBuggy->IsLockedOn() ? 1 : 0;
        marker->locked = 0;
        marker->point = m_pBuggy->GetLockTargetPosition();
    }
}

// Writes to shared static records, so new values also reach buggies that already exist: each one's
// targeting state points at s_buggyMode. A null packet skips the targeting values, but the event
// hashes are still computed.
bool HandleBuggyDriverSettings(const char* /*pClassName*/, const Guid& /*instanceId*/, HStream /*stream*/,
                               const AttributePacket* pPacket) {
    HandlePlayerDriverSettings(pPacket, AssaultBuggyPlayerDriver::GetSettingsRecord());
    TargetingModeParameters& mode = AssaultBuggy::s_buggyMode;
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, AssaultBuggyPlayerDriver::s_classId); !it.IsFinished(); ++it) {
            const AttributeCommand& command = *it;
            switch (command.GetCommandId()) {
                // Both angles arrive in degrees and are stored in radians; 20 becomes about 0.349.
                // Missing data leaves the current value in place.
                case DCMD_SecondAngle: ArmedCar::ReadAngle(command, mode.maxVerticalAngle, "secondAngle"); break;
                case DCMD_FirstAngle: ArmedCar::ReadAngle(command, mode.maxHorizontalAngle, "firstAngle"); break;
                case DCMD_Range: ArmedCar::ReadSetting(command, mode.range, "range"); break;
                case DCMD_LostTime: {
                    const bool present = ArmedCar::ReadMs(command, mode.loseTargetTime);
                    PHYSICS_ASSERT(present, "lostTargetTime");
                    break;
                }
                default: break;
            }
        }
    }
    AssaultBuggyPlayerDriver::s_fireCannonHash = CommonHash("firecannon");
    AssaultBuggyPlayerDriver::s_nextTargetHash = CommonHash("nexttarget");
    AssaultBuggyPlayerDriver::s_targetLockHash = CommonHash("targetlock");
    return true;
}

// --- Buggy --------------------------------------------------------------------

const ClassID AssaultBuggy::s_classId = "AssaultBuggy";
const VehicleModelSpec AssaultBuggy::s_spec = {"AssaultBuggy", "AssaultBuggyPlayerDriver", 1, 2, 2,
                                               VEHICLE_LOCATOR_TEXTS(AssaultBuggy, "Assault Buggy", "Assault Buggy")};
// Start values that hold until driver settings replace the angles, the range and the lost-target
// time. There is one record for all buggies.
TargetingModeParameters AssaultBuggy::s_buggyMode = {0, 100.0f, 0.34906587f, 0.34906587f, 0, 1, 1, nullptr};

// The last shot is set to the creation time, so a new buggy has to wait one full interval before
// its first shot.
AssaultBuggy::AssaultBuggy(const AttributePacket* pPacket)
    : HaldenVehicleModel(pPacket, s_spec), m_cannonLastShot(GetGameTimeMs()) {
    m_cannonTargeting.m_modeParameters = &s_buggyMode;
}

void AssaultBuggy::HandleCompanionAttributes(const AttributePacket* pPacket) {
    ReadCannonAttributes(pPacket);
    m_audio.HandleAttributes(pPacket);
}

void AssaultBuggy::OnFirstPass() {
    // An unresolved bone is refused and leaves the rotator without an owner.
    m_gunRotator.Setup(this, m_gunBone, m_turnRate, -m_turnLimit, m_turnLimit);
}

// A command that is absent leaves its field as it was, so a later packet may change single values.
void AssaultBuggy::ReadCannonAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_CannonInterval: {
                const bool present = ArmedCar::ReadMs(*it, m_cannonInterval);
                PHYSICS_ASSERT(present, "cannonInterval");
                break;
            }
            case CMD_CannonDamage: { COMMAND_VALUE(float, v, "cannonDamage"); m_cannonDamage = v; break; }
            case CMD_CannonRange: { COMMAND_VALUE(float, v, "cannonRange"); m_cannonRange = v; break; }
            case CMD_CannonSpread: { COMMAND_VALUE(float, v, "cannonSpread"); m_cannonSpread = v; break; }
            case CMD_CannonImpactType: { COMMAND_VALUE(uint32_t, v, "cannonImpactType"); m_cannonImpactType = v; break; }
            // Both commands carry a bone name and differ only in the frame they fill. A null name
            // asserts and leaves that frame as it was.
            case CMD_GunBone:
            case CMD_Muzzle: {
                const char* name = it->GetAs_QvChar_ptr();
                PHYSICS_ASSERT(name != nullptr, "pName");
                if (name != nullptr) QueryFrame(it->GetCommandId() == CMD_GunBone ? m_gunBone : m_muzzle, name);
                break;
            }
            // Degrees a second in the packet, radians a second in the field: 90 becomes about
            // 1.571. OnFirstPass passes the value to the rotator, so a change read after that does
            // not reach the rotator from here.
            case CMD_TurnRate: {
                COMMAND_VALUE(float, v, "turnRate");
                m_turnRate = ArmedCar::Radians(v);
                break;
            }
            case CMD_TurnLimit: { COMMAND_VALUE(float, v, "turnLimit"); m_turnLimit = v; break; }
            // ReadEffect gives an empty name for a short or unknown GUID, and FireCannon then
            // creates no muzzle effect.
            case CMD_MuzzleEffect: m_muzzleEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_TracerEffect: m_tracerEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_ImpactEffect: m_impactEffect = ArmedCar::ReadEffect(*it); break;
            default: break;
        }
    }
}

// The order matters: the base update comes first, then the lock, then the aim, so the cannon turns
// towards the target position found in this same update. An idle lock skips the targeting work.
void AssaultBuggy::Update(float seconds) {
    HaldenVehicleModel::Update(seconds);
    FeedEngineAudio(*this, m_audio);
    if (m_lockState != LOCK_IDLE) UpdateCannonTargeting();
    AimCannon(seconds);
    m_audio.Update();
}

// The request waits in the state until the next UpdateCannonTargeting passes it on. Calling this
// while locked drops back to searching.
void AssaultBuggy::StartTargetSearch() {
    m_cannonTargeting.m_requests = TargetingState::REQUEST_NEXT_TARGET;
    m_lockState = LOCK_SEARCHING;
}

// A search becomes a lock once a target is held, and a lock that loses its target becomes idle,
// which stops further targeting updates. A search without a result stays a search.
void AssaultBuggy::UpdateCannonTargeting() {
    ArmedCar::UpdateTargeting(*this, m_cannonTargeting);
    const bool held = m_cannonTargeting.HasTarget();
    if (m_lockState == LOCK_SEARCHING && held)
        m_lockState = LOCK_LOCKED;
    else if (m_lockState == LOCK_LOCKED && !held)
        m_lockState = LOCK_IDLE;
    // Cleared only after the manager has seen it, so one press asks for one target change and not
    // for one in every update.
    m_cannonTargeting.m_requests = 0;
}

// Without a lock the aim point lies straight ahead of the body, which brings the cannon back to
// its forward position. Both axes turn towards the same point, first around Y and then around X.
void AssaultBuggy::AimCannon(float dt) {
    const QvMatrix* m = GetMatrix();
    if (m == nullptr) return;
    const QvV3d aim = m_lockState == LOCK_LOCKED ? m_cannonTargeting.m_targetPosition
                                                 : QvV3dSum(m->pos, QvV3dScaled(m->at, kAheadDistance));
    m_gunRotator.AimAt(BoneRotator::AXIS_Y, dt, aim);
    m_gunRotator.AimAt(BoneRotator::AXIS_X, dt, aim);
}

bool AssaultBuggy::CanFireCannon() const { return ArmedCar::IntervalPassed(m_cannonLastShot, m_cannonInterval); }

// The muzzle bone's own frame is written first, so each early return leaves a complete frame to
// fire along. With a lock the shot goes straight from the muzzle to the target, even if the cannon
// has not finished turning.
void AssaultBuggy::ComputeMuzzle(QvMatrix& out) {
    GetFrameMatrixOrthoNormal(out, m_muzzle);
    if (m_lockState != LOCK_LOCKED) return;
    QvV3d pos;
    GetFramePosition(pos, m_muzzle);
    const QvV3d way = QvV3dDifference(m_cannonTargeting.m_targetPosition, pos);
    const float length = QvV3dLengthOf(way);
    // Written as a negated comparison so that a NaN length is refused as well as a tiny one. The
    // division below needs a real length.
    if (!(length > kNoDirection)) return;
    const QvV3d at = QvV3dScaled(way, 1.0f / length);
    const QvMatrix* pBody = GetMatrix();
    if (pBody == nullptr) return;
    // The side is scaled to unit length because the way to the target is rarely at right angles to
    // the body's up. With at (0, 0, 1) and up (0, 1, 0) the right axis is (-1, 0, 0), and the last
    // cross product gives (0, 1, 0) again.
    const QvV3d side = QvV3dCross(at, pBody->up);
    const float sideLength = QvV3dLengthOf(side);
    // Straight up or down: the buggy's up gives no right axis.
    if (!(sideLength > kNoDirection)) return;
    // The frame is overwritten only after all checks have passed, so it never mixes old and new
    // axes. The up axis needs no scaling, being the product of two unit vectors at right angles.
    out.pos = pos;
    out.at = at;
    out.right = QvV3dScaled(side, 1.0f / sideLength);
    out.up = QvV3dCross(out.right, at);
}

// Does not test the interval itself; callers ask CanFireCannon first, as the driver does. The
// muzzle effect and the bullet start from the same computed frame, and the interval counts again
// from this shot.
void AssaultBuggy::FireCannon() {
    QvMatrix m;
    ComputeMuzzle(m);
    ArmedCar::CreateAttachedEffect(m_muzzleEffect, m, this, m_muzzle);
    BulletFireInfo shot(GetDriver(), this, 1, m_cannonRange, m_cannonDamage, 0, 0, &m.pos, m.at, &m.right, &m.up,
                        m_cannonSpread, m_cannonSpread, kCannonDamageType, m_cannonImpactType, &m_tracerEffect,
                        &m_impactEffect, 0, 0, 1.0f, 1.0f);
    shot.Fire();
    m_cannonLastShot = GetGameTimeMs();
}
