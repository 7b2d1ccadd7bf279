// The automobile, motorcycle and six-wheeled vehicle: their suspensions,
// wheel clumps and (automobile) skid marks.

#include "modules/vehicles/wheeledkinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/core/graphics/mesh.h"
#include "framework/toolkits/world/level.h"
#include "modules/vehicles/vehiclecommand.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

using namespace PhysicsKit;

// Gives each kind of wheeled vehicle what the common base leaves open: its suspension and the
// clumps that show its wheels. An attribute packet first goes through the base, whose call to the
// virtual SetupComponents builds the suspension before the kit vehicle needs it; only then is the
// wheel mesh read and cloned. In each Update the base moves the entity first and UpdateClumps
// follows, so the wheels are placed against the new entity matrix. The automobile also feeds its
// wheel contacts to the skid manager, and the motorcycle manages a constraint that limits its
// roll.
const ClassID Automobile::s_classId = "Automobile";
const ClassID Motorcycle::s_classId = "Motorcycle";
const ClassID SixWheeledVehicle::s_classId = "SixWheeledVehicle";

static_assert(Automobile::kNumWheels == 4 && Motorcycle::kNumWheels == 2 && SixWheeledVehicle::kNumWheels == 6,
              "the wheel index enumerations match the wheel counts");

namespace {

constexpr const char* kMeshType = "TOVU_MESH";
constexpr uint32_t kWheelMeshCommand = 0;
constexpr float kMinSkidValue = 100.0f;
constexpr float kMaxSkidValue = 1000.0f;
// UpdateSkids passes the intensity on as a byte, so this ceiling must not exceed 255.
constexpr float kMaxSkidIntensity = 200.0f;

bool IsClass(ClassID classId, ClassID own) {
    return classId == own || (classId != nullptr && std::strcmp(classId, own) == 0);
}

void JoinGroup(Entity* pEntity, uint32_t group) {
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) groups->AddToGroup(pEntity, int32_t(group));
}

// A clump still in a world is taken out before it is destroyed, so the world keeps no pointer to
// it. Null is accepted, which lets SetClump fill a slot that was empty.
void DestroyClump(QpClump* pClump) {
    if (pClump == nullptr) return;
    if (QpWorld* pWorld = QpClumpGetWorld(pClump)) CLevel::WorldRemoveClump(pWorld, pClump);
    QpClumpDestroy(pClump);
}

}  // namespace

// Linear between the two limits: 550 gives (550 - 100) * 200 / 900 = 100, and 5000 is held at 200.
// The negated comparison also turns a value that is not a number into 0, which keeps the later
// cast to a byte in range.
float SkidIntensity(float skidValue) {
    const float s = skidValue - kMinSkidValue;
    if (!(s > 0.0f)) return 0.0f;
    return std::min(s * kMaxSkidIntensity / (kMaxSkidValue - kMinSkidValue), kMaxSkidIntensity);
}

// ---- the shared parts ----

template <int N>
WheelParts<N>::~WheelParts() {
    if (m_pSuspension != nullptr) m_pSuspension->RemoveReference();
    for (int i = 0; i < N; ++i) SetClump(i, nullptr);
}

template <int N>
void WheelParts<N>::SetupSuspension(const AttributePacket* pPacket, const char* className,
                                    const WheeledVehicleLayout& layout) {
    DefaultSuspensionCinfo cinfo;
    // The layout's defaults are filled in first and then overlaid by the packet. If Create fails
    // the pointer stays null, and the next packet starts again from the defaults.
    if (m_pSuspension == nullptr) {
        InitSuspensionInfo(cinfo, layout);
        ReadSuspensionAttributes(pPacket, cinfo, layout);
        ReadWheelSuspensionAttributes(pPacket, className, N, cinfo);
        ValidateSuspension(cinfo, layout);
        m_pSuspension = DefaultSuspension::Create(cinfo);
        PHYSICS_ASSERT(m_pSuspension != nullptr, "suspension");
        return;
    }
    // Starting from the present settings keeps the values that the packet does not mention.
    m_pSuspension->GetCinfo(cinfo);
    const bool common = ReadSuspensionAttributes(pPacket, cinfo, layout);
    // Both readers run before either result is tested; joined in one || expression, a common
    // command would keep the wheel commands from being read.
    const bool own = ReadWheelSuspensionAttributes(pPacket, className, N, cinfo);
    if (!common && !own) return;
    ValidateSuspension(cinfo, layout);
    m_pSuspension->Init(cinfo);
}

// Takes ownership of pClump and destroys what the slot held. Passing the clump already in the slot
// must return early, or it would be destroyed and then stored.
template <int N>
void WheelParts<N>::SetClump(int wheel, QpClump* pClump) {
    QpClump*& slot = m_clumps[size_t(wheel)];
    if (slot == pClump) return;
    DestroyClump(slot);
    slot = pClump;
}

template <int N>
void WheelParts<N>::ReadWheelMesh(const AttributePacket* pPacket, const char* className) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, className); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != kWheelMeshCommand) continue;
        const bool present = it->GetDataSize() >= sizeof(Guid);
        PHYSICS_ASSERT(present, "pGuid");
        if (!present) continue;
        const Guid id = it->GetAs_QVSGUID();
        const char* pType = nullptr;
        void* pObject = CResourceManager::Find(&id, &pType, nullptr, nullptr);
        if (pObject == nullptr || pType == nullptr || std::strcmp(pType, kMeshType) != 0) continue;
        QpClump* pSource = static_cast<TOVU::Mesh*>(pObject)->GetClump();
        // The wheels work on a clone because their frames are moved and their clumps destroyed
        // with the vehicle, while the resource keeps its own clump.
        QpClump* pClone = pSource != nullptr ? QpClumpClone(pSource) : nullptr;
        if (pClone == nullptr) continue;
        // UpdateClumps places a wheel through its frame and skips a clump without one, so a bare
        // clone gets an identity frame here.
        if (QpClumpGetFrame(pClone) == nullptr) {
            QvFrame* pFrame = QvFrameCreate();
            PHYSICS_ASSERT_MSG(pFrame != nullptr, "pFrame", "QvFrameCreate failed");
            if (pFrame == nullptr) {
                QpClumpDestroy(pClone);
                continue;
            }
            QvFrameSetIdentity(pFrame);
            QpClumpSetFrame(pClone, pFrame);
        }
        CLevel::AddClump(pClone);
        SetClump(0, pClone);
        // The other wheels are copies of the first; only it joins the world
        // now, the rest with the next enable.
        for (int i = 1; i < N; ++i) {
            // Each copy is made from its predecessor, so one failed clone leaves that wheel and
            // all later ones empty. SetClump still runs for them, so no wheel of an earlier mesh
            // stays behind.
            QpClump* pPrevious = m_clumps[size_t(i - 1)];
            SetClump(i, pPrevious != nullptr ? QpClumpClone(pPrevious) : nullptr);
        }
    }
}

template <int N>
void WheelParts<N>::SetClumpsInWorld(bool inWorld) {
    for (QpClump* pClump : m_clumps) {
        if (pClump == nullptr) continue;
        // Asking the clump for its world lets repeated calls pass without effect, and lets an
        // enable pick up just the wheels that are still outside.
        QpWorld* pWorld = QpClumpGetWorld(pClump);
        if (!inWorld && pWorld != nullptr) CLevel::WorldRemoveClump(pWorld, pClump);
        if (inWorld && pWorld == nullptr) CLevel::AddClump(pClump);
    }
}

template <int N>
void WheelParts<N>::UpdateClumps(WheeledVehicle& vehicle, bool mirrorOddWheels) {
    static const QvV3d kZ = {0.0f, 0.0f, 1.0f};
    SceneManager* pScene = SceneManager::GetSingletonPtr();
    for (int i = 0; i < N; ++i) {
        QpClump* pClump = m_clumps[size_t(i)];
        QvFrame* pFrame = pClump != nullptr ? QpClumpGetFrame(pClump) : nullptr;
        if (pFrame == nullptr) continue;
        QvMatrix m;
        vehicle.GetWheelTransform(i, m);
        // Combined ahead of the placement, the half turn acts about the wheel's own z axis;
        // combined after it, the turn would also swing the wheel's position.
        if (mirrorOddWheels && (i & 1) != 0) QvMatrixRotate(&m, &kZ, 180.0f, qvCOMBINE_PRE);
        *QvFrameGetMatrix(pFrame) = m;
        QvFrameUpdateObjects(pFrame);
        if (pScene != nullptr) pScene->UpdateClump(pClump);
    }
}

template class WheelParts<2>;
template class WheelParts<4>;
template class WheelParts<6>;

// ---- what the kinds share ----

template <class Kind, int N>
void WheeledKind<Kind, N>::HandleAttributes(const AttributePacket* pPacket) {
    WheeledVehicle::HandleAttributes(pPacket);
    m_parts.ReadWheelMesh(pPacket, Kind::s_classId);
}

template <class Kind, int N>
bool WheeledKind<Kind, N>::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsClass(classId, Kind::s_classId)) {
        if (ppInterface != nullptr) *ppInterface = static_cast<Kind*>(this);
        return true;
    }
    return WheeledVehicle::QueryInterface(classId, ppInterface);
}

template <class Kind, int N>
void WheeledKind<Kind, N>::DisableComponents() {
    Entity::DisableComponents();
    m_parts.SetClumpsInWorld(false);
}

template <class Kind, int N>
void WheeledKind<Kind, N>::EnableComponents() {
    Entity::EnableComponents();
    m_parts.SetClumpsInWorld(true);
}

template <class Kind, int N>
void WheeledKind<Kind, N>::SetupComponents(const AttributePacket* pPacket) {
    WheeledVehicle::SetupComponents(pPacket);
    // The suspension must exist when this returns: the base's HandleAttributes goes on to
    // CreateHavokVehicle, which puts GetSuspension() into the kit record.
    m_parts.SetupSuspension(pPacket, Kind::kSuspensionClass, *this);
}

// ---- the automobile ----

Automobile::Automobile(const AttributePacket* pPacket, uint16_t tickPriority) : WheeledKind(pPacket, tickPriority) {
    JoinGroup(this, GROUP_AUTOMOBILE);
    if (SkidManager* pSkids = SkidManager::GetSingletonPtr()) {
        // One handle per wheel is held for the vehicle's whole life and given back in the
        // destructor.
        for (SkidHandle& handle : m_skids) handle = pSkids->AcquireSkid();
    }
}

Automobile::~Automobile() {
    if (SkidManager* pSkids = SkidManager::GetSingletonPtr()) {
        for (SkidHandle& handle : m_skids) pSkids->ReleaseSkid(handle);
    }
}

void Automobile::Update(float seconds) {
    WheeledVehicle::Update(seconds);
    m_parts.UpdateClumps(*this, true);
    UpdateSkids(seconds);
}

void Automobile::UpdateSkids(float seconds) {
    SkidManager* pSkids = SkidManager::GetSingletonPtr();
    if (pSkids == nullptr || m_pWheels == nullptr || m_pChassis == nullptr || m_pHavokWheeledVehicle == nullptr)
        return;
    const Vector4 side = m_pHavokWheeledVehicle->GetRightWs();
    // Moves the mark one frame ahead along the chassis velocity: at 20 units per second and a step
    // of 0.05 seconds it shifts by 1 unit.
    const Vector4 drift = m_pChassis->GetLinearVelocity() * seconds;
    const DefaultWheelsCinfo& wheels = m_pWheels->GetInfo();
    for (int i = 0; i < kNumWheels; ++i) {
        const WheelInfo* pInfo = m_pWheels->GetWheelInfo(i);
        if (pInfo == nullptr || size_t(i) >= wheels.wheelsWidth.size()) continue;
        const float halfWidth = 0.5f * wheels.wheelsWidth[size_t(i)];
        const Vector4 p = pInfo->contactPoint + pInfo->contactNormal * kSkidLift;
        QvV3d left, right;
        HkVector4ToQvV3d(p - side * halfWidth + drift, left);
        HkVector4ToQvV3d(p + side * halfWidth + drift, right);
        pSkids->UpdateSkid(m_skids[size_t(i)], left, right, uint8_t(SkidIntensity(pInfo->skidEnergyDensity)));
    }
}

// ---- the motorcycle ----

Motorcycle::Motorcycle(const AttributePacket* pPacket, uint16_t tickPriority) : WheeledKind(pPacket, tickPriority) {
    JoinGroup(this, GROUP_MOTORCYCLE);
}

// The base destructor calls its own DestroyHavokVehicle, not the override below, so the constraint
// is taken out and released here, while the chassis still exists.
Motorcycle::~Motorcycle() {
    RemoveUpright();
    if (m_pUpright != nullptr) m_pUpright->RemoveReference();
    m_pUpright = nullptr;
}

// World up is y, so the dot product is just the y of the normalised forward axis: 0 on the level,
// 0.9 at about 64 degrees of pitch. Without a chassis the result is 0, which reads as level.
float Motorcycle::ForwardDotUp() const {
    if (m_pChassis == nullptr) return 0.0f;
    const Vector4 forward = m_pChassis->GetTransform().rotation.col[2].Normalized3();
    return forward.y;
}

void Motorcycle::Rebase() {
    if (m_pUpright == nullptr || m_pChassis == nullptr) return;
    const Vector4 forward = m_pChassis->GetTransform().rotation.col[2].Normalized3();
    const Vector4 up{0.0f, 1.0f, 0.0f};
    // This cross product vanishes when forward is parallel to up, so callers must first check
    // kUprightBand. A forward of (0, 0, 1) gives side (1, 0, 0) and a middle axis of (0, 1, 0),
    // the same axes the constraint is built with.
    const Vector4 side = up.Cross(forward).Normalized3();
    const Vector4 axes[3] = {side, forward.Cross(side).Normalized3(), forward};
    m_pUpright->SetParameters(int(m_basisAIndex), 3, axes);
}

// Takes the constraint out of its world but keeps the vehicle's reference, so it can be added
// again later. A second call does nothing.
void Motorcycle::RemoveUpright() {
    if (m_pUpright != nullptr && m_pUpright->GetWorld() != nullptr) m_pUpright->GetWorld()->RemoveConstraint(m_pUpright);
}

void Motorcycle::UprightStep() {
    if (m_pUpright == nullptr || m_pUpright->GetWorld() == nullptr) return;
    if (std::fabs(ForwardDotUp()) > kUprightBand) RemoveUpright();
    // The world is asked again because the line above may just have removed the constraint. It is
    // not put back here; AddToWorld and OnMatrixSet do that.
    if (m_pUpright->GetWorld() != nullptr) Rebase();
}

void Motorcycle::CreateHavokVehicle(RaycastVehicleCinfo& record) {
    WheeledVehicle::CreateHavokVehicle(record);
    if (m_pHavokWheeledVehicle == nullptr || m_pUpright != nullptr) return;
    World* pWorld = m_pChassis->GetWorld();
    if (pWorld == nullptr) return;
    // The fixed body comes first, so basis A is on the world's side and Rebase can turn it while
    // basis B stays with the chassis. The constraint is only built here and joins the world later.
    m_pUpright = new GenericConstraint(pWorld->GetFixedBody(), m_pChassis);
    if (m_pUpright == nullptr) return;
    ConstraintConstructionKit kit;
    kit.Begin(m_pUpright);
    const Vector4 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    m_basisAIndex = uint32_t(kit.SetAngularBasisA(x, y, z));
    m_basisBIndex = uint32_t(kit.SetAngularBasisB(x, y, z));
    // Axis 2 is z, the forward axis, so this bounds the roll to about 0.57 degrees either way.
    kit.SetAngularLimit(2, -kRollLimit, kRollLimit);
    kit.End();
}

void Motorcycle::DestroyHavokVehicle() {
    // The constraint goes first, because the base call takes the chassis it is tied to out of the
    // world.
    RemoveUpright();
    if (m_pUpright != nullptr) m_pUpright->RemoveReference();
    m_pUpright = nullptr;
    WheeledVehicle::DestroyHavokVehicle();
}

void Motorcycle::AddToWorld() {
    WheeledVehicle::AddToWorld();
    if (m_pUpright == nullptr || m_pChassis == nullptr || m_pChassis->GetWorld() == nullptr) return;
    if (m_pUpright->GetWorld() == nullptr) m_pChassis->GetWorld()->AddConstraint(m_pUpright);
    // Turns the newly added constraint to the present heading, or takes it out again if the bike
    // stands on end.
    UprightStep();
}

void Motorcycle::RemoveFromWorld() {
    WheeledVehicle::RemoveFromWorld();
    RemoveUpright();
}

void Motorcycle::OnMatrixSet() {
    WheeledVehicle::OnMatrixSet();
    if (m_pUpright == nullptr || m_pChassis == nullptr || m_pUpright->GetWorld() != nullptr) return;
    World* pWorld = m_pChassis->GetWorld();
    // A bike that lost its constraint on end gets it back once it is placed within the band again.
    if (pWorld == nullptr || std::fabs(ForwardDotUp()) > kUprightBand) return;
    pWorld->AddConstraint(m_pUpright);
    Rebase();
}

void Motorcycle::Update(float seconds) {
    WheeledVehicle::Update(seconds);
    m_parts.UpdateClumps(*this, false);
    UprightStep();
}

// ---- the six-wheeled vehicle ----

SixWheeledVehicle::SixWheeledVehicle(const AttributePacket* pPacket, uint16_t tickPriority)
    : WheeledKind(pPacket, tickPriority) {
    JoinGroup(this, GROUP_SIX_WHEELED);
}

SixWheeledVehicle::~SixWheeledVehicle() = default;

void SixWheeledVehicle::Update(float seconds) {
    WheeledVehicle::Update(seconds);
    m_parts.UpdateClumps(*this, true);
}

template class WheeledKind<Automobile, Automobile::kNumWheels>;
template class WheeledKind<Motorcycle, Motorcycle::kNumWheels>;
template class WheeledKind<SixWheeledVehicle, SixWheeledVehicle::kNumWheels>;
