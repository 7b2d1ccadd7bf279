#pragma once

// Decals: the marks impacts leave, flat textured squares that stay a while,
// fade and go, and can follow the entity they hit. The manager owns 10
// texture groups and a pool of 200 decals, made at construction and
// recycled: nothing is allocated afterwards. Decals sharing a texture are
// drawn together with one set of render states, from a display-list
// callback on the effects layer. When the pool is empty the oldest decal of
// the group with the greatest age is reused. Main thread only.

#include <cstdint>
#include <vector>

#include "common/safeptr.h"
#include "common/singleton.h"
#include "rt_math/umatflt.h"

class Entity;
struct QvTexture;

class DecalManager : public Singleton<DecalManager> {
public:
    static constexpr int32_t kNumGroups = 10;
    static constexpr int32_t kNumDecals = 200;

    // Fields of the impact init a decal reads.
    struct ImpactInit {
        static constexpr uint32_t kBlendModeAt = 0x14;
        static constexpr uint32_t kAlphaRefAt = 0x15;
        static constexpr uint32_t kFadeStartAt = 0x18;
        static constexpr uint32_t kSizeAt = 0x1C;
        static constexpr uint32_t kColourAt = 0x20;
        static constexpr uint32_t kLineAAt = 0x2C;
        static constexpr uint32_t kLineBAt = 0x34;
        static constexpr uint32_t kMinAlphaAt = 0x3C;
        static constexpr uint32_t kMaxAlphaAt = 0x40;
    };

    struct Decal {
        void Init(const uint8_t* init, const mat44flt* world, Entity* entity);
        // Follows, ages and fades; false when the decal ends.
        bool Update(float dt);
        void Render() const;
        void Detach();

        const uint8_t* init = nullptr;
        mat44flt world;
        float age = 0.0f;
        float alpha = 1.0f;
        uint8_t attached = 0;
        SafePtr<Entity> entity;
        mat44flt local;  // the world matrix in the entity's frame
        Decal* next = nullptr;  // links of its group's list, oldest first
        Decal* previous = nullptr;
    };

    struct DecalGroup {
        void Update(float dt, DecalManager* manager);
        void Render() const;
        void Clear(DecalManager* manager);
        void Append(Decal* decal);
        void Remove(Decal* decal);

        QvTexture* texture = nullptr;  // one engine reference while set
        const uint8_t* init = nullptr;  // blend mode and alpha reference of the group
        Decal* first = nullptr;
        Decal* last = nullptr;
        int32_t count = 0;
        float age = 0.0f;
    };

    DecalManager();
    ~DecalManager() override;

    // Places one decal of the texture at `world`, following `entity` when
    // given; `value` is not used.
    void AddDecal(QvTexture* texture, const mat44flt* world, const void* impactInit, Entity* entity, uint32_t value);
    void Update(float dt);
    // Adds the render callback to the first effects camera's display list.
    void AddToDisplayList();
    static int32_t RenderCB(void* data);
    void Render();
    // Looks every group's texture up again; a group whose texture is gone
    // is cleared.
    void RefreshTextures();

    // A free decal, else the oldest of the group with the greatest age, or null.
    Decal* TakeDecal();
    void ReturnDecal(Decal* decal) { m_FreePool.push_back(decal); }

    const std::vector<DecalGroup*>& Groups() const { return m_Groups; }
    int32_t NumFree() const { return static_cast<int32_t>(m_FreePool.size()); }

private:
    std::vector<DecalGroup*> m_Groups;
    std::vector<Decal*> m_FreePool;
};
