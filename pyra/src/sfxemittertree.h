#pragma once

// Emitter trees: the effects library's copy of the bones of a skeleton that
// an effect emits over. Built when an effect whose init needs bones is
// attached to an animated owner, depth first from a root locator over the
// kept bones (a bone that is not kept passes its children to its nearest kept
// ancestor; node 0 is its own parent); refreshed every update from the bone
// matrices; freed at detach. One allocation a tree, none per frame.

#include <cstdint>

struct AnimViewInfo;
struct vec4flt;

// A bone's current position, its parent node and its skeleton locator.
struct EmitterNode {
    float x, y, z;
    uint16_t parent;
    uint16_t locator;
};

struct EmitterTree {
    int16_t iMaxNodes;
    int16_t iNumNodes;
    AnimViewInfo* pAnimInfo;
    EmitterNode* nodes;
};

// A list of bone names to keep (the back end's skeleton description: names,
// an index array it does not fill, and the entry count).
struct GlueSkeletonDesc;
using EmitterBoneList = GlueSkeletonDesc;

// Bone lists hold at most this many names; a tree's nodes have at most
// this many children each.
constexpr int32_t kEmitterMaxBones = 64;
constexpr int32_t kEmitterMaxChildren = 10;

// The default bone list.
EmitterBoneList* SFXHub_GetEmitterTreeSettings();
// The tree of the skeleton under `root` over the listed bones (every
// locator up to the 64th without a list), or null without memory.
EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo* info, int32_t root, const EmitterBoneList* bones);
void SFXHub_DestroyEmitterTree(EmitterTree* tree);
void SFXHub_UpdateEmitterTree(EmitterTree* tree);
// A bone's current matrix (64 bytes); false when the view has none.
struct mat44flt;
bool SFXHub_GetBoneMatrix(const AnimViewInfo* info, int32_t bone, mat44flt* out);
// A random point on the bone from a node to its parent, the node drawn from
// 1 to limit (clamped to the tree); w = 1. Emission passes the number of
// nodes its sweep has reached, so it spreads from the root down the tree.
void SFXHub_GetRandomEmitterPoint(const EmitterTree* tree, vec4flt* out, int16_t limit);
