#pragma once

// The camera manager: the one owner of what the player sees, made by the
// game services. Each of the four possible viewports has a camera blender
// holding its stack of camera descriptions (a player's index is its
// viewport's) and an engine camera drawing into a rectangle of the render
// camera's rasters. Linked to the running and paused ticks and the render
// message at priority 0x1000, after everything that moves: every running
// tick it advances the blenders of the viewports in use and writes each
// blended view into its viewport's engine camera.
//
// Development builds add the free camera (flown with the second pad; pad 0
// once the visualiser has switched the manager into visualiser mode), the
// "Camera" debug menu with its camera stack display, and honour the
// director's camera (system flag 7), under which the editor places the
// render camera itself and no viewport camera is written.
//
// Failures: a player or viewport index of 4 or more asserts and changes
// nothing, answering null or zero; a viewport in use without an engine
// camera is skipped. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/src/qvvector.h"

struct QvCamera;
class CameraBlender;
class CameraInfo;

class CameraManager : public CEventHandler, public Singleton<CameraManager> {
public:
    enum : uint32_t { MAX_VIEWPORTS = 4 };
    static constexpr uint16_t kMessagePriority = 0x1000;
    static constexpr uint16_t kVisualizerPriority = 0x8000;
    // Drawn when a camera asks for a field of view of 0 or below, and
    // reported for the free and the director's camera.
    static constexpr float kDefaultFieldOfView = 1.0471976f;

    CameraManager();
    ~CameraManager() override;

    // Makes the one camera manager (a second fails the singleton check and is
    // not made); none when memory runs out.
    static void Create();
    // Destroys the camera manager when there is one.
    static void Destroy();

    void HandleEvents(const CMsg& msg) override;

    // The number of viewports updated and rendered: 1 from construction on.
    uint32_t GetNumViewports() const { return m_numViewports; }
    // Split-screen set-up: the number of viewports in use, cut to 4.
    void SetNumViewports(uint32_t count);
    // The viewport's engine camera; asserts when it has none (or the index is
    // out of range) and answers null.
    QvCamera* GetViewportCamera(uint32_t viewportID) const;
    // Stores the camera and answers the one it replaces (null for an index
    // out of range, which asserts and stores nothing).
    QvCamera* SetViewportCamera(uint32_t viewportID, QvCamera* camera);
    // The viewport that has the camera; asserts and answers 0 when none has.
    uint32_t GetViewportFromCamera(const QvCamera* camera) const;
    // Creates the viewport's engine camera over the given fractions of the
    // render camera's raster (truncated to whole pixels). Asserts and does
    // nothing for an index out of range or a viewport that has a camera.
    void CreateViewport(uint32_t index, float x, float y, float width, float height);
    // Destroys every viewport's engine camera.
    void DestroyViewportCameras();

    // The player's viewport blender's stack.
    void PushCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType);
    void PopCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                       uint8_t startFlag);
    // The player's current view: the director's camera while it is on, else
    // the free camera while it is on, else the viewport's blended view. Null
    // (or 0) for a player index of 4 or more.
    const QvV3d* GetCameraPosition(uint32_t player) const;
    const QvV3d* GetCameraAt(uint32_t player) const;
    float GetFieldOfView(uint32_t player) const;
    // Starts every live camera of the viewport again from its own settings.
    void RestartViewportCameras(uint32_t viewport);
    // The player's viewport; asserts "playerID < m_maxViewports" (and answers
    // the same number all the same).
    uint32_t PlayerToViewport(uint32_t player) const;
    // The player's viewport's blender; null for an index of 4 or more.
    CameraBlender* GetBlender(uint32_t player) const;
    bool IsFreeCameraActive() const { return m_freeCamera != 0; }
    bool IsVisualizerMode() const { return m_visualizer != 0; }

    // Once per running tick: refreshes every live camera's settings when a
    // description changed, advances each viewport's blender and writes the
    // blended views into the viewport cameras.
    void UpdateCameras();
    // Running and paused ticks: the free camera's toggle and flight.
    void UpdateFreeCamera();

    // Set when a camera description applies new settings: the next running
    // tick refreshes every live camera.
    void SetSettingsChanged() { m_settingsChanged = 1; }
    bool GetSettingsChanged() const { return m_settingsChanged != 0; }

    // The players of the game on this console, kept in step by the local
    // player count; split screen (more than one) has no free camera.
    void SetLocalPlayerCount(uint32_t count) { m_localPlayers = count; }
    uint32_t GetLocalPlayerCount() const { return m_localPlayers; }

private:
    bool IsDirectorsCamera() const;
    void ApplyViewportCamera(uint32_t viewportID, const QvV3d& position, const QvV3d& at, float fieldOfView);
    void BuildDebugMenu();
    void RemoveDebugMenu();

    CameraBlender* m_cameraBlender = nullptr;  // m_maxViewports of them
    QvCamera* m_viewportCameraList[MAX_VIEWPORTS] = {};
    uint32_t m_freeCamera = 0;
    QvV3d m_freeCameraPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_freeCameraAt{0.0f, 0.0f, 0.0f};
    QvV3d m_directorsPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_directorsAt{0.0f, 0.0f, 0.0f};
    uint32_t m_settingsChanged = 0;
    bool m_displayStack = false;
    uint32_t m_maxViewports = MAX_VIEWPORTS;
    uint32_t m_numViewports = 1;
    uint32_t m_visualizer = 0;
    uint32_t m_localPlayers = 1;
    CEventId m_visualizerMsg;
};
