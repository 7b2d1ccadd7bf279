// The wall-cover machine: the entry test, the walk along the wall, the
// corner search and corner shots, the cover camera and the table.
#include "modules/player/wallcover/playerwallcoversm.h"

#include <cmath>
#include <initializer_list>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/gun/gun.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/player/wallcover/wallprobes.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "physics/characterproxy.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "platform/physics/kitquery.h"
#include "statemachine/statemachinebuilder.h"
#include "vandre/src/qvmatrix.h"

namespace TOVU::StateMachineSys {

namespace {

// The entry test accepts walls in front of the player, while in cover the constructor leaves just
// ENVDIR_BACK running, because by then he stands with his back to the wall.
constexpr uint32_t kFrontDirections = ENVDIR_FORWARD_RIGHT | ENVDIR_FORWARD | ENVDIR_FORWARD_LEFT;
constexpr uint32_t kAllTests = ENVDIR_ALL;
constexpr uint32_t kCornerRayLayerMask = 2;
constexpr uint32_t kCornerRayMaterialMask = 0x10000;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kStickEpsilon = 1.1920929e-7f;
constexpr float kCameraBlend = 1.0f;
constexpr uint32_t kCameraMode = 1;
constexpr uint32_t kLowerBodyAll = 0xFF, kUpperBodyAll = 15, kLogicalAll = 63;
// In cover only aiming and inventory browsing stay allowed.
constexpr uint32_t kLogicalInCover = 1 | 16;
// Has the same value as kUpperBodyAll: the constructor clears these four bits and the destructor
// sets them again, so the two must keep covering the same bits.
constexpr uint32_t kUpperBodyOff = 15;
enum : uint32_t { ANIM_UNARMED = 0, ANIM_PISTOL = 1 };

// Swaps in another height and keeps x and z. Targets built from wall hits use it to stay at the
// player's own height, since a ray may meet the wall well above his feet.
QvV3d Flat(QvV3d v, float y) {
    v.y = y;
    return v;
}

// Brings an angle difference into -180 to 180, both ends included: 340 becomes -20, and 180 stays
// 180. It steps by whole turns, which suits differences of a few turns at most.
float WrapDegrees(float a) {
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

// Null when there is no player, no active item, or the item has no Gun interface. PlayCoverAnim
// reads null as unarmed, and the shooting conditions read it as no.
Gun* ActiveGun(Player* pPlayer) {
    Item* pItem = pPlayer != nullptr ? pPlayer->GetActiveGun() : nullptr;
    return pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
}

// A ray through the cache's world as the corner search casts it (or, with
// another material mask, for surfaces of that property only); the hit point
// when it hits.
bool CornerCast(EnvCollisionCache* pCache, const QvV3d& from, const QvV3d& to, QvV3d* pPoint,
                uint32_t materialMask = kCornerRayMaterialMask) {
    // A missing cache counts as a miss. On a miss pPoint is left untouched, so callers must look
    // at the result before they use the point.
    if (pCache == nullptr) return false;
    const RayQuery ray(from, to, kCornerRayLayerMask, materialMask, nullptr, 0);
    PhysicsKit::ClosestRayHitCollector collector;
    pCache->CastRay(ray, collector, false);
    if (!collector.HasHit()) return false;
    const PhysicsKit::WorldRayCastOutput& hit = collector.GetHit();
    // hitFraction is a share of the whole ray, not a distance: on a 1.75 m ray a fraction of 0.2
    // puts the point 0.35 m from its start.
    if (pPoint != nullptr) *pPoint = QvV3dSum(from, QvV3dScaled(QvV3dDifference(to, from), hit.hitFraction));
    return true;
}

}  // namespace

// The side and normal are copied into the settings here, so a later change of m_side does not
// reach a camera already pushed. PushCoverCamera has to build a new one.
CornerCameraInfo::CornerCameraInfo(Player* pPlayer, uint32_t side, const QvV3d& normal) {
    WallCoverCameraSettings settings;
    settings.player = pPlayer;
    settings.coverSide = side == PlayerWallCoverSM::SIDE_LEFT ? 1 : 0;
    settings.coverDirection = normal;
    SetSettings(settings);
}

// --- construction ---------------------------------------------------------------------

PlayerWallCoverSM::PlayerWallCoverSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // The destructor has the same guard, so a machine without a player neither changes nor
    // restores any player state.
    if (m_player == nullptr) return;
    m_player->GetCharacterProxy()->SetVelocity({0, 0, 0});
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() &= ~kUpperBodyOff;
    // A plain assignment, so whatever else was allowed before is dropped and not remembered. The
    // destructor turns on all of kLogicalAll instead of restoring an earlier value.
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical = kLogicalInCover;
    StopSecondaryAnim(0);
    m_player->SetStateFlag(STATE_FLAG_IN_COVER);
    if (m_player->HasEnvCollisionCache()) {
        EnvCollisionCache* pCache = m_player->GetEnvCollisionCache();
        // The return value is kept because the destructor hands it back to EnableTests. The back
        // test must come on after this call, which would otherwise switch it off again.
        m_savedEnvTests = pCache->DisableTests(kAllTests);
        pCache->EnableTests(ENVDIR_BACK);
    }
}

// Undoes the constructor's changes however the machine ends, so the states need no cleanup of
// their own for flags, wall tests or camera.
PlayerWallCoverSM::~PlayerWallCoverSM() {
    PopCoverCamera();
    if (m_player == nullptr) return;
    if (uint32_t* pLower = m_player->GetLowerBodyInfo()) *pLower |= kLowerBodyAll;
    if (PlayerUpperBodyInfo* pInfo = m_player->GetUpperBodyInfo()) pInfo->Flags() |= kUpperBodyAll;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= kLogicalAll;
    for (uint32_t flag : {STATE_FLAG_IN_COVER, STATE_FLAG_AT_CORNER, STATE_FLAG_SIDE_LEFT, STATE_FLAG_SIDE_RIGHT})
        m_player->ResetStateFlag(flag);
    if (m_player->HasEnvCollisionCache()) {
        EnvCollisionCache* pCache = m_player->GetEnvCollisionCache();
        // Everything goes off first, so that the back test enabled for cover does not stay on
        // unless it is part of the saved set.
        pCache->DisableTests(kAllTests);
        pCache->EnableTests(m_savedEnvTests);
    }
    // The functor holds a raw pointer to this machine. If it stayed registered after a shot that
    // had not yet gone off, the gun event would call OnFire on a destroyed object.
    m_player->ClearFireCCTEventFunctor();
}

// --- the entry ------------------------------------------------------------------------

bool PlayerWallCoverSM::CanEnterWallCover(Player* pPlayer, EnvCollisionCache* pCache, WallCoverEntry* pEntry) {
    // Fills pEntry only on success; every early return leaves it as the caller passed it. The
    // button is tested before the search, so the wall tests are not consulted on frames without a
    // fresh press.
    if (pPlayer == nullptr || pCache == nullptr || pEntry == nullptr) return false;
    if (!IsButtonJustPressed(pPlayer, kCoverButton)) return false;
    const PlayerSettings* pSettings = pPlayer->GetSettings();
    if (pSettings == nullptr) return false;
    const EnvDirTestResult* pHit = pCache->FindNearestHit(kFrontDirections, kCoverProperty,
                                                          pSettings->GetCoverSearchDistance(),
                                                          pSettings->GetCoverSearchAngle());
    if (pHit == nullptr) return false;
    QvV3d start{0, 0, 0};
    pCache->GetTestStartPoint(start);
    QvV3d point{0, 0, 0};
    // The probe also supplies the wall point used from here on. The entry takes that point and not
    // pHit->m_hitPoint, while the normal still comes from the hit.
    if (PlayerWallProbes::IsWallFaceMissing(pCache, start, pHit->m_hitPoint, pHit->m_hitNormal, kCoverProperty, &point))
        return false;
    const QvV3d n = pHit->m_hitNormal;
    pEntry->point = point;
    pEntry->normal = n;
    pEntry->distance = QvV3dLengthOf(QvV3dDifference(start, point));
    // Tells which way along the wall the player was heading. With normal (0, 0, -1) the compared
    // direction is (1, 0, 0), so a heading of (0.6, 0, 0.8) gives 0.6 and along 1. Walking in
    // exactly head-on gives 0 and along 0.
    pEntry->along = QvV3dDot({-n.z, 0.0f, n.x}, pPlayer->GetAt()) > 0.0f ? 1 : 0;
    return true;
}

// Must run before the cornerCheck state, whose camera and corner search read m_entry and m_side.
// The run-in target lies 0.5 m off the wall and faces into it: point (2, 0, 5), normal (0, 0, -1)
// and player height 1 give target (2, 1, 4.5) and facing (0, 0, 1).
void PlayerWallCoverSM::SetEntry(const WallCoverEntry& entry) {
    m_entry = entry;
    m_side = entry.along == 0 ? SIDE_LEFT : SIDE_RIGHT;
    const float height = m_player != nullptr ? m_player->GetPosition().y : entry.point.y;
    m_entryTarget = Flat(QvV3dSum(entry.point, QvV3dScaled(entry.normal, 0.5f)), height);
    m_entryFacing = QvV3dScaled(entry.normal, -1.0f);
}

// --- the walk along the wall ----------------------------------------------------------

void PlayerWallCoverSM::SideFromStick() {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    if (m_player == nullptr || pControllers == nullptr) return;
    float x = 0.0f, y = 0.0f;
    pControllers->GetStickPosition(GetPort(), 0, x, y);
    const QvV3d* pCameraAt = pCameras != nullptr ? pCameras->GetCameraAt(m_player->GetPlayerIndex()) : nullptr;
    const QvV3d at = m_player->GetAt();
    // The camera manager answers the view's angles (radians), the yaw second.
    const float cameraYaw = pCameraAt != nullptr ? pCameraAt->y * kRadiansToDegrees : 0.0f;
    const float playerYaw = std::atan2(at.x, at.z) * kRadiansToDegrees;
    // The wrap matters near the half turn: camera yaw 170 and player yaw -170 differ by 340, which
    // wraps to -20, so a is 20 and the two count as looking the same way.
    const float a = std::fabs(WrapDegrees(cameraYaw - playerYaw));
    if (std::fabs(x) > kStickEpsilon) {
        // Screen-relative: with the camera turned away the stick's sides swap.
        if (x >= 0.0f) m_side = a <= 90.0f ? SIDE_LEFT : SIDE_RIGHT;
        else m_side = a <= 90.0f ? SIDE_RIGHT : SIDE_LEFT;
        Set(FLAG_STICK_SIDEWAYS, true);
    } else {
        Set(FLAG_STICK_SIDEWAYS, false);
    }
    // Mirrors m_side into the player's state flags on each call, also with the stick centred, so
    // that exactly one of the two side flags is set afterwards.
    if (m_side == SIDE_LEFT) m_player->SetStateFlag(STATE_FLAG_SIDE_LEFT);
    else m_player->ResetStateFlag(STATE_FLAG_SIDE_LEFT);
    if (m_side == SIDE_RIGHT) m_player->SetStateFlag(STATE_FLAG_SIDE_RIGHT);
    else m_player->ResetStateFlag(STATE_FLAG_SIDE_RIGHT);
}

// Looks for the wall's end on the side m_side names and stores the spot to stand at in
// m_cornerPos. The valid flag is cleared first, so a failed search cannot leave an old spot in
// use; m_cornerPos itself keeps its old value and means nothing without the flag.
bool PlayerWallCoverSM::FindCorner() {
    Set(FLAG_VALIDCORNERPOS, false);
    EnvCollisionCache* pCache = GetEnvCollisionCache();
    if (m_player == nullptr || pCache == nullptr) return false;
    QvV3d testStart{0, 0, 0};
    pCache->GetTestStartPoint(testStart);
    const QvV3d& n = m_entry.normal;
    QvV3d start{0, 0, 0}, tangent{0, 0, 0};
    // Until the entry is done the player still faces the wall, so his own axes would be the wrong
    // way round; the entry point and normal stand in for them. The tangent equals the right vector
    // that Settle later builds, so both branches agree on the sides.
    if (!Test(FLAG_ENTRY_DONE)) {
        start = QvV3dDifference(m_entry.point, QvV3dScaled(n, 0.1f));
        tangent = {n.z, 0.0f, -n.x};
    } else {
        start = QvV3dDifference(testStart, QvV3dScaled(m_player->GetAt(), 0.5f));
        tangent = m_player->GetRight();
    }
    // s points against the walking direction: CanSidestep moves a left-side player along minus
    // right, while s is plus right. So "back" lies 0.75 m further along the walk, past a nearby
    // wall end, and "ahead" lies 1 m the other way.
    const QvV3d s = m_side == SIDE_LEFT ? tangent : QvV3dScaled(tangent, -1.0f);
    const QvV3d back = QvV3dDifference(start, QvV3dScaled(s, 0.75f));
    const QvV3d ahead = QvV3dSum(start, QvV3dScaled(s, 1.0f));
    // The way from the player to the far point must be open. If something blocks it, the wall or
    // another obstacle still covers that stretch and there is no corner to lean out of.
    if (CornerCast(pCache, testStart, back, nullptr)) return false;
    QvV3d hit{0, 0, 0};
    // Cast from the open space back into the wall, so it meets the end face. With normal (0, 0,
    // -1), start (2, y, 5.1), the left side and a wall ending at x = 2.5, the ray runs from x =
    // 2.75 to x = 1 and hits at 2.5. The lines below then give x = 2.2 and z = 4.6.
    if (!CornerCast(pCache, back, ahead, &hit)) return false;
    // The hit is on the wall's end face, behind the cover line: the corner
    // spot is back out on the line the player stands on (the wall's normal)
    // and a little short of the end, so that he reaches it before the wall
    // behind him runs out.
    const QvV3d t{n.z, 0.0f, -n.x};
    QvV3d corner = QvV3dSum(hit, QvV3dScaled(n, 0.5f));
    corner = QvV3dSum(corner, QvV3dScaled(t, m_side == SIDE_LEFT ? 0.3f : -0.3f));
    m_cornerPos = Flat(corner, m_player->GetPosition().y);
    Set(FLAG_VALIDCORNERPOS, true);
    return true;
}

// Tries the current side, then the other, and keeps the side whose search succeeded. If both fail
// the original side returns and the valid flag is off. The side may flip here, after this state
// has pushed its camera, which is why enterAtCorner pushes the camera again.
void PlayerWallCoverSM::CornerCheck() {
    if (FindCorner()) return;
    const uint32_t side = m_side;
    m_side = side == SIDE_LEFT ? SIDE_RIGHT : SIDE_LEFT;
    if (!FindCorner()) m_side = side;
}

bool PlayerWallCoverSM::IsWallBehind() {
    EnvCollisionCache* pCache = GetEnvCollisionCache();
    if (pCache == nullptr || m_player == nullptr) return false;
    // A fresh result settles the question by itself: a hit without a property, or on a surface
    // without the cover property, counts as no wall.
    if (const EnvDirTestResult* pBack = pCache->GetResult(ENVDIR_BACK))
        return pBack->m_pHitProperty != nullptr &&
               (static_cast<uint32_t>(pBack->m_pHitProperty->materialFlags) & kCoverProperty) != 0;
    // The cache runs its backward test one frame in a few; right after the
    // player has turned his back to the wall it has no fresh answer yet, and
    // taking that for a wall end would send him off to a spot he never held.
    // The same ray, cast now, answers for it.
    float length = 0.0f;
    // The fallback ray takes its length from the cache's own backward test, so both answers reach
    // equally far. If no such test is found the length stays 0 and the wall counts as gone.
    for (uint32_t i = 0; i < pCache->GetNumTests(); ++i)
        if (const EnvDirTestInfo* pTest = pCache->GetTest(i); pTest != nullptr && pTest->m_dir == ENVDIR_BACK)
            length = pTest->m_length;
    if (length <= 0.0f) return false;
    QvV3d start{0, 0, 0};
    pCache->GetTestStartPoint(start);
    const QvV3d end = QvV3dDifference(start, QvV3dScaled(m_player->GetAt(), length));
    return CornerCast(pCache, start, end, nullptr, kCoverProperty);
}

// While the wall is there m_boundaryPos follows the player, so when it is lost the field still
// holds the last place that had wall behind it. OnChildCreated sends him back there.
void PlayerWallCoverSM::WallEndCheck() {
    if (IsWallBehind()) {
        if (m_player != nullptr) m_boundaryPos = m_player->GetPosition();
        Set(FLAG_WALL_LOST, false);
    } else {
        Set(FLAG_WALL_LOST, true);
        // The Move condition compares this with m_side to let him walk away from the end.
        // boundaryIdle therefore sends WallEnd before Side: in the other order this line would
        // copy each new side at once while the wall is lost, and he could not leave.
        m_boundarySide = m_side;
    }
}

bool PlayerWallCoverSM::ShouldLockToCorner() const {
    if (!Test(FLAG_VALIDCORNERPOS) || m_player == nullptr) return false;
    // Before the entry is done a found corner is reason enough, whatever the distance. This is
    // what makes cornerCheck choose enterAtCorner over enter.
    if (!Test(FLAG_ENTRY_DONE)) return true;
    const QvV3d d = QvV3dDifference(m_cornerPos, m_player->GetPosition());
    const QvV3d right = m_player->GetRight();
    const QvV3d s = m_side == SIDE_LEFT ? QvV3dScaled(right, -1.0f) : right;
    // Locks once the corner is behind him in the walking direction, or nearer than about 0.22 m
    // (0.05 is a squared distance). Walking towards +x to a corner at 2.2, he locks at 2.0 because
    // 0.04 is below 0.05, and at 2.5 because he has passed it.
    return QvV3dDot(d, s) < 0.0f || QvV3dDot(d, d) < 0.05f;
}

// Probes a 5 cm step towards m_side without moving the player. This keeps him from starting the
// walk animation against an obstacle; any answer but PROBE_BLOCKED lets him go.
bool PlayerWallCoverSM::CanSidestep() {
    if (m_player == nullptr) return false;
    const QvV3d right = m_player->GetRight();
    const QvV3d step = QvV3dScaled(m_side == SIDE_RIGHT ? right : QvV3dScaled(right, -1.0f), 0.05f);
    return m_player->GetCharacterProxy()->ProbeMove(QvV3dSum(m_player->GetPosition(), step), nullptr) !=
           CharacterProxy::PROBE_BLOCKED;
}

// --- the camera, the settle, the animations -----------------------------------------

void PlayerWallCoverSM::PushCoverCamera() {
    // The old camera goes first, so this machine holds one at a time and m_pCoverCameraInfo is not
    // overwritten while its camera is still pushed. States send this message again whenever the
    // side may have changed.
    PopCoverCamera();
    if (m_player == nullptr) return;
    auto* pInfo = new CornerCameraInfo(m_player, m_side, m_entry.normal);
    m_pCoverCameraInfo = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, kCameraBlend, kCameraMode);
}

// Also runs before the first push and from the destructor, where m_player may be null, so it
// passes both pointers on without a check.
void PlayerWallCoverSM::PopCoverCamera() {
    PlayerCamera::PopOwnedCamera(m_player, &m_pCoverCameraInfo, kCameraBlend, kCameraMode, 0);
}

// Places the player directly, with his back to the wall, when the enter state ends. For a wall
// point (2, 0, 5) with normal (0, 0, -1) he stands at z = 4.6, the same 0.4 m line on which
// FindCorner puts its corner spots.
void PlayerWallCoverSM::Settle() {
    if (m_player == nullptr) return;
    const QvV3d n = m_entry.normal;
    QvMatrix m = *m_player->GetMatrix();
    m.pos = Flat(QvV3dSum(m_entry.point, QvV3dScaled(n, 0.4f)), m_player->GetPosition().y);
    m.at = n;
    m.up = {0.0f, 1.0f, 0.0f};
    // Up cross normal gives (n.z, 0, -n.x), the tangent FindCorner uses before the entry is done.
    // Swapping the operands would mirror the sides for the walk and the corner search.
    m.right = QvV3dCross(m.up, n);
    m_player->SetMatrix(m);
}

const char* PlayerWallCoverSM::AnimFor(uint32_t messageID, uint32_t animClass, uint32_t side) {
    // Rows by message 31-39; columns unarmed, pistol, rifle, each left then right.
    static constexpr const char* kAnims[9][6] = {
        {"unarmed_s_run_to_cover_idle_left", "unarmed_s_run_to_cover_idle_right",
         "pistol_s_ready_run_to_cover_idle_left", "pistol_s_ready_run_to_cover_idle_right",
         "rifle_s_ready_run_to_cover_idle_left", "rifle_s_ready_run_to_cover_idle_right"},
        {"unarmed_s_cover_idle_left", "unarmed_s_cover_idle_right", "pistol_s_cover_idle_left",
         "pistol_s_cover_idle_right", "rifle_s_cover_idle_left", "rifle_s_cover_idle_right"},
        {"unarmed_s_cover_idle_left_to_walk_left", "unarmed_s_cover_idle_right_to_walk_right",
         "pistol_s_cover_idle_left_to_walk_left", "pistol_s_cover_idle_right_to_walk_right",
         "rifle_s_cover_idle_left_to_walk_left", "rifle_s_cover_idle_right_to_walk_right"},
        {"unarmed_s_cover_walk_left_to_idle_left", "unarmed_s_cover_walk_right_to_idle_right",
         "pistol_s_cover_walk_left_to_idle_left", "pistol_s_cover_walk_right_to_idle_right",
         "rifle_s_cover_walk_left_to_idle_left", "rifle_s_cover_walk_right_to_idle_right"},
        {"unarmed_s_cover_walk_left", "unarmed_s_cover_walk_right", "pistol_s_cover_walk_left",
         "pistol_s_cover_walk_right", "rifle_s_cover_walk_left", "rifle_s_cover_walk_right"},
        {nullptr, nullptr, "pistol_s_cover_idle_left_to_shoot", "pistol_s_cover_idle_right_to_shoot",
         "rifle_s_cover_idle_left_to_shoot", "rifle_s_cover_idle_right_to_shoot"},
        {nullptr, nullptr, "pistol_s_cover_shoot_left_shoot", "pistol_s_cover_shoot_right_shoot",
         "rifle_s_cover_shoot_left_shoot", "rifle_s_cover_shoot_right_shoot"},
        {nullptr, nullptr, "pistol_s_cover_shoot_left_to_idle_left", "pistol_s_cover_shoot_right_to_idle_right",
         "rifle_s_cover_shoot_left_to_idle_left", "rifle_s_cover_shoot_right_to_idle_right"},
        // Only the right-hand side has its own way out of a corner shot.
        {nullptr, nullptr, "pistol_s_cover_shoot_left_to_idle_left", "pistol_s_cover_shoot_right_to_aim_idle",
         "rifle_s_cover_shoot_left_to_idle_left", "rifle_s_cover_shoot_right_to_aim_idle"},
    };
    // Guards the table index below. Null is also a normal answer for the four shot rows when
    // unarmed.
    if (messageID < kCoverMsg_RunToCover || messageID > kCoverMsg_LeaveFromShot) return nullptr;
    // Two columns per weapon class, right after left: pistol and right give 2 + 1 = 3, so the idle
    // message (row 1) yields pistol_s_cover_idle_right.
    const uint32_t column = (animClass == ANIM_UNARMED ? 0 : animClass == ANIM_PISTOL ? 2 : 4) +
                            (side == SIDE_RIGHT ? 1 : 0);
    return kAnims[messageID - kCoverMsg_RunToCover][column];
}

void PlayerWallCoverSM::PlayCoverAnim(uint32_t messageID) {
    const bool needsGun = messageID >= kCoverMsg_LeanOut;
    const Gun* pGun = ActiveGun(m_player);
    // The messages from LeanOut on have no unarmed animation, so without a gun the check ends the
    // method here.
    if (needsGun) ZU_CHECK_MSG(pGun != nullptr, , "pGun");
    // The held gun chooses: none unarmed, class 1 the pistol, else the rifle.
    const uint32_t animClass =
        pGun == nullptr ? uint32_t{ANIM_UNARMED} : (pGun->GetPlayerWeaponClass() == ANIM_PISTOL ? 1u : 2u);
    const char* name = AnimFor(messageID, animClass, m_side);
    if (name == nullptr) return;
    bool force = false, option = false;
    switch (messageID) {
        case kCoverMsg_RunToCover:
        case kCoverMsg_Idle: force = option = true; break;
        case kCoverMsg_Shot: force = true; break;
        case kCoverMsg_LeaveFromShot: option = true; break;
        // The walk along the wall moves by its animation's root (message 17
        // applies it), so the walks take their root.
        case kCoverMsg_StartWalk:
        case kCoverMsg_StopWalk:
        case kCoverMsg_WalkAnim: option = true; break;
        default: break;
    }
    // The parameters are two bools, with option ahead of force; swapping them would compile
    // without a warning and change how the animations play.
    PlayNamedAnim(name, option, force);
}

// Called by the player's fire event with the machine registered in the Shot message. Clearing the
// pending flag lets ShootAgain pass, and removing the functor makes it good for one shot, so each
// new shot registers again.
void PlayerWallCoverSM::OnFire(void* pMachine) {
    auto* self = static_cast<PlayerWallCoverSM*>(pMachine);
    self->Set(FLAG_SHOT_PENDING, false);
    if (self->m_player != nullptr) self->m_player->ClearFireCCTEventFunctor();
}

// --- messages and conditions ------------------------------------------------------------

bool PlayerWallCoverSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    // The int messages' value.
    auto on = [pMsgData] { return pMsgData != nullptr && pMsgData->GetInt() != 0; };
    switch (messageID) {
        // The order matters: the stick fixes m_side, which the corner search and the wall check
        // both read. The move comes last, so m_boundaryPos records a place where the wall was
        // confirmed and not the spot the move leads to.
        case kCoverMsg_Walk:
            SideFromStick();
            FindCorner();
            WallEndCheck();
            MoveCharacter();
            return true;
        case kCoverMsg_Side: SideFromStick(); return true;
        // From here on FindCorner uses the player's own axes and ShouldLockToCorner measures
        // distance. cornerCheck sends this on exit, after its transitions have used the entry-time
        // rules.
        case kCoverMsg_EntryDone: Set(FLAG_ENTRY_DONE, true); return true;
        case kCoverMsg_EntryRun: Set(FLAG_ENTRY_RUN, on()); return true;
        case kCoverMsg_EntryRunToCorner: Set(FLAG_ENTRY_RUN_TO_CORNER, on()); return true;
        case kCoverMsg_FindCorner: FindCorner(); return true;
        case kCoverMsg_CornerCheck: CornerCheck(); return true;
        case kCoverMsg_AtCorner:
            if (m_player != nullptr) {
                if (on()) m_player->SetStateFlag(STATE_FLAG_AT_CORNER);
                else m_player->ResetStateFlag(STATE_FLAG_AT_CORNER);
            }
            return true;
        case kCoverMsg_WallEnd: WallEndCheck(); return true;
        case kCoverMsg_AtBoundary: Set(FLAG_ATBOUNDARY, on()); return true;
        case kCoverMsg_Camera: PushCoverCamera(); return true;
        case kCoverMsg_Settle: Settle(); return true;
        case kCoverMsg_Shot:
            PlayCoverAnim(messageID);
            m_lastShotTime = gameTimeMs;
            // Set before the functor is registered, so that OnFire, whenever it comes, finds the
            // flag to clear.
            Set(FLAG_SHOT_PENDING, true);
            if (m_player != nullptr) {
                m_player->ClearFireCCTEventFunctor();
                m_player->SetFireCCTEventFunctor(this, &OnFire);
            }
            return true;
        default:
            // Shot lies in this range too but has its own case above, because it also starts the
            // shot timer and waits for the fire event.
            if (messageID >= kCoverMsg_RunToCover && messageID <= kCoverMsg_LeaveFromShot) {
                PlayCoverAnim(messageID);
                return true;
            }
            return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerWallCoverSM::FireButton() const {
    const Gun* pGun = ActiveGun(m_player);
    if (pGun == nullptr) return false;
    // A single-shot gun needs a fresh press for each shot; an automatic one
    // keeps firing while the button is held.
    return pGun->IsAutomatic() ? IsButtonDown(kFireButton) : IsButtonJustPressed(kFireButton);
}

bool PlayerWallCoverSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    // Conditions outside this machine's range, and all of them when there is no player, go to the
    // base class, so the cases below can use m_player unchecked.
    if (conditionID < kCoverCond_Leave || conditionID > kCoverCond_StopShooting || m_player == nullptr)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    switch (conditionID) {
        case kCoverCond_Leave: {
            if (IsButtonJustPressed(kCoverButton)) return true;
            Entity* pTarget = m_player->GetTarget();
            // He faces away from the wall, so a positive dot product means the target is on the
            // open side. Facing (0, 0, -1) with a target offset of (1, 0, -3) gives 3, and he
            // leaves cover; a target beyond the wall gives a negative value and does not disturb
            // him.
            return pTarget != nullptr &&
                   QvV3dDot(QvV3dDifference(pTarget->GetPosition(), m_player->GetPosition()), m_player->GetAt()) > 0.0f;
        }
        case kCoverCond_Move:
            // At the wall's end just a change of side counts. SideFromStick changes m_side only on
            // a deflected stick, so this needs no stick test of its own.
            if (Test(FLAG_ATBOUNDARY)) return m_side != m_boundarySide;
            // In cornerIdle the corner search runs again after each side update. Pushing away from
            // the corner searches the other side, which clears the valid flag unless there is a
            // corner there too, and so releases the lock.
            return Test(FLAG_STICK_SIDEWAYS) && !ShouldLockToCorner() && CanSidestep();
        case kCoverCond_Stop:
            // These hold because the starting and move states list the lock and lost transitions
            // ahead of Stop. Moving Stop further up in either list would trip the second assert.
            ZU_ASSERT_MSG(!Test(FLAG_ATBOUNDARY), "!m_flags.Test(FLAG_ATBOUNDARY)");
            ZU_ASSERT_MSG(!ShouldLockToCorner(), "!ShouldLockToCorner()");
            return !Test(FLAG_STICK_SIDEWAYS) || m_player->GetCharacterProxy()->IsStuckFor(0);
        case kCoverCond_LockToCorner: return ShouldLockToCorner();
        case kCoverCond_WallLost: return Test(FLAG_WALL_LOST);
        case kCoverCond_LeanOut: {
            const Gun* pGun = ActiveGun(m_player);
            return !m_player->IsStateFlagSet(2) && !m_player->IsStateFlagSet(3) && pGun != nullptr &&
                   pGun->HasAmmoInClip() && FireButton();
        }
        case kCoverCond_ShootAgain: {
            const Gun* pGun = ActiveGun(m_player);
            // FLAG_SHOT_PENDING stays set until OnFire reports the shot, so a held button on an
            // automatic gun cannot restart the state before the previous shot has gone off.
            return !Test(FLAG_SHOT_PENDING) && FireButton() && pGun != nullptr && pGun->IsReadyToUse() &&
                   pGun->HasAmmoInClip();
        }
        // Answers StopShooting: the lean-out is held until more than kShotHoldMs has passed since
        // the last Shot message, and each new shot restarts the wait.
        default: return gameTimeMs - m_lastShotTime > kShotHoldMs;
    }
}

// Gives the tracking child its goal, chosen by flags that the states' enter messages set. Those
// messages must therefore arrive before the child is created. Boundary is tested first, then the
// run-in, and the corner is what remains. The class ID check makes the cast valid.
void PlayerWallCoverSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || m_player == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID)
        return;
    auto* pTrack = static_cast<TrackToPositionAndDirectionSM*>(pChild);
    constexpr uint32_t kCornerFlags = 12, kEntryFlags = 10;
    constexpr float kTrackSeconds = 0.16f;
    if (Test(FLAG_ATBOUNDARY)) {
        QvV3d right = m_player->GetRight();
        // Right is the walking direction on the right-hand side, so its reverse leads back from
        // the wall's end. On the left plain right does that. The extra 0.1 m keeps him off the
        // very edge.
        if (m_boundarySide == SIDE_RIGHT) right = QvV3dScaled(right, -1.0f);
        pTrack->TrackToPositionAndDirection(QvV3dSum(m_boundaryPos, QvV3dScaled(right, 0.1f)), m_entry.normal,
                                            kCornerFlags, kTrackSeconds);
        return;
    }
    if (Test(FLAG_ENTRY_RUN)) {
        pTrack->TrackToPositionAndDirection(m_entryTarget, m_entryFacing, kEntryFlags, kTrackSeconds);
        return;
    }
    ZU_CHECK_MSG(Test(FLAG_VALIDCORNERPOS), , "m_flags.Test(FLAG_VALIDCORNERPOS)");
    // enterAtCorner has no Settle step, so the tracking itself must turn him round: the reversed
    // entry facing is the wall's normal. Once in cover he already faces outwards and keeps his
    // direction.
    const QvV3d facing = Test(FLAG_ENTRY_RUN_TO_CORNER) ? QvV3dScaled(m_entryFacing, -1.0f) : m_player->GetAt();
    pTrack->TrackToPositionAndDirection(m_cornerPos, facing, kCornerFlags, kTrackSeconds);
}

bool PlayerWallCoverSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    // One message of a state: its number and, for the int messages, the value.
    struct M {
        uint32_t id;
        int32_t value;
        // Needed because 0 is a real value: AtCorner with 0 clears the flag, which differs from a
        // message sent without any value.
        bool hasValue;
    };
    struct T {
        const char* target;
        uint32_t condition;
    };
    struct S {
        const char* name;
        // These lists refer to arrays that live as long as the states table below, so an S must
        // not be kept beyond this function.
        std::initializer_list<M> enter, update, exit;
        int track;  // -1 none, 0 without, 1 with the check-transitions switch
        std::initializer_list<T> transitions;
    };
    const M walk{kCoverMsg_Walk, 0, false}, side{kCoverMsg_Side, 0, false}, camera{kCoverMsg_Camera, 0, false};
    const M idleAnim{kCoverMsg_Idle, 0, false}, stopAnim{kCoverMsg_StopWalk, 0, false};
    const M allowReload{kPlayerMsg_SetUpperBodyFlags, 14, true}, wallEnd{kCoverMsg_WallEnd, 0, false};
    const T leave{"exit", kCoverCond_Leave}, lock{"lockToCorner", kCoverCond_LockToCorner};
    const T lost{"lockToBoundary", kCoverCond_WallLost}, leaveShot{"exitFromCornerShoot", kCoverCond_Leave};
    // A corner found on the way in leads through enterAtCorner to cornerIdle; otherwise enter
    // leads to idle and the walk states. Shots start from cornerIdle and return there through
    // shootExit. Leaving passes through exit, or exitFromCornerShoot while leaning out, to
    // terminate, which removes the machine. The order of the transitions within a state matters.
    const S states[] = {
        {"init", {{kCoverMsg_RunToCover, 0, false}}, {}, {}, -1, {{"cornerCheck", kSMCond_TimeInStatePositive}}},
        {"cornerCheck", {camera, {kCoverMsg_CornerCheck, 0, false}}, {}, {{kCoverMsg_EntryDone, 0, false}}, -1,
         {{"enterAtCorner", kCoverCond_LockToCorner}, {"enter", kSMCond_Always}}},
        {"enter", {{kCoverMsg_EntryRun, 1, true}}, {}, {{kCoverMsg_Settle, 0, false}, {kCoverMsg_EntryRun, 0, true}}, 0,
         {{"idle", kSMCond_NoChild}, leave}},
        {"enterAtCorner", {{kCoverMsg_EntryRunToCorner, 1, true}, {kCoverMsg_AtCorner, 1, true}, camera}, {},
         {{kCoverMsg_EntryRunToCorner, 0, true}}, 1, {{"cornerIdle", kSMCond_NoChild}, leave}},
        {"idle", {allowReload, idleAnim}, {walk}, {}, -1, {leave, lock, {"starting", kCoverCond_Move}}},
        {"starting", {walk, {kCoverMsg_AtCorner, 0, true}, {kCoverMsg_StartWalk, 0, false}}, {walk}, {}, -1,
         {leave, lock, lost, {"move", kSMCond_AnimDone}, {"idle", kCoverCond_Stop}}},
        {"move", {camera}, {{kCoverMsg_WalkAnim, 0, false}, walk}, {}, -1,
         {leave, lock, lost, {"stopping", kCoverCond_Stop}}},
        {"stopping", {stopAnim}, {walk}, {}, -1,
         {leave, lock, lost, {"idle", kSMCond_AnimDone}, {"move", kCoverCond_Move}}},
        {"lockToBoundary", {stopAnim, {kCoverMsg_AtBoundary, 1, true}}, {}, {}, 1,
         {{"boundaryIdle", kSMCond_NoChild}, leave}},
        {"boundaryIdle", {}, {wallEnd, side}, {{kCoverMsg_AtBoundary, 0, true}}, -1,
         {leave, {"starting", kCoverCond_Move}}},
        {"lockToCorner", {stopAnim, camera, {kCoverMsg_AtCorner, 1, true}}, {}, {}, 1,
         {{"cornerIdle", kSMCond_NoChild}, leave}},
        {"cornerIdle", {idleAnim}, {side, {kCoverMsg_FindCorner, 0, false}}, {}, 1,
         {leave, {"shootEnter", kCoverCond_LeanOut}, {"starting", kCoverCond_Move}}},
        {"shootEnter",
         {{kCoverMsg_LeanOut, 0, false}, {kPlayerMsg_ClearUpperBodyFlags, 14, true},
          {kPlayerMsg_ClearLowerBodyFlags, 1, true}},
         {{kSMMsg_ApplyAnimMotion, 0, false}}, {}, -1, {{"shoot", kSMCond_AnimDone}, leaveShot}},
        {"shoot", {{kCoverMsg_Shot, 0, false}}, {{kSMMsg_ApplyAnimMotion, 0, false}}, {}, -1,
         {{"shoot", kCoverCond_ShootAgain}, {"shootExit", kCoverCond_StopShooting}, leaveShot}},
        {"shootExit",
         {{kCoverMsg_BackToCover, 0, false}, allowReload, {kPlayerMsg_SetLowerBodyFlags, 1, true}}, {}, {}, 1,
         {{"cornerIdle", kSMCond_AnimDone}, leaveShot}},
        {"exitFromCornerShoot", {{kCoverMsg_LeaveFromShot, 0, false}}, {}, {}, -1,
         {{"terminate", kSMCond_AnimDone}}},
        {"exit", {}, {}, {}, -1, {{"terminate", kSMCond_Always}}},
        {"terminate", {{kSMMsg_RemoveSelf, 0, false}}, {}, {}, -1, {}},
    };
    for (const S& state : states) {
        StateBuilder* pState = b.AddState(state.name);
        // Stops before registration, so a table with a missing state is not registered.
        if (pState == nullptr) return false;
        for (const M& m : state.enter) {
            if (m.hasValue) pState->AddEnterMessage(m.id, m.value);
            else pState->AddEnterMessage(m.id);
        }
        for (const M& m : state.update) {
            if (m.hasValue) pState->AddUpdateMessage(m.id, m.value);
            else pState->AddUpdateMessage(m.id);
        }
        for (const M& m : state.exit) {
            if (m.hasValue) pState->AddExitMessage(m.id, m.value);
            else pState->AddExitMessage(m.id);
        }
        // States marked 0 or 1 get the tracking child, and their NoChild transitions wait for it
        // to finish. OnChildCreated supplies its goal at run time, since the table cannot hold
        // positions.
        if (state.track >= 0) pState->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, state.track != 0);
        for (const T& t : state.transitions) pState->AddTransition(t.target, t.condition);
    }
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
