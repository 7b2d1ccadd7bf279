#pragma once

// Emitter trees: the effects library's copy of the bones of a skeleton that
// an effect emits over. Built when an effect whose init needs bones is
// attached to an animated owner, refreshed every update, freed at detach.

#include <cstdint>

struct AnimViewInfo;

struct EmitterTree {
    int16_t iMaxNodes;
    int16_t iNumNodes;
    AnimViewInfo* pAnimInfo;
    void* nodes;
};

struct EmitterTreeSettings;

EmitterTreeSettings* SFXHub_GetEmitterTreeSettings();
// The tree for the skeleton and bone, or null. Skeleton emission is not
// available yet, so every request answers null and the effect plays from
// its attachment point.
EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo* info, int32_t bone, EmitterTreeSettings* settings);
void SFXHub_DestroyEmitterTree(EmitterTree* tree);
void SFXHub_UpdateEmitterTree(EmitterTree* tree);
