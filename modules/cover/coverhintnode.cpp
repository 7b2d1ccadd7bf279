// The cover hint node entity and its cover tests.
#include "modules/cover/coverhintnode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/entity.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/sentient/sentient.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// A target not seen for this long, and gone this far from where it was
// last seen, has slipped round the cover.
constexpr float kStaleSightingSeconds = 10.0f;
constexpr float kTargetMovedDistance = 4.572f;
constexpr float kAtNodeDistanceSq = 0.25f;
constexpr const char* kSystemCommands = "CSystemCommands";
constexpr uint32_t kCmdLoadMatrix = 1;

float HalfAngleCos(float fullDegrees) { return std::cos(fullDegrees * 0.5f * kDegToRad); }

QvV3d Sub(const QvV3d& a, const QvV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QvV3d AddScaled(const QvV3d& a, const QvV3d& d, float s) { return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s}; }
float DistSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = Sub(a, b);
    return QvV3dDot(d, d);
}

}  // namespace

const ClassID CoverHintNode::s_classId = "CoverHintNode";

CoverHintNode::CoverHintNode(const AttributePacket* pPacket) : Base(pPacket) { QvMatrixSetIdentity(&m_matrix); }

CoverHintNode::~CoverHintNode() {
    SetActive(false);
    ReleaseToggle();
}

void CoverHintNode::RegisterClass() {
    CClassFactory::Register("CoverHintNode", CreateFromPacket<CoverHintNode>, sizeof(CoverHintNode));
}

void CoverHintNode::ReleaseToggle() {
    if (!m_toggleMsg.IsRegistered()) return;
    UnLinkMsg(m_toggleMsg);
    UnRegisterMsg(m_toggleMsg);
}

void CoverHintNode::SetActive(bool active) {
    CoverHintNodeManager* pManager = CoverHintNodeManager::GetSingletonPtr();
    if (pManager == nullptr) return;
    if (active) {
        if (!pManager->Contains(this)) pManager->Add(this);
    } else {
        pManager->Remove(this);
    }
}

bool CoverHintNode::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId != nullptr && std::strcmp(classId, s_classId) == 0) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void CoverHintNode::Place(const QvMatrix& matrix) {
    QvMatrixOrthoNormalize(&m_matrix, &matrix);
    const QvV3d& p = m_matrix.pos;
    m_boundsMin = {p.x - kHalfWidth, p.y, p.z - kHalfWidth};
    m_boundsMax = {p.x + kHalfWidth, p.y + kHeight, p.z + kHalfWidth};
}

void CoverHintNode::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, kSystemCommands); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != kCmdLoadMatrix) continue;
        QvMatrix m;
        if (it->GetAs_QvMatrix(&m)) Place(m);
    }
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_TOGGLE_MSG: {
                const char* name = it->GetAs_QvChar_ptr();
                if (name == nullptr) break;
                ReleaseToggle();
                RegisterAndLinkMsgAtPriority(m_toggleMsg, name, "BasePtrMsgData*", EVENT_PRIORITY_DEFAULT);
                break;
            }
            case CMD_YAW_ANGLE: m_fCoverYawAngleCos = HalfAngleCos(it->GetAs_QvFloat()); break;
            case CMD_PITCH_ANGLE: m_fCoverPitchAngleCos = HalfAngleCos(it->GetAs_QvFloat()); break;
            case CMD_MIN_DISTANCE: {
                const float d = it->GetAs_QvFloat();
                m_fMinCoverDistanceSq = d * d;
                break;
            }
            case CMD_MAX_DISTANCE: {
                const float d = it->GetAs_QvFloat();
                m_fMaxCoverDistanceSq = d * d;
                break;
            }
            case CMD_COVER_TYPE: m_eCoverType = 1u << (it->GetAs_QvUInt32() % 32u); break;
            case CMD_FLAGS:
                m_flags = it->GetAs_QvUInt32();
                m_flagsGiven = true;
                SetActive((m_flags & FLAG_START_INACTIVE) == 0);
                break;
            case CMD_EXTRA: m_extra = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
    // A node that no packet gave flags starts as flags 0 say: active. Only a
    // node with a toggle message waits for it, so that a level switching it
    // on later finds it off; without one nothing could ever switch it on.
    if (!m_flagsGiven && !m_toggleMsg.IsRegistered()) SetActive(true);
    UpdatePeekPositions();
}

void CoverHintNode::HandleEvents(const CMsg& msg) {
    if (m_toggleMsg.IsRegistered() && msg.Id == GetMsgId(m_toggleMsg)) {
        CoverHintNodeManager* pManager = CoverHintNodeManager::GetSingletonPtr();
        if (pManager != nullptr) SetActive(!pManager->Contains(this));
        return;
    }
    Base::HandleEvents(msg);
}

void CoverHintNode::UpdatePeekPositions() {
    const QvV3d& p = m_matrix.pos;
    if (m_eCoverType == COVER_TYPE_CROUCH) {
        m_peekPos = p;
        m_peekPosLeft = p;
        return;
    }
    const QvV3d& right = m_matrix.right;
    if (m_eCoverType == COVER_TYPE_LEFT_STANDING) {
        m_peekPos = AddScaled(p, right, kPeekOffset);
        return;
    }
    m_peekPos = AddScaled(p, right, -kPeekOffset);
    if (m_eCoverType == COVER_TYPE_LEFT_AND_RIGHT_STANDING) m_peekPosLeft = AddScaled(p, right, kPeekOffset);
}

const QvV3d& CoverHintNode::GetPeekPos() const {
    ZU_ASSERT_MSG(m_eCoverType != COVER_TYPE_LEFT_AND_RIGHT_STANDING,
                  "m_eCoverType != COVER_TYPE_LEFT_AND_RIGHT_STANDING");
    return m_peekPos;
}

const QvV3d& CoverHintNode::GetPeekPos(int32_t side) const {
    ZU_ASSERT_MSG(m_eCoverType == COVER_TYPE_LEFT_AND_RIGHT_STANDING,
                  "m_eCoverType == COVER_TYPE_LEFT_AND_RIGHT_STANDING");
    return side == 1 ? m_peekPos : m_peekPosLeft;
}

void CoverHintNode::SetInUse(bool inUse, Entity* pCharacter) {
    if (inUse) {
        m_state |= STATE_IN_USE;
        m_pUser = pCharacter;
    } else {
        m_state &= ~uint32_t{STATE_IN_USE};
        m_pUser = nullptr;
    }
}

bool CoverHintNode::CanUse(const Entity* pCharacter) const {
    if (!InUse() || m_pUser.GetPtr() == pCharacter) return true;
    Entity* pReserver = m_pUser.GetPtr();
    if (pReserver == nullptr || pCharacter == nullptr) return false;
    // A character much nearer than the reserver may take the node over; the
    // bound is zero while the reserver is within 16, so then nobody may.
    const float r = std::sqrt(DistSq(pReserver->GetPosition(), m_matrix.pos));
    const float bound = std::max(r - 16.0f, 0.0f);
    return DistSq(const_cast<Entity*>(pCharacter)->GetPosition(), m_matrix.pos) < bound * bound;
}

bool CoverHintNode::IsAtNode(const QvV3d& point) const { return DistSq(point, m_matrix.pos) < kAtNodeDistanceSq; }

bool CoverHintNode::ProvidesCoverFrom(const QvV3d& enemy, bool allowFar) const {
    const QvV3d d = Sub(enemy, m_matrix.pos);
    const float s = QvV3dDot(d, d);
    if (s >= m_fMaxCoverDistanceSq ? !allowFar : !(s > m_fMinCoverDistanceSq)) return false;
    const QvV3d& up = m_matrix.up;
    const float along = QvV3dDot(d, up);
    const QvV3d flat = AddScaled(d, up, -along);
    if (s > 0.0f) {
        QvV3d h;
        QvV3dNormalize(&h, &flat);
        if (!(std::clamp(QvV3dDot(h, m_matrix.at), -1.0f, 1.0f) > m_fCoverYawAngleCos)) return false;
        const float side = QvV3dDot(flat, m_matrix.right);
        if (m_eCoverType == COVER_TYPE_RIGHT_STANDING && !(side >= 0.0f)) return false;
        if (m_eCoverType == COVER_TYPE_LEFT_STANDING && !(side <= 0.0f)) return false;
        QvV3d n;
        QvV3dNormalize(&n, &d);
        return !(std::clamp(QvV3dDot(n, h), -1.0f, 1.0f) < m_fCoverPitchAngleCos);
    }
    // An enemy standing on the node: only the side test can still refuse it.
    return true;
}

bool CoverHintNode::ProvidesCoverFromKnownEnemies(const CombatKnowledge* pKnowledge, const Entity* pOwner) const {
    ZU_ASSERT_MSG(pKnowledge && pOwner, "pCombatKnowledge && pOwner");
    if (pKnowledge == nullptr || pOwner == nullptr) return false;
    const Entity* pTarget = pKnowledge->GetTargetEntity();
    for (const KnowledgeRecord* pRecord : pKnowledge->GetEnemies()) {
        Entity* pEnemy = pRecord->GetEnemy();
        if (!IsLiveEnemy(pEnemy)) continue;
        const bool allowFar = !(pRecord->IsNodeUsable() && pEnemy == pTarget);
        if (!ProvidesCoverFrom(pEnemy->GetPosition(), allowFar)) return false;
    }
    return true;
}

bool CoverHintNode::ProvidesCoverFromAll(const QvV3d* pEnemies, const bool* pAllowFar, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i)
        if (!ProvidesCoverFrom(pEnemies[i], pAllowFar[i])) return false;
    return true;
}

bool CoverHintNode::ProvidesCoverFromRecord(const KnowledgeRecord* pRecord, const Entity* pOwner) const {
    const bool present = pRecord != nullptr && pRecord->GetEnemy() != nullptr && pOwner != nullptr;
    ZU_ASSERT_MSG(present, "pEnemy && pEnemy->m_pEnemy && pOwner");
    if (!present) return false;
    return ProvidesCoverFrom(pRecord->m_lastKnownPosition, false);
}

bool CoverHintNode::IsCompromised(const Sentient* pNpc, const CombatKnowledge* pKnowledge) const {
    ZU_ASSERT_MSG(pNpc, "pNPC");
    ZU_ASSERT_MSG(pKnowledge, "pCombatKnowledge");
    if (pNpc == nullptr || pKnowledge == nullptr) return false;
    const KnowledgeRecord* pRecord = pKnowledge->GetTargetRecord();
    if (pRecord != nullptr && pKnowledge->GetTargetEntity() != nullptr) {
        const float now = static_cast<float>(GetGameTimeMs()) / 1000.0f;
        const bool stale = !pRecord->IsValid() || now - pRecord->m_time > kStaleSightingSeconds;
        if (stale && !pRecord->IsNearRecordedPosition(kTargetMovedDistance, true)) return true;
    }
    return !ProvidesCoverFromKnownEnemies(pKnowledge, pNpc);
}

bool CoverHintNode::IsLiveEnemy(Entity* pEnemy) {
    if (pEnemy == nullptr) return false;
    auto* pCharacter = Base::QueryInterface<Sentient>(pEnemy, Sentient::s_classId);
    return pCharacter == nullptr || !pCharacter->IsDead();
}

void CoverHintNode::Setup(const QvMatrix& matrix, float yawDegrees, float pitchDegrees, uint32_t coverType) {
    Place(matrix);
    m_fCoverYawAngleCos = HalfAngleCos(yawDegrees);
    m_fCoverPitchAngleCos = HalfAngleCos(pitchDegrees);
    m_eCoverType = coverType;
    UpdatePeekPositions();
    // Once in the list however often it is set up: a node already active
    // (loaded so) would otherwise be found, and counted, twice.
    SetActive(true);
}

void CoverHintNode::SetCoverDistances(float minDistance, float maxDistance) {
    ZU_ASSERT_MSG(minDistance <= maxDistance, "fMinCoverDistance <= fMaxCoverDistance");
    m_fMinCoverDistanceSq = minDistance * minDistance;
    m_fMaxCoverDistanceSq = maxDistance * maxDistance;
}

void CoverHintNode::SetCallback(Callback callback, Entity* pCallbackEnt) {
    ZU_ASSERT_MSG(callback && pCallbackEnt, "callback && pCallbackEnt");
    m_pCallback = callback;
    m_pCallbackEnt = pCallbackEnt;
}

void CoverHintNode::FireCallback() {
    if (m_pCallback != nullptr) m_pCallback(m_pCallbackEnt.GetPtr());
    m_state |= STATE_CALLBACK;
}
