#pragma once

// The decal manager's least form: decals are recorded, not drawn. The effect
// manager's start-up makes the one manager. Main thread only.

#include <cstdint>
#include <vector>

#include "common/singleton.h"
#include "rt_math/umatflt.h"

class Entity;
struct QvTexture;

class DecalManager : public Singleton<DecalManager> {
public:
    struct Decal {
        QvTexture* texture;
        mat44flt matrix;
        const void* impactInit;
        Entity* entity;
        uint32_t value;
    };

    void AddDecal(QvTexture* texture, const mat44flt* matrix, const void* impactInit, Entity* entity, uint32_t value);
    void Update(float dt);
    void AddToDisplayList();
    void RefreshTextures();

    std::vector<Decal> decals;
};
