// The vault machine and the vault and jump's shared set-up and detection.
#include "modules/player/vault/playervaultsm.h"

#include "common/assert.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/player/player.h"
#include "modules/player/wallcover/wallprobes.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "physics/zumaterial.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// The three directions in front: forward-right, forward, forward-left.
constexpr uint32_t kFrontDirections = ENVDIR_FORWARD_RIGHT | ENVDIR_FORWARD | ENVDIR_FORWARD_LEFT;
constexpr uint32_t kTrackFlags =
    TrackToPositionAndDirectionSM::MOVE_FLAG_ANIMATION_MOTION | TrackToPositionAndDirectionSM::MOVE_FLAG_WAIT_ANIM_DONE;
}  // namespace

// --- the shared part -----------------------------------------------------------------

void PlayerObstacleMove::Begin(Player* pPlayer) {
    if (pPlayer == nullptr) return;
    CharacterProxy* pProxy = pPlayer->GetCharacterProxy();
    pProxy->SetKinematic(false);
    pProxy->SetVelocity({0, 0, 0});
    if (pPlayer->HasEnvCollisionCache()) pPlayer->GetEnvCollisionCache()->Disable();
    if (PlayerUpperBodyInfo* pInfo = pPlayer->GetUpperBodyInfo())
        pInfo->Flags() &= ~uint32_t{PlayerVaultSM::UPPER_BODY_FLAGS};
}

// Undoes Begin step by step, so a change to one needs its match in the other. All four upper-body
// bits are set again, whatever they were before Begin.
void PlayerObstacleMove::End(Player* pPlayer) {
    if (pPlayer == nullptr) return;
    pPlayer->GetCharacterProxy()->SetKinematic(true);
    if (pPlayer->HasEnvCollisionCache()) pPlayer->GetEnvCollisionCache()->Enable();
    if (PlayerUpperBodyInfo* pInfo = pPlayer->GetUpperBodyInfo()) pInfo->Flags() |= PlayerVaultSM::UPPER_BODY_FLAGS;
}

// The tests on the player and the button come before the cache search and the wall probe. The out
// values are written only after the last test, so a false result leaves the caller's untouched.
bool PlayerObstacleMove::DetectFace(Player* pPlayer, EnvCollisionCache* pCache, uint32_t propertyMask,
                                    float maxDistance, float maxAngle, QvV3d& point, QvV3d& normal, float& distance,
                                    uint32_t* pProperties) {
    if (pPlayer == nullptr || pCache == nullptr || pPlayer->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED)) return false;
    if (!PlayerSM::IsButtonJustPressed(pPlayer, PlayerVaultSM::kVaultButton)) return false;
    const EnvDirTestResult* pHit = pCache->FindNearestHit(kFrontDirections, propertyMask, maxDistance, maxAngle);
    if (pHit == nullptr || pHit->m_pHitProperty == nullptr) return false;
    QvV3d start{0, 0, 0};
    pCache->GetTestStartPoint(start);
    QvV3d face{0, 0, 0};
    // The hit may come from a diagonal direction, so the wall's face is probed for again from the
    // same start point. The probed face, not the hit point, is what the caller gets and what the
    // distance is measured to; the normal stays the hit's.
    if (PlayerWallProbes::IsWallFaceMissing(pCache, start, pHit->m_hitPoint, pHit->m_hitNormal, propertyMask, &face))
        return false;
    point = face;
    normal = pHit->m_hitNormal;
    distance = QvV3dLengthOf(QvV3dDifference(start, face));
    if (pProperties != nullptr) *pProperties = static_cast<uint32_t>(pHit->m_pHitProperty->materialFlags);
    return true;
}

// --- PlayerVaultSM -------------------------------------------------------------------

PlayerVaultSM::PlayerVaultSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    PlayerObstacleMove::Begin(m_player);
    StopSecondaryAnim(0);
}

// Runs also when the machine is removed in mid-vault, so the player still gets his proxy, cache
// and upper body back.
PlayerVaultSM::~PlayerVaultSM() { PlayerObstacleMove::End(m_player); }

bool PlayerVaultSM::DetectVault(Player* pPlayer, EnvCollisionCache* pCache, VaultInfo* pInfo) {
    if (pInfo == nullptr || pPlayer == nullptr) return false;
    const PlayerSettings* pSettings = pPlayer->GetSettings();
    if (pSettings == nullptr) return false;
    uint32_t properties = 0;
    if (!PlayerObstacleMove::DetectFace(pPlayer, pCache, PROPERTY_MASK, pSettings->GetVaultSearchDistance(),
                                        pSettings->GetVaultSearchAngle(), pInfo->point, pInfo->normal,
                                        pInfo->distance, &properties))
        return false;
    // The first match wins, highest wall first: flags 10 (2 and 8) give the 200 cm climb, flags 12
    // (4 and 8) the 100 cm climb. With none of the three the record keeps the type it came with.
    if (properties & PROPERTY_CLIMB_200) pInfo->type = VaultInfo::TYPE_CLIMB_200;
    else if (properties & PROPERTY_CLIMB_100) pInfo->type = VaultInfo::TYPE_CLIMB_100;
    else if (properties & PROPERTY_VAULT_100) pInfo->type = VaultInfo::TYPE_VAULT_100;
    return true;
}

// Has to be called before the init state's enter message, since the animation is chosen from the
// type stored here.
void PlayerVaultSM::SetVaultInfo(const VaultInfo& info) {
    float threshold = 0.0f, slowStandOff = 0.0f;
    switch (info.type) {
        // With both values equal the take-off spot is the same near or far, and VaultAnimFor has a
        // single clip for this type.
        case VaultInfo::TYPE_VAULT_100: threshold = slowStandOff = 1.1645f; break;
        case VaultInfo::TYPE_CLIMB_100: threshold = 1.5f, slowStandOff = 0.5f; break;
        case VaultInfo::TYPE_CLIMB_200: threshold = 0.8f, slowStandOff = 0.5f; break;
        // A record without a type plans nothing: the machine then neither
        // plays nor moves and ends at once.
        default: ZU_CHECK_MSG(false, , "No Vault Type!");
    }
    m_info = info;
    // A 100 cm climb from 1.8 m is fast and takes off 1.5 m from the wall; from 1.2 m it is slow
    // and goes in to 0.5 m. Exactly at the threshold counts as fast.
    if (info.distance >= threshold) {
        m_slow = 0;
        m_standOff = threshold;
    } else {
        m_slow = 1;
        m_standOff = slowStandOff;
    }
    // The normal points toward the player, so the spot lies on his side of the wall: point (0, 0,
    // 5), normal (0, 0, -1) and stand-off 1.5 give (0, 0, 3.5).
    m_targetPosition = QvV3dSum(info.point, QvV3dScaled(info.normal, m_standOff));
    // The face point may lie at another height than the player's position; keeping his own height
    // makes the slide level.
    if (m_player != nullptr) m_targetPosition.y = m_player->GetPosition().y;
    m_targetFacing = QvV3dScaled(info.normal, -1.0f);
}

const char* PlayerVaultSM::VaultAnimFor(uint32_t type, bool slow) {
    switch (type) {
        case VaultInfo::TYPE_VAULT_100: return "unarmed_s_vault_100cm_fast";
        case VaultInfo::TYPE_CLIMB_100: return slow ? "unarmed_s_climb_100cm_slow" : "unarmed_s_climb_100cm_fast";
        case VaultInfo::TYPE_CLIMB_200:
            return slow ? "unarmed_s_climb_200cm_slow_pullup" : "unarmed_s_climb_200cm_fast_pullup";
        default: return nullptr;
    }
}

bool PlayerVaultSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    switch (messageID) {
        case kVaultMsg_PlayAnim: {
            const char* animName = VaultAnimFor(m_info.type, m_slow != 0);
            ZU_CHECK_MSG(animName != nullptr, true, "animName");
            PlayNamedAnim(animName, true, false);
            return true;
        }
        // The spot is adjusted here, so this must run before OnChildCreated hands m_targetPosition
        // to the tracking machine.
        case kVaultMsg_Clearance:
            PlayerWallProbes::ClearWallEdge(GetEnvCollisionCache(), m_targetPosition, m_info.point, m_info.normal,
                                            PROPERTY_MASK);
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

// Without a type the target is still (0, 0, 0), and tracking would drag the player to the origin.
// The class ID test is what makes the cast below valid.
void PlayerVaultSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID ||
        m_info.type == VaultInfo::TYPE_NONE)
        return;
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(m_targetPosition, m_targetFacing,
                                                                                    kTrackFlags, kTrackSeconds);
}

bool PlayerVaultSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pVault = b.AddState("vault");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pVault == nullptr || pExit == nullptr) return false;
    pInit->AddEnterMessage(kVaultMsg_PlayAnim);
    pInit->AddTransition("vault", kSMCond_TimeInStatePositive);
    pVault->AddEnterMessage(kVaultMsg_Clearance);
    pVault->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    // The wait for the animation's end sits in the state after the one that started it, so it is
    // not tested until init has been left.
    pVault->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
