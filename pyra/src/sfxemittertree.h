#pragma once

// Emitter trees: the effects library's copy of the bones of a skeleton that
// an effect emits over. Built when an effect whose init needs bones is
// attached to an animated owner, refreshed every update, freed at detach.

#include <cstdint>

struct AnimViewInfo;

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

struct EmitterTreeSettings;

EmitterTreeSettings* SFXHub_GetEmitterTreeSettings();
// The tree for the skeleton and bone, or null. Skeleton emission is not
// available yet, so every request answers null and the effect plays from
// its attachment point.
EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo* info, int32_t bone, EmitterTreeSettings* settings);
void SFXHub_DestroyEmitterTree(EmitterTree* tree);
void SFXHub_UpdateEmitterTree(EmitterTree* tree);
// A random point on the bone from a node to its parent, the node drawn from
// 1 to limit (clamped to the tree); w = 1. Emission passes the number of
// nodes its sweep has reached, so it spreads from the root down the tree.
struct vec4flt;
void SFXHub_GetRandomEmitterPoint(const EmitterTree* tree, vec4flt* out, int16_t limit);
