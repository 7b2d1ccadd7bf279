#pragma once

// Environment maps: levels steer the frame through which environment-mapped
// materials (effect types 2 and 3) reflect their texture, and, for
// reflections, the texture itself.
//
// BaseEnvironmentMap gives a frame to the environment-mapped materials of
// the atomics, clumps and worlds a packet names and keeps them in a counted
// list (naming the same model twice counts its materials twice). A material
// destroyed while listed simply leaves the list, and one that a later
// environment map takes leaves the earlier one's. When the object goes,
// every listed material gets the program-wide default frame back.
//
// EnvironmentMap owns a frame: identity (mode 0), following the camera
// (1), spinning (2, orthonormalised every 129th render message against
// drift) or at a fixed orientation (3), scaled by (scale, scale, 1) in
// modes 1 to 3. ReflectEnvironment also fills a 256 x 256 texture from a
// rectangle of the screen on every grab message, makes it the environment
// texture of its materials, and previews it in the top-right corner; when
// it goes, each material gets the texture it had before (one that had none
// keeps the last reflection, which it holds a reference to).
//
// EnvMapEntity and ReflectEnvMapEntity place their own model (an atomic or
// a clump resource) in the level. Main thread only.

#include <cstdint>
#include <vector>

#include "framework/core/entity/base.h"
#include "framework/core/graphics/qvobjectptr.h"
#include "framework/toolkits/world/materialevent.h"
#include "modules/fx/glow/screengrab.h"

class AttributePacket;
struct QpAtomic;
struct QpClump;
struct QpWorld;
struct QvCamera;
struct QvFrame;
struct QvMatrix;
struct QvTexture;

// The frame environment-mapped materials fall back to: made on first call
// and kept for the program's life.
QvFrame* GetDefaultEnvFrame();
// For a program that closes its engine and opens another (the frame goes
// with the engine that made it): the next request makes a new one. No
// material may still name it.
void ReleaseDefaultEnvFrame();

class BaseEnvironmentMap : public CMaterialEvent {
public:
    ~BaseEnvironmentMap() override;

    void OnCreate(QpMaterial*) override {}
    void OnCopy(QpMaterial*, QpMaterial*) override {}
    // The material leaves the list whatever its count: it no longer exists.
    void OnDestroy(QpMaterial* pMaterial) override;

    // The frame to the environment-mapped materials of every atomic, clump
    // or world the packet's resource commands name; other types are skipped.
    void SetUpFromPacket(const AttributePacket* pPacket, QvFrame* frame);
    void SetUpAtomic(QpAtomic* atomic, QvFrame* frame);
    void SetUpClump(QpClump* clump, QvFrame* frame);
    void SetUpWorld(QpWorld* world, QvFrame* frame);
    void SetUpAtomic(QpAtomic* atomic) { SetUpAtomic(atomic, GetDefaultEnvFrame()); }
    void SetUpClump(QpClump* clump) { SetUpClump(clump, GetDefaultEnvFrame()); }
    void SetUpWorld(QpWorld* world) { SetUpWorld(world, GetDefaultEnvFrame()); }

protected:
    // Called for each listed environment-mapped material as it is set up.
    void SetUpMaterial(QpMaterial* material, QvFrame* frame);
};

class EnvironmentMap : public BaseEnvironmentMap, public Base {
public:
    static const ClassID s_classId;  // "EnvironmentMap"
    enum : uint32_t {
        CMD_RenderMessage = 0,
        CMD_Mode = 1,
        CMD_OrientationX = 2,  // to 4
        CMD_SpinX = 5,         // to 7
        CMD_Scale = 8,
    };
    enum : int32_t { MODE_FIXED = 0, MODE_FOLLOW_CAMERA = 1, MODE_SPIN = 2, MODE_ORIENTED = 3 };
    // Render messages between two orthonormalisations of a spinning frame, less one.
    enum : uint8_t { SPINS_BEFORE_ORTHONORMALISE = 128 };

    explicit EnvironmentMap(const AttributePacket* pPacket);
    ~EnvironmentMap() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    // Prepares the frame and the spin matrix for the current mode.
    void ApplyMode();

    int32_t mode = MODE_FOLLOW_CAMERA;
    float orientation[3] = {};  // degrees about x, y, z (mode 3)
    float spin[3] = {};         // degrees about x, y, z per render message (mode 2)
    float scale = 0.0f;

    QvFrame* GetEnvFrame() const { return m_pEnvFrame; }
    const QvMatrix* GetRotationMatrix() const { return m_pRotationMatrix; }
    uint8_t GetRenderCounter() const { return m_renderCounter; }

protected:
    // The "EnvironmentMap" commands, the mode and the materials.
    void ApplyEnvironmentCommands(const AttributePacket* pPacket);

private:
    QvFrame* m_pEnvFrame = nullptr;
    QvMatrix* m_pRotationMatrix = nullptr;
    uint8_t m_renderCounter = 0;
    CEventId m_renderMsg;
};

class ReflectEnvironment : public EnvironmentMap {
public:
    static const ClassID s_classId;  // "ReflectEnvironment"
    enum : uint32_t {
        CMD_GrabMessage = 0,
        CMD_PreviewMessage = 1,
        CMD_GrabLeft = 2,
        CMD_GrabTop = 3,
        CMD_GrabRight = 4,
        CMD_GrabBottom = 5,
    };
    enum : int32_t { RASTER_SIDE = 256 };

    explicit ReflectEnvironment(const AttributePacket* pPacket);
    ~ReflectEnvironment() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    void OnDestroy(QpMaterial* pMaterial) override;

    // The reflection raster in the camera's top-right corner.
    void DrawPreview(QvCamera* pCamera);

    // Fractions of the screen; the whole screen unless a packet says otherwise.
    ScreenPoint topLeft = {0.0f, 0.0f};
    ScreenPoint bottomRight = {1.0f, 1.0f};
    QvRaster* GetRaster() const { return m_reflection.raster; }
    QvTexture* GetTexture() const { return m_reflection.texture; }

private:
    struct Previous {
        QpMaterial* material;
        QvTexture* texture;  // referenced while held; may be null
    };

    ScreenGrabDevice m_device;
    CEventId m_grabMsg;
    CEventId m_previewMsg;
    ScreenRaster m_reflection;
    std::vector<Previous> m_previous;
};

// An environment map with its own model, the clone of the packet's first
// resource (atomic or clump) added to the level; at most one is set.
template <class Behaviour>
class EnvMapModel : public Behaviour {
public:
    explicit EnvMapModel(const AttributePacket* pPacket);
    ~EnvMapModel() override;
    // The behaviour's attributes, then the system commands on the model.
    void HandleAttributes(const AttributePacket* pPacket) override;
    QpAtomic* GetAtomic() const { return m_atomic.Get(); }
    QpClump* GetClump() const { return m_clump.Get(); }

private:
    CQvObjectPtr<QpAtomic> m_atomic;
    CQvObjectPtr<QpClump> m_clump;
};

class EnvMapEntity : public EnvMapModel<EnvironmentMap> {
public:
    static const ClassID s_classId;  // "EnvMapEntity"
    using EnvMapModel::EnvMapModel;
};

class ReflectEnvMapEntity : public EnvMapModel<ReflectEnvironment> {
public:
    static const ClassID s_classId;  // "ReflectEnvMapEntity"
    using EnvMapModel::EnvMapModel;
};
