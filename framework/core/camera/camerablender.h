#pragma once

// A viewport's camera blender: its stack of camera descriptions, whose top
// is what the viewport looks through, and the cameras being blended. When
// the top changes a fresh camera is created from it and blended in over a
// given time and curve while the older ones fade out. A modifier (a shake)
// is not stacked but added on top of the blended view. Pushes and pops made
// while the cameras update are queued and carried out after the update.
//
// The blender owns every camera it made. One that has faded out or lost its
// slot is deleted, unless its kind keeps it (Camera::Keep): such a camera
// waits among the kept ones, and the next description of its kind that the
// blender blends to makes it anew instead of creating one, so a camera that
// owns physics (the targeting camera, each time the player aims) costs no
// memory after the first. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    MAX_CAMERAINFO_STACK_SIZE = 8,
    MAX_CAMERA_BLENDS = 12,
    MAX_CAMERA_MODIFIERS = 1,
    // Cameras kept for a description of their kind to make again.
    MAX_KEPT_CAMERAS = 2,
};
// Signed, as the queue's index that is checked against it (-1: empty).
enum : int32_t { MAX_DELAYED_CAMERA_ACTIONS = 4 };

// Blend curves.
enum : uint32_t { CAMERA_BLEND_CUT = 0, CAMERA_BLEND_LINEAR = 1, CAMERA_BLEND_EASE = 2, CAMERA_BLEND_FAST_START = 3 };

// The curve value of a blend type at progress t in [0, 1].
float CameraBlendCurve(uint32_t blendType, float t);
// Mixes two orientations at t: per angle with the yaw along the shorter
// arc, or spherically when the rolls differ.
QvV3d AngleLerp(const QvV3d& from, const QvV3d& to, float t);

class CameraBlender {
public:
    struct ActiveCamera {
        Camera* camera = nullptr;  // owned; null when the slot is free
        float weight = 0.0f;
        float startWeight = 0.0f;
    };

    CameraBlender();
    ~CameraBlender();
    CameraBlender(const CameraBlender&) = delete;
    CameraBlender& operator=(const CameraBlender&) = delete;

    void PushCameraInfo(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType);
    void PopCameraInfo(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                       uint8_t startFlag);
    void AddModifier(uint32_t viewport, CameraInfo* cameraInfo);
    void RemoveModifier(uint32_t viewport, CameraInfo* cameraInfo);

    // Makes a camera of the description's kind and keeps it, when the kind
    // lets it be kept and there is room: a level's load does for the
    // descriptions its players push, so that the first blend to one makes
    // none in a running frame.
    void PrepareCamera(CameraInfo* cameraInfo);

    // Once per running tick.
    void Update();
    void RefreshSettings();
    void RestartCameras(uint32_t viewport);

    const QvV3d& GetPosition() const { return m_position; }
    const QvV3d& GetAt() const { return m_rotation; }
    float GetFieldOfView() const { return m_fov; }

    // The stack and the active cameras, as on-screen debug text.
    void PrintCameraStack() const;

    // Whether the blender still holds the description: on its stack, as its
    // modifier, or named by a push or pop queued during the update. One it
    // holds may not be destroyed or remade; one it does not may be.
    bool HoldsCameraInfo(const CameraInfo* cameraInfo) const;

    // The description is about to end while the blender may still hold it
    // (its owner destroys it, say, with its pop queued during the update):
    // the blender lets go of it at once, during the update too. Its entries
    // leave the stack and the pushes and pops of it still queued are
    // dropped; the cameras it made are neither updated nor shown again, and
    // when it left the stack the top is cut to afresh, as its pop would
    // have blended to it (during the update, where that pop was queued, or
    // after what is queued). A modifier is let go of by its pop, as before.
    void DropCameraInfo(uint32_t viewport, CameraInfo* cameraInfo);

    // For inspection.
    int32_t GetStackTop() const { return m_cameraInfoStackIdx; }
    CameraInfo* GetStackEntry(uint32_t index) const;
    const ActiveCamera& GetActiveCamera(uint32_t slot) const { return m_activeCameraList[slot % MAX_CAMERA_BLENDS]; }
    uint32_t GetActiveCameraIndex() const { return m_activeCameraIdx; }
    Camera* GetModifierCamera() const { return m_modifier.camera; }
    // Null when the entry holds none.
    Camera* GetKeptCamera(uint32_t index) const { return index < MAX_KEPT_CAMERAS ? m_keptCameras[index] : nullptr; }

private:
    // 0: an empty entry, or an action dropped with its description.
    enum : uint32_t {
        kActionPush = 1,
        kActionPop = 2,
        kActionAddModifier = 3,
        kActionRemoveModifier = 4,
        kActionCutToTop = 5,
    };

    struct Modifier {
        SafePtr<CameraInfo> cameraInfo;
        Camera* camera = nullptr;
    };
    struct DelayedAction {
        uint32_t type = 0;
        SafePtr<CameraInfo> cameraInfo;
        float blendTime = 0.0f;
        uint32_t viewport = 0;
        uint32_t blendType = 0;
        uint8_t startFlag = 0;
    };

    // False when the change is done with here: a null description, a
    // modifier (added or removed instead), or queued during the update.
    bool IsStackChangeDue(uint32_t type, uint32_t viewport, CameraInfo* cameraInfo, float blendTime,
                          uint32_t blendType, uint8_t startFlag);
    void Activate(uint32_t viewport, CameraInfo* cameraInfo, float blendTime, uint32_t blendType, uint8_t startFlag);
    void CutToTop(uint32_t viewport);
    uint32_t ChooseSlot() const;
    void UpdateWeights();
    void Compose();
    void QueueAction(uint32_t type, CameraInfo* cameraInfo, float blendTime, uint32_t viewport, uint32_t blendType,
                     uint8_t startFlag);
    void RunDelayedActions();
    // Keeps the slot's camera when its kind lets it and there is room, else
    // deletes it; the slot is left empty.
    void FreeSlot(ActiveCamera& slot);
    // A kept camera the description makes anew, else a new one of it.
    Camera* MakeCamera(CameraInfo* cameraInfo);

    QvV3d m_position{0.0f, 0.0f, 0.0f};
    QvV3d m_rotation{0.0f, 0.0f, 0.0f};
    float m_fov = 0.9599311f;  // 55 degrees
    SafePtr<CameraInfo> m_cameraInfoStack[MAX_CAMERAINFO_STACK_SIZE];
    int32_t m_cameraInfoStackIdx = -1;
    ActiveCamera m_activeCameraList[MAX_CAMERA_BLENDS];
    uint32_t m_activeCameraIdx = 0;
    uint32_t m_blendStartMs = 0;
    float m_lastCurveValue = 0.0f;
    float m_blendTime = 0.0f;
    uint32_t m_blendType = 0;
    Modifier m_modifier;
    DelayedAction m_delayedActions[MAX_DELAYED_CAMERA_ACTIONS];
    int32_t m_delayedCameraIdx = -1;
    uint32_t m_updating = 0;
    Camera* m_keptCameras[MAX_KEPT_CAMERAS] = {};  // owned
};
