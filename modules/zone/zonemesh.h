#pragma once

// Zone geometry: a placed piece of static scenery whose atomics come from
// the model resource its packet names, go into the level's active world and
// are drawn through the camera's display list, which calls back into the
// owning zone mesh to decide whether and how each atomic is drawn.
//
// `ZoneMesh` is the base (not a class of its own); `ZoneRender` is the
// registered class, adding camera-relative placement, a fog switch and
// distance fading. Each mesh registers with the zone world while it lives
// (when one exists). Bad model data (no usable resource, a bad clump) is
// reported naming the instance and leaves a mesh that draws nothing.
// Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"
#include "modules/zone/zonelods.h"
#include "vandre/src/qvvector.h"

struct QpAtomic;
struct QpClump;
namespace TOVU {
class Mesh;
}

class ZoneMesh : public Base, public ZoneLodNode {
public:
    explicit ZoneMesh(const AttributePacket* pPacket);
    ~ZoneMesh() override;

    // Draws one of this mesh's atomics when the display list executes it:
    // only while the mesh is visible.
    virtual void RenderAtomic(QpAtomic* pAtomic);
    // Refreshes inFrustum and cameraDistance against the current camera.
    virtual void UpdateVisibility();
    // Advances the mesh resource's animation.
    virtual void Update(float deltaSeconds);

    // Fills the atomic array from the packet's resource; the atomic count
    // (0 is failure).
    int32_t CreateAtomicsInWorldFromResources(const AttributePacket* pPacket, CEventHandler* pEventHandler);

    int32_t GetAtomicCount() const { return m_atomicCount; }
    QpAtomic* GetAtomic(int32_t i) const { return m_atomics[i]; }
    const Guid& GetInstanceGuid() const { return *InqInstanceId(); }

    float sphere[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // centre x, y, z and radius

protected:
    // The camera position, for UpdateVisibility; false without a camera.
    static bool CameraPosition(QvV3d* pOut);
    // In frustum and camera distance for the sphere moved by `offset`.
    void MeasureSphere(const QvV3d& camera, const QvV3d& offset);

    int32_t m_atomicCount = 0;
    QpAtomic** m_atomics = nullptr;
    TOVU::Mesh* m_opMesh = nullptr;

private:
    bool SetUpAtomic(QpAtomic* pAtomic, CEventHandler* pEventHandler);
    void SetUpClump(QpClump* pClump, CEventHandler* pEventHandler);
};

class ZoneRender : public ZoneMesh {
public:
    static const ClassID s_classId;  // "ZoneRender"
    enum : uint32_t {
        CMD_HighLodGuid = 0,
        CMD_CameraFollow = 1,
        CMD_Kept = 2,
        CMD_FollowX = 3,
        CMD_FollowY = 4,
        CMD_FollowZ = 5,
        CMD_Fog = 6,
        CMD_Fade = 7,
        CMD_FadeAllGeometry = 8,
        CMD_FadeRange = 9,
    };

    explicit ZoneRender(const AttributePacket* pPacket);
    ~ZoneRender() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void RenderAtomic(QpAtomic* pAtomic) override;
    void UpdateVisibility() override;

    bool cameraFollow = false;
    int32_t kept = 50;
    float follow[3] = {0.0f, 0.0f, 0.0f};
    bool fog = true;
    bool fade = false;
    bool fadeAllGeometry = false;
    float fadeRange = 32.0f;
};

// The display-list callbacks of zone atomics; the data is the atomic.
int32_t ZoneMeshAtomicExecute(void* pUserData);
void ZoneMeshAtomicRelease(void* pUserData);
