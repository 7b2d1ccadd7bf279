#pragma once

// The zone world: one per level. It owns the level's engine world (made the
// active world as it is built, so zone geometry, models and lights placed
// afterwards go into it), keeps the fixed-capacity list of managed zone
// meshes with their LOD chains, and on its render message draws the scene
// for the camera: clear, clip planes, fog (shaded by the time of day when a
// clock exists), the world render, then the camera's display list layer by
// layer with the shadow casters in layer 4, and the after-render message.
// It answers "VisualizerCycleTarget" with its engine world.
//
// At most one exists (a second is an assertion). Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/entity/base.h"
#include "modules/zone/zonelods.h"
#include "vandre/src/qvcolor.h"

class ZoneMesh;
struct QpWorld;
struct QvCamera;

class ZoneWorld : public Singleton<ZoneWorld>, public Base {
public:
    static const ClassID s_classId;  // "ZoneWorld"
    enum : uint32_t {
        CMD_RenderMessage = 0,
        CMD_AfterRenderMessage = 1,
        CMD_MaxZoneMeshes = 2,
        CMD_ClearColour = 3,
        CMD_FarClip = 4,
        CMD_FogType = 5,
        CMD_FogColour = 6,
        CMD_FogDistance = 7,
        CMD_FogEnd = 8,
    };
    enum : int32_t { FOG_NONE = 0, FOG_LINEAR = 1, FOG_EXPONENTIAL = 2, FOG_EXPONENTIAL2 = 3 };
    enum : uint32_t { CLEAR_ALL = 7, RENDER_ORDER = 2, DEFAULT_RENDER_PRIORITY = 0xFFFE };
    static constexpr float kNearClip = 0.15f;
    static constexpr float kWorldExtent = 3.4028233e30f;

    explicit ZoneWorld(const AttributePacket* pPacket);
    ~ZoneWorld() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    // Both answer the new count; a mesh listed twice, a full list and an
    // absent mesh are reported and change nothing. Removal relinks the LODs.
    int32_t AddZoneMesh(ZoneMesh* pMesh);
    int32_t RemoveZoneMesh(ZoneMesh* pMesh);
    bool ContainsZoneMesh(const ZoneMesh* pMesh) const;
    ZoneMesh* FindZoneMeshByGuid(const Guid& guid) const;
    void LinkLods();
    void SelectVisibleLods();
    void Render(QvCamera* pCamera);
    // LODs are relinked before the next render.
    void RequestRelink() { m_relinkRequested = true; }

    QpWorld* GetWorld() const { return m_pWorld; }
    int32_t GetZoneMeshCount() const { return m_meshes.Count(); }
    ZoneMesh* GetZoneMesh(int32_t i) const;

    QvRGBA clearColour = {0, 0, 0, 255};
    float farClip = 2048.0f;
    int32_t fogType = FOG_LINEAR;
    QvRGBA fogColour = {0, 0, 0, 255};
    float fogDistance = 64.0f;
    float fogEnd = 512.0f;

private:
    void SetRenderMessage(const char* pName);
    void SetAfterRenderMessage(const char* pName);
    void SetUpFog(QvCamera* pCamera);
    void ExecuteDisplayList(QvCamera* pCamera);

    QpWorld* m_pWorld = nullptr;
    ZoneMeshList m_meshes;
    bool m_relinkRequested = false;
    CEventId m_renderMsg;
    CEventId m_afterRenderMsg;
    CEventId m_cycleTargetMsg;
};
