// The built-in shapes, written field by field into their blocks.
#include "pyra/shapes/builtinshapes.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/backendlog.h"

namespace {

// Builds a table of fixed shapes in memory blocks and hands them to the shape manager.
// CreateBuiltinShapes clears a block for each kBuiltins entry, lets the entry's fill function
// write its fields, stamps the identifier and type, then wraps the block in a resource view.
// g_builtins records what was made, so that ReleaseBuiltinShapes can unregister each shape and
// free its view and block. Creation appends to that record, so a second creation belongs after a
// release.
constexpr uint32_t kAlignment = 16;
constexpr int32_t kMaxBuiltins = 32;

// Entries below count are non-null and in build order. A shape that could not be allocated is
// absent, so an index here need not match the one in kBuiltins.
struct BuiltinTable {
    ShapeResource* resources[kMaxBuiltins] = {};
    int32_t count = 0;
};

BuiltinTable g_builtins;

void PutU32(uint8_t* block, uint32_t at, uint32_t v) { std::memcpy(block + at, &v, sizeof v); }
void PutF32(uint8_t* block, uint32_t at, float v) { std::memcpy(block + at, &v, sizeof v); }

// Writes a points block's node: position, strip bytes, normal (0, 1, 0) and
// segment entry; the reserved and unused bytes stay 0.
void PutNode(uint8_t* block, uint32_t index, float x, float y, float z, uint8_t length, uint8_t kind,
             uint16_t segment) {
    // Nodes are 32 bytes apart, so node 2 starts 64 bytes into the data.
    const uint32_t at = ShapeBlock::kDataAt + 32 * index;
    PutF32(block, at, x);
    PutF32(block, at + 4, y);
    PutF32(block, at + 8, z);
    block[at + 14] = length;
    block[at + 15] = kind;
    PutF32(block, at + 20, 1.0f);
    std::memcpy(block + at + 28, &segment, sizeof segment);
}

void PutUp(uint8_t* block) { PutF32(block, ShapeBlock::kUpAt + 4, 1.0f); }

using Chain = const char* const[5];

// The arms start at m_neck and the legs at m_hip, so in the full skeleton each of these two
// appears three times among the 25 entries.
constexpr Chain kBack = {"m_jaw", "m_neck", "m_chest1", "m_waist1", "m_hip"};
constexpr Chain kLeftArm = {"m_neck", "l_upArm", "l_loArm", "l_wrist", "l_hand"};
constexpr Chain kRightArm = {"m_neck", "r_upArm", "r_loArm", "r_wrist", "r_hand"};
constexpr Chain kLeftLeg = {"m_hip", "l_upLeg", "l_loLeg", "l_foot", "l_toe"};
constexpr Chain kRightLeg = {"m_hip", "r_upLeg", "r_loLeg", "r_foot", "r_toe"};

// Fills a skeleton block with its chains of five bones.
void PutChains(uint8_t* block, const Chain* const* chains, uint32_t count) {
    PutU32(block, ShapeBlock::kChainsAt, count);
    PutU32(block, ShapeBlock::kCountAt, 5 * count);
    uint32_t at = ShapeBlock::kDataAt;
    for (uint32_t c = 0; c < count; ++c) {
        // A chain is its bone count followed by that many name hashes. SkeletonShapeContainer
        // walks the data by this count, so it must match what follows.
        PutU32(block, at, 5);
        at += 4;
        for (const char* bone : *chains[c]) {
            PutU32(block, at, CommonHash(bone));
            at += 4;
        }
    }
}

// Six words a chain, one count and five hashes: 24 bytes for one chain, 120 for five. It must
// change together with PutChains.
constexpr uint32_t SkeletonSize(uint32_t chains) { return ShapeBlock::kDataAt + chains * 6 * 4; }

// The block passed to fill has exactly size bytes, so size must cover the last field that fill
// writes.
struct Builtin {
    const char* name;
    uint32_t type;
    uint32_t size;
    void (*fill)(uint8_t* block);
};

template <const Chain&... chains>
void FillSkeleton(uint8_t* block) {
    static const Chain* const list[] = {&chains...};
    PutChains(block, list, sizeof...(chains));
}

const Builtin kBuiltins[] = {
    {"res_square", ShapeResource::SHAPERESOURCETYPE_POINTS, ShapeBlock::PointsSize(5),
     [](uint8_t* b) {
         PutU32(b, ShapeBlock::kCountAt, 5);
         // The fifth node repeats the first to close the outline. Segment entry 0 holds the number
         // of segments, 4, and entries 1 to 4 name the node each segment ends at.
         PutNode(b, 0, -0.5f, 0.0f, -0.5f, 5, ShapeNode::kStripStart, 4);
         PutNode(b, 1, -0.5f, 0.0f, 0.5f, 0, ShapeNode::kContinues, 1);
         PutNode(b, 2, 0.5f, 0.0f, 0.5f, 0, ShapeNode::kContinues, 2);
         PutNode(b, 3, 0.5f, 0.0f, -0.5f, 0, ShapeNode::kContinues, 3);
         PutNode(b, 4, -0.5f, 0.0f, -0.5f, 0, ShapeNode::kContinues, 4);
     }},
    {"res_cross", ShapeResource::SHAPERESOURCETYPE_POINTS, ShapeBlock::PointsSize(4),
     [](uint8_t* b) {
         PutU32(b, ShapeBlock::kCountAt, 4);
         // Two separate strips of two nodes give two segments, ending at nodes 1 and 3. Node 2
         // starts a strip, so no segment ends there, and the last entry is unused.
         PutNode(b, 0, -0.5f, 0.0f, 0.0f, 2, ShapeNode::kStripStart, 2);
         PutNode(b, 1, 0.5f, 0.0f, 0.0f, 0, ShapeNode::kContinues, 1);
         PutNode(b, 2, 0.0f, 0.0f, -0.5f, 2, ShapeNode::kStripStart, 3);
         PutNode(b, 3, 0.0f, 0.0f, 0.5f, 0, ShapeNode::kContinues, 0);
     }},
    {"res_circle", ShapeResource::SHAPERESOURCETYPE_CIRCLE, ShapeBlock::kCircleSize,
     [](uint8_t* b) {
         PutUp(b);
         PutF32(b, ShapeBlock::kParamsAt, 1.0f);
         PutF32(b, ShapeBlock::kParamsAt + 4, 0.5f);
     }},
    {"res_wave", ShapeResource::SHAPERESOURCETYPE_WAVE, ShapeBlock::kWaveSize,
     [](uint8_t* b) {
         PutUp(b);
         PutF32(b, ShapeBlock::kParamsAt, -2.0f);
         PutF32(b, ShapeBlock::kParamsAt + 4, 2.0f);
         PutF32(b, ShapeBlock::kParamsAt + 8, 3.1415927f);
         PutF32(b, ShapeBlock::kParamsAt + 12, 0.5f);
     }},
    {"res_skel_full", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(5),
     FillSkeleton<kBack, kLeftArm, kRightArm, kLeftLeg, kRightLeg>},
    {"res_skel_back", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(1), FillSkeleton<kBack>},
    {"res_skel_larm", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(1), FillSkeleton<kLeftArm>},
    {"res_skel_rarm", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(1), FillSkeleton<kRightArm>},
    {"res_skel_lleg", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(1), FillSkeleton<kLeftLeg>},
    {"res_skel_rleg", ShapeResource::SHAPERESOURCETYPE_SKELETON, SkeletonSize(1), FillSkeleton<kRightLeg>},
};

}  // namespace

void CreateBuiltinShapes() {
    Pyra::BackendLog("CreateBuiltinShapes");
    ShapeManager* pSM = ShapeManager::GetInstance();
    for (const Builtin& b : kBuiltins) {
        auto* block = static_cast<uint8_t*>(VFXAlloc(b.size, kAlignment));
        if (block == nullptr) continue;
        // The fill functions leave out fields that are 0, so the clearing has to come first.
        std::memset(block, 0, b.size);
        b.fill(block);
        const VFXGuid id = VFXName::FromText(b.name);
        std::memcpy(block + ShapeBlock::kIdentifierAt, id.u.ui8, sizeof id.u.ui8);
        // CreateResource reads the type from the block, so it must be in place before that call.
        PutU32(block, ShapeBlock::kTypeAt, b.type);
        ShapeResource* resource = ShapeManager::CreateResource(block);
        if (resource == nullptr) {
            VFXFree(block);
            continue;
        }
        // The result of AddResource is not looked at: with a full or absent manager the shape is
        // still recorded, readable by index and freed at release.
        if (pSM != nullptr) pSM->AddResource(resource);
        ZU_ASSERT(g_builtins.count < kMaxBuiltins);
        if (g_builtins.count < kMaxBuiltins) {
            g_builtins.resources[g_builtins.count++] = resource;
        } else {
            // Not recorded, so not freed at shutdown: keep it unregistered too.
            if (pSM != nullptr) pSM->RemoveResource(resource);
            ShapeManager::DestroyResource(resource);
            VFXFree(block);
        }
    }
}

// Containers keep a pointer to their resource, so those placed from built-in shapes must be gone
// before this runs.
void ReleaseBuiltinShapes() {
    Pyra::BackendLog("ReleaseBuiltinShapes");
    ShapeManager* pSM = ShapeManager::GetInstance();
    ZU_ASSERT(pSM);
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        ShapeResource* resource = g_builtins.resources[i];
        if (pSM != nullptr) pSM->RemoveResource(resource);
        // The view holds the block's address, so it is read before the view is destroyed.
        uint8_t* block = resource->Block();
        ShapeManager::DestroyResource(resource);
        VFXFree(block);
    }
    g_builtins = BuiltinTable{};
}

int32_t NumBuiltinShapes() { return g_builtins.count; }

const uint8_t* BuiltinShapeBlock(int32_t index) {
    return index >= 0 && index < g_builtins.count ? g_builtins.resources[index]->Block() : nullptr;
}
