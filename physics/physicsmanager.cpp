// The physics manager: kit start-up and shutdown, the world and its layer
// matrix, and stepping on the running pre-tick.

#include "physics/physicsmanager.h"

#include <cfloat>
#include <iterator>
#include <new>

#include "framework/core/debug/hkassertconnector.h"
#include "framework/core/entity/entity.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/contactqueue.h"
#include "physics/deletedentity.h"
#include "physics/havokresource.h"
#include "physics/physicsassert.h"
#include "physics/physicsbinding.h"
#include "physics/physicsmemory.h"
#include "physics/physicsobjectregistry.h"
#include "physics/rigidbodycomponent.h"
#include "physics/terrainlistener.h"
#include "physics/zuclasses.h"
#include "platform/physics/kitserial.h"

namespace {

// The world's settings that differ from the kit's defaults.
constexpr int32_t kSolverType = 5;
constexpr float kBroadPhaseWorldSize = 100000.0f;
constexpr float kGravityY = -9.8f;
constexpr float kCollisionTolerance = 0.01f;

constexpr float kMaterialFriction = 0.8f;
constexpr float kMaterialRestitution = 0.066f;

// Layers 1 to 31 start apart; these pairs of layer bit sets are then joined,
// in this order.
struct LayerPair {
    uint32_t a;
    uint32_t b;
};
constexpr LayerPair kLayerPairs[] = {
    {4, 4},           {4, 8},           {4, 2},           {4, 0x10},        {4, 0x20},
    {4, 0x100},       {4, 0x200},       {4, 0x400},       {0x8000, 4},      {0x8000, 2},
    {0x8000, 0x10},   {0x8000, 0x20},   {0x8000, 0x100},  {0x8000, 0x200},  {0x8000, 0x400},
    {0x10, 0x10},     {0x10, 2},        {0x10, 0x20},     {0x10, 0x100},    {0x10, 0x200},
    {0x10, 8},        {0x20, 0x20},     {0x20, 2},        {0x20, 8},        {0x20, 0x100},
    {0x20, 0x200},    {0x40, 8},        {0x80, 2},        {0x80, 0x100},    {0x100, 0x100},
    {0x100, 0x200},   {0x100, 2},       {0x200, 0x200},   {0x200, 0x100},   {0x200, 2},
    {0x800, 4},       {0x800, 0x10},    {0x800, 0x20},    {0x800, 0x100},   {0x800, 0x200},
    {0x1000, 2},      {0x1000, 0x100},  {0x1000, 0x20},   {0x2000, 2},      {0x2000, 0x200},
    {0x2000, 0x20},   {0x4000, 2},      {0x4000, 0x4000}, {0x10000, 0x10000}, {0x10000, 2},
};
static_assert(std::size(kLayerPairs) == 50);
constexpr uint32_t kLayersOneToThirtyOne = 0xFFFFFFFE;

// The entity lies below this layer: it checks the physics objects that name
// it, and builds its physics parts, only through these.
const Entity::PhysicsHooks kEntityHooks = {CheckDeletedEntity, CreateRigidBodyComponent};

}  // namespace

// ---- life ----

PhysicsManager* PhysicsManager::Create() {
    // A second manager would take the singleton from the first and stop the
    // kit under it when it went.
    ZU_ASSERT(!s_pSingleton);
    if (s_pSingleton != nullptr) return nullptr;
    return new PhysicsManager();
}

void PhysicsManager::Destroy() { delete GetSingletonPtr(); }

PhysicsManager::PhysicsManager() {
    Entity::SetPhysicsHooks(&kEntityHooks);
    LinkMessages();
    m_pResourceHandler = new HavokResource(GetGlobalAllocator());
    Init();
    CreateObjectRegistry();
}

PhysicsManager::~PhysicsManager() {
    // The level unloads its streams before it destroys the manager; a
    // resource still loaded now would outlive the kit its objects live in.
    PHYSICS_ASSERT(m_pResourceHandler == nullptr || m_pResourceHandler->GetLoadedCount() == 0,
                   "m_pResourceHandler->GetLoadedCount() == 0");
    UnlinkMessages();
    DestroyObjectRegistry();
    ShutdownWorld();
    delete m_pResourceHandler;
    m_pResourceHandler = nullptr;
    Entity::SetPhysicsHooks(nullptr);
}

void PhysicsManager::LinkMessages() {
    LinkMsg(iMsgRunningPreTick, nullptr, kMessagePriority);
    LinkMsg(iMsgDoRender, nullptr, kMessagePriority);
}

void PhysicsManager::UnlinkMessages() {
    UnLinkMsg(iMsgRunningPreTick);
    UnLinkMsg(iMsgDoRender);
}

void PhysicsManager::Init() {
    StartKit(new PhysicsMemory());
    SilenceStepWarning();
    CreateWorld();
    m_pTerrainListener = new TerrainListener();
}

void PhysicsManager::StartKit(PhysicsMemory* memory) {
    using PhysicsKit::BaseSystem;
    if (memory == nullptr) {
        BaseSystem::Init();
        return;
    }
    if (BaseSystem::IsStarted()) {
        // Someone else runs the kit: this memory is never used.
        memory->RemoveReference();
        return;
    }
    memory->InitPools();
    BaseSystem::InstallMemory(memory);  // the kit takes the creation reference
    m_pMemory = memory;
    m_pMemory->AddReference();
    BaseSystem::InstallStreamFactory(PhysicsKit::DefaultStreamFactory::Create());
    BaseSystem::InstallConsole(PhysicsKit::DefaultConsole::Create());
    BaseSystem::InstallErrorReport(new HkAssertConnector());  // released by the kit
    BaseSystem::InitSingletons();
    BaseSystem::SetStarted(true);
}

void PhysicsManager::SilenceStepWarning() {
    PhysicsKit::BaseSystem::GetErrorReport().SetEnabled(kReportStepDecreased, false);
}

void PhysicsManager::CreateWorld() {
    PhysicsKit::WorldCinfo info;
    info.SetSolverType(kSolverType);
    info.SetBroadPhaseWorldSize(kBroadPhaseWorldSize);
    info.gravity = PhysicsKit::Vector4{0.0f, kGravityY, 0.0f, 0.0f};
    info.collisionTolerance = kCollisionTolerance;
    m_pWorld = new PhysicsKit::World(info);
    ZU_ASSERT(m_pWorld);
    if (m_pWorld == nullptr) return;
    // Bound characters' lazy shapes answer queries through functions of their own.
    PhysicsBinding::RegisterLazyShapeFunctions();

    CollisionFilter* pFilter = new CollisionFilter();
    ZU_ASSERT(pFilter);
    if (pFilter == nullptr) return;
    pFilter->DisableLayerPairs(kLayersOneToThirtyOne, kLayersOneToThirtyOne);
    for (const LayerPair& pair : kLayerPairs) pFilter->EnableLayerPairs(pair.a, pair.b);
    m_pCollisionFilter = pFilter;
    // The world holds no bodies yet: nothing to decide again.
    m_pWorld->SetCollisionFilter(pFilter, false);
}

void PhysicsManager::CreateObjectRegistry() {
    m_pObjectRegistry = new PhysicsObjectRegistry();
    RegisterZuClasses(*m_pObjectRegistry);
    PhysicsKit::RegisterLayerClasses(*m_pObjectRegistry);
}

void PhysicsManager::DestroyObjectRegistry() {
    delete m_pObjectRegistry;
    m_pObjectRegistry = nullptr;
}

void PhysicsManager::ShutdownWorld() {
    delete m_pTerrainListener;
    m_pTerrainListener = nullptr;
    if (m_pCollisionFilter != nullptr) m_pCollisionFilter->RemoveReference();
    m_pCollisionFilter = nullptr;
    ReleaseWorld();
    // Events of the bodies the world let go of are dropped with them.
    ClearQueuedContacts();
    PhysicsKit::BaseSystem::Quit();
    if (m_pMemory != nullptr) {
        m_pMemory->ShutdownPools();
        m_pMemory->RemoveReference();
        m_pMemory = nullptr;
    }
}

void PhysicsManager::ReleaseWorld() {
    if (m_pWorld != nullptr) m_pWorld->RemoveReference();
    m_pWorld = nullptr;
}

// ---- services ----

bool PhysicsManager::IsWorldObject(const PhysicsKit::ReferencedObject* object) const {
    if (object == nullptr) return false;
    const PhysicsKit::ClassInfo& cls = object->GetClass();
    return cls.IsA(PhysicsKit::RigidBody::s_class) || cls.IsA(PhysicsKit::Phantom::s_class) ||
           cls.IsA(PhysicsKit::Constraint::s_class) || cls.IsA(PhysicsKit::Action::s_class) ||
           cls.IsA(PhysicsKit::WorldFilter::s_class);
}

float PhysicsManager::GetMaterialFriction(uint32_t) { return kMaterialFriction; }
float PhysicsManager::GetMaterialRestitution(uint32_t) { return kMaterialRestitution; }

// ---- stepping ----

void PhysicsManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningPreTick)) {
        // The game clock's handler (priority 0xFFFF) has already set this
        // frame's time.
        Step(GetGameDeltaSeconds());
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        Render();
    }
}

void PhysicsManager::Step(float seconds) {
    if (m_pWorld == nullptr || !(seconds > FLT_EPSILON)) return;
    m_pWorld->StepDeltaTime(seconds);
    DeliverQueuedContacts(m_pWorld);
}
