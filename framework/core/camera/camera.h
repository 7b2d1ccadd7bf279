#pragma once

// Camera descriptions and cameras. Every camera kind is a pair: a CameraInfo
// entity that holds the tunable settings of one set-up and is what gameplay
// pushes onto a viewport's camera stack, and a Camera that the description
// creates each time the blender starts blending to it. The camera computes a
// position, an orientation (pitch, yaw, roll in radians) and a full
// horizontal field of view every running tick. A kind whose camera is
// costly to make (one that owns physics) may let the blender keep a camera
// it is done with and make it anew, as a new one, for the next description
// of the kind (Camera::Keep, CameraInfo::RemakeCamera). Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvvector.h"

class Camera;

class CameraInfo : public Base {
public:
    static const ClassID s_classId;  // "CameraInfo"
    enum : uint32_t { kCommandNonInterruptable = 0 };

    // For descriptions made by game code: the default identity.
    CameraInfo();
    explicit CameraInfo(const AttributePacket* pPacket);
    ~CameraInfo() override = default;

    // Applies the system commands, then command 0, and makes the next running
    // tick refresh the settings of every live camera.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // A modifier is not stacked but applied on top of the blended view.
    virtual bool IsModifier() const { return false; }
    // The new camera, owned by the caller. The plain description makes none.
    virtual Camera* CreateCamera();
    // A camera the blender kept (Camera::Keep) made this description's, as
    // CreateCamera would make a new one, and handed back to the caller; null,
    // the camera left as it is, when it is not of this kind. The base makes
    // none again.
    virtual Camera* RemakeCamera(Camera* pKept);
    virtual const char* GetName() const { return "<undefined>"; }

    bool IsNonInterruptable() const { return m_nonInterruptable != 0; }
    // Set by game code that hands a run-time description to the camera
    // system: the blender then deletes it when it pops or removes it.
    bool GetDeleteOnPop() const { return m_deleteOnPop != 0; }
    void SetDeleteOnPop(bool deleteOnPop) { m_deleteOnPop = deleteOnPop ? 1 : 0; }

    // Enters the class in the class factory.
    static void RegisterClass();

private:
    uint32_t m_deleteOnPop = 0;
    uint32_t m_nonInterruptable = 0;
};

class Camera : public SafePtrTarget {
public:
    explicit Camera(CameraInfo* pCameraInfo);
    ~Camera() override = default;

    // Once after the blender creates the camera for a stacked description, and
    // on a restart. Start flag 1: place yourself from your settings at once;
    // 0: begin from the viewport's current view.
    virtual void Start(uint32_t viewportIndex, uint8_t startFlag);
    // Every running tick while the camera contributes; leaves the position,
    // rotation and field of view set for this tick.
    virtual void Update(float frameSeconds);
    // Copies the tunables again from the description.
    virtual void RefreshSettings();
    // As the blender lets the camera go: true when it may keep the camera for
    // a description of the kind to make again (CameraInfo::RemakeCamera),
    // the camera having let go of what ties it to its description; false,
    // the base's answer, to have it deleted.
    virtual bool Keep() { return false; }

    void SetPosition(const QvV3d& position) { m_position = position; }
    void SetRotation(const QvV3d& rotation) { m_rotation = rotation; }
    void SetFieldOfView(float fov) { m_fov = fov; }
    const QvV3d& GetPosition() const { return m_position; }
    const QvV3d& GetRotation() const { return m_rotation; }
    float GetFieldOfView() const { return m_fov; }
    // The description, or null once it has died.
    CameraInfo* GetCameraInfo() const { return m_cameraInfo.GetPtr(); }

    // The angles of the frame looking from `from` to `to` with world Y as the
    // up hint; the roll is always 0. Each output may be null.
    static void GetLookAngles(const QvV3d& from, const QvV3d& to, float* yaw, float* pitch, float* roll);

protected:
    QvV3d m_position{0.0f, 0.0f, 0.0f};
    QvV3d m_rotation{0.0f, 0.0f, 0.0f};
    float m_fov = 0.0f;
    SafePtr<CameraInfo> m_cameraInfo;
};
