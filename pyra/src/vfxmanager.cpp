// The effect manager: the init list, the FX-object table, the two passes.
#include "pyra/src/vfxmanager.h"

#include <cstring>
#include <map>
#include <vector>

#include "common/assert.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/sfxhub.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"
#include "pyra/shapes/builtinshapes.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/xbox/decalmanager.h"
#include "pyra/xbox/sfxcom.h"
#include "vandre/src/qvcamera.h"

namespace {

constexpr int32_t kInitsWarnAbove = 256;
constexpr uint32_t kRandomSeed = 0xDECAFBADu;
// Room in the shape manager for the built-in shapes and those of the data.
constexpr uint32_t kShapeCapacity = 25;
// Dead instances are purged once per update pass; a replaced block outlives
// two purges so that no released instance still reads it.
constexpr int32_t kRetirePurges = 2;
// The attachment key of the editor's test copies: one of them at a time.
constexpr int32_t kTestKeyBone = -2;
constexpr float kTestDistance = 3.0f;

// A replaced manager-owned init waiting for its purges.
struct RetiredInit {
    VFXInit* init;
    bool owned;  // read when retired: a loader's block may be gone by then
    int32_t purgesLeft;
};

struct ManagerModule {
    bool started = false;
    bool enabled = true;
    bool postLoaded = false;
    bool dontDraw = false;
    bool refuseAlloc = false;
    VFXRenderHook renderHook = nullptr;
    std::vector<VFXInit*> inits;
    std::vector<RetiredInit> retired;
    std::map<VFXGuid, FXObjectHandle*> fxObjects;
    ShapeManager* shapes = nullptr;
};

ManagerModule g_manager;
const VFXDebugHooks* g_debugHooks = nullptr;

int32_t IndexOfBlock(const void* block) {
    for (size_t i = 0; i < g_manager.inits.size(); ++i)
        if (g_manager.inits[i]->Block() == block) return static_cast<int32_t>(i);
    return -1;
}

VFXInit* FindByGuid(const VFXGuid& name) {
    for (VFXInit* init : g_manager.inits)
        if (init->Guid() == name) return init;
    return nullptr;
}

bool IsOwned(const VFXInit* init) { return (init->Flags() & kVFXInitFlag_Owned) != 0; }

// Frees the record and, when the manager owns it, the block.
void DeleteInit(VFXInit* init, bool owned) {
    uint8_t* block = init->Block();
    delete init;
    if (owned) VFXFree(block);
}

// Checks a block before anything is written into it; null when refused (the
// warning names the block's init).
struct RefusalTexts {
    const char* misaligned;
    const char* loaded;
    const char* bad;
};

VFXInit* Admit(void* block, uint32_t size, const RefusalTexts& texts) {
    if (block == nullptr) return nullptr;
    const VFXGuid name = size >= 16 ? VFXGuidFromBytes(block) : VFXGuid{};
    if (reinterpret_cast<uintptr_t>(block) % VFXInitLayout::kBlockAlignment != 0) {
        Pyra::ReportWarning(texts.misaligned, name);
        return nullptr;
    }
    if (IndexOfBlock(block) >= 0) {
        Pyra::ReportWarning(texts.loaded, name);
        return nullptr;
    }
    uint32_t version = 0;
    if (size >= VFXInitLayout::kHeaderSize)
        std::memcpy(&version, static_cast<const uint8_t*>(block) + VFXInitLayout::kVersion, sizeof version);
    if (version != VFXInitLayout::kVersionCurrent) {
        Pyra::ReportWarning(texts.bad, name);
        return nullptr;
    }
    auto* init = new VFXInit(static_cast<uint8_t*>(block), size);
    init->SetFlags(init->Flags() & ~(kVFXInitFlag_Loop | kVFXInitFlag_Endless));
    if (!TFXSequencer::PatchInit(init)) {
        delete init;
        return nullptr;
    }
    return init;
}

void Append(VFXInit* init) {
    if (static_cast<int32_t>(g_manager.inits.size()) > kInitsWarnAbove - 1)
        Pyra::ReportWarning("VFXManager: too many inits (over %d)", kInitsWarnAbove);
    g_manager.inits.push_back(init);
}

void AgeRetired() {
    auto& retired = g_manager.retired;
    for (size_t i = 0; i < retired.size();) {
        if (--retired[i].purgesLeft > 0) {
            ++i;
            continue;
        }
        DeleteInit(retired[i].init, retired[i].owned);
        retired.erase(retired.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace

bool VFXManager::LoadInit(void* block, uint32_t size) {
    ZU_ASSERT_MSG(!(reinterpret_cast<uintptr_t>(block) & 63), "!(uint32_t(pData)&63)");
    // The warning comes before patching, so read the name from the bytes.
    if (block != nullptr && size >= 16) {
        // A first load is what the level asks for: a note. A second block of
        // the same name is never found, so it is worth a warning.
        const VFXGuid name = VFXGuidFromBytes(block);
        if (FindByGuid(name) != nullptr)
            Pyra::ReportWarning("VFXManager::LoadInit loading duplicate", name);
        else
            Pyra::ReportNote("VFXManager::LoadInit loading", name);
    }
    VFXInit* init = Admit(block, size, {"VFXManager::LoadInit refuses a misaligned block",
                                        "VFXManager::LoadInit refuses a block already loaded",
                                        "VFXManager::LoadInit refuses a short block or another version"});
    if (init == nullptr) return false;
    // A duplicate is kept too; FindInit keeps answering the first.
    Append(init);
    TFXSequencer::ReserveBlocks(init);
    return true;
}

bool VFXManager::ReloadInit(void* block, uint32_t size) {
    ZU_ASSERT_MSG(!(reinterpret_cast<uintptr_t>(block) & 63), "!(uint32_t(pData)&63)");
    if (block != nullptr && size >= 16) Pyra::ReportWarning("VFXManager::ReloadInit", VFXGuidFromBytes(block));
    VFXInit* init = Admit(block, size, {"VFXManager::ReloadInit refuses a misaligned block",
                                        "VFXManager::ReloadInit refuses a block already loaded",
                                        "VFXManager::ReloadInit refuses a short block or another version"});
    if (init == nullptr) {
        // The block was handed over; a refused one must not be lost.
        if (block != nullptr && IndexOfBlock(block) < 0) VFXFree(block);
        return false;
    }
    init->SetFlags(init->Flags() | kVFXInitFlag_Reloaded | kVFXInitFlag_Owned);
    TFXSequencer::ReserveBlocks(init);
    VFXInit* old = FindByGuid(init->Guid());
    if (old == nullptr) {
        Append(init);
        return true;
    }
    for (VFXInit*& entry : g_manager.inits)
        if (entry == old) entry = init;
    TFXSequencer::ReplaceInit(old, init);
    // The record goes with the block: released instances may read either.
    g_manager.retired.push_back({old, IsOwned(old), kRetirePurges});
    return true;
}

void VFXManager::UnloadInit(void* block) {
    const int32_t index = IndexOfBlock(block);
    if (index < 0) return;
    VFXInit* init = g_manager.inits[static_cast<size_t>(index)];
    TFXSequencer::KillByInit(init);
    g_manager.inits.erase(g_manager.inits.begin() + index);
    TFXSequencer::ReplaceInit(init, nullptr);
    delete init;  // the block goes back to the loader
}

VFXInit* VFXManager::FindInit(const VFXGuid& name) {
    if (name.IsNull()) return nullptr;
    return FindByGuid(name);
}

int32_t VFXManager::NumInits() { return static_cast<int32_t>(g_manager.inits.size()); }

void VFXManager::PostLoad() {
    if (g_manager.postLoaded) return;
    g_manager.postLoaded = true;
    VFXPostLoadTypes();
    // The built-ins belong to the started manager's shape library, which
    // releases them at the stop: made without one, they would never go, and
    // enough of them fill the table that a started manager's are refused.
    if (g_manager.started) CreateBuiltinShapes();
}

void VFXManager::ReleaseReloaded() { TFXSequencer::ReleaseReloaded(nullptr); }

void VFXManager::RelinkTextures() {
    VFXRelinkTypeTextures();
    TFXSequencer::RelinkAllTextures();
    if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->RefreshTextures();
    if (g_debugHooks != nullptr) g_debugHooks->refresh();
}

void* VFXManager::AllocData(uint32_t size, uint32_t alignment) {
    if (g_manager.refuseAlloc) return nullptr;
    return VFXAlloc(size, alignment);
}

void VFXManager::Update(float dt) {
    if (!g_manager.enabled) return;
    SFXCom::Poll();
    PostLoad();
    VFXTickTypes(dt);
    AgeRetired();
    TFXSequencer::UpdateAll(dt);
    if (ShapeManager* shapes = ShapeManager::GetInstance()) shapes->Update();
    if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->Update(dt);
}

void VFXManager::Render() {
    if (!g_manager.enabled || g_manager.dontDraw) return;
    VFXGlue_CollectCameras();
    TFXSequencer::CullAll();
    if (DecalManager* decals = DecalManager::GetSingletonPtr()) decals->AddToDisplayList();
}

void VFXManager::SetEnabled(bool enabled) { g_manager.enabled = enabled; }

void VFXManager::SetDontDraw(bool dontDraw) { g_manager.dontDraw = dontDraw; }

bool* VFXManager::GetDontDrawFlag() { return &g_manager.dontDraw; }

FXObjectHandle* VFXManager::FindFXObject(const VFXGuid& name) {
    const auto it = g_manager.fxObjects.find(name);
    return it != g_manager.fxObjects.end() ? it->second : nullptr;
}

void VFXManager::AddFXObject(const VFXGuid& name, FXObjectHandle* pHandle) { g_manager.fxObjects.emplace(name, pHandle); }

void VFXManager::RemoveFXObject(const VFXGuid& name) { g_manager.fxObjects.erase(name); }

SplinePath* VFXManager::FindSplinePath(const VFXGuid&) { return nullptr; }

// Declared with the glue, which the effect types call; the table is here.
FXObjectHandle* VFXGlue_FindFXObject(const void* packedName) {
    return VFXManager::FindFXObject(VFXGuidFromBytes(packedName));
}

bool VFXManager::IsStarted() { return g_manager.started; }

VFXRenderHook VFXSetRenderHook(VFXRenderHook hook) {
    const VFXRenderHook previous = g_manager.renderHook;
    g_manager.renderHook = hook;
    return previous;
}

VFXRenderHook VFXGetRenderHook() { return g_manager.renderHook; }

void VFXSetDebugHooks(const VFXDebugHooks* hooks) { g_debugHooks = hooks; }

void VFXDrawDebugStats() {
    if (g_debugHooks != nullptr) g_debugHooks->drawStats();
}

void VFXDrawDebugLabels(QvCamera* camera, const VFXDebugLabel* labels, int32_t count) {
    if (g_debugHooks != nullptr && g_debugHooks->drawLabels != nullptr) g_debugHooks->drawLabels(camera, labels, count);
}

void Test_Create_ByName(const VFXGuid& name, uint32_t flags) {
    VFXInit* init = VFXManager::FindInit(name);
    if (init == nullptr) {
        Pyra::ReportWarning("Test_Create_ByName cannot find init", name);
        return;
    }
    VFXCameraList& cameras = VFXGlue_GetCameraList();
    if (cameras.n <= 0) return;
    mat44flt m;
    VFXGlue_GetCameraMatrix(cameras.cameras[0], &m);
    float distance = kTestDistance;
    if (init->Size() > 0.0f) distance = init->Size() * 2.0f / VFXGlue_GetViewWindowX(cameras.cameras[0]);
    for (int c = 0; c < 3; ++c) m.m[12 + c] += m.m[8 + c] * distance;
    TFXSequencer* seq = TFXSequencer::Spawn(init, &m, flags, VFXAttachKey{nullptr, kTestKeyBone});
    if (seq == nullptr) {
        Pyra::ReportWarning("Test_Create_ByName cannot create effect", name);
        return;
    }
    seq->Resume();
}

void StopTestEffects() { TFXSequencer::StopByAttachment(nullptr, VFXAttachKey{nullptr, kTestKeyBone}); }

void Pyra::SetVFXManagerAllocRefused(bool refused) { g_manager.refuseAlloc = refused; }

void Pyra::StartVFXManagerState() {
    if (g_manager.started) return;
    g_manager = ManagerModule{};
    g_manager.started = true;
    SFXHub_Reset();
    g_manager.shapes = new ShapeManager(kShapeCapacity);
    ShapeManager::SetInstance(g_manager.shapes);
    VFXLibraryOpen();
    SFXCom::Init();
    VFXGlue_SeedRandom(kRandomSeed);
}

void Pyra::StopVFXManagerState() {
    while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
    if (g_manager.started) {
        SFXCom::Shutdown();
        ReleaseBuiltinShapes();
        VFXLibraryClose();
        ShapeManager::SetInstance(nullptr);
        delete g_manager.shapes;
    }
    for (const RetiredInit& r : g_manager.retired) DeleteInit(r.init, r.owned);
    for (VFXInit* init : g_manager.inits) DeleteInit(init, IsOwned(init));
    g_manager = ManagerModule{};
}
