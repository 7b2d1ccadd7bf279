#pragma once

// The in-game-cinematic camera: an animated camera that the level switches
// on and off with command 0 of "IgcCameraInfo" (u32). Switching on pushes
// the description on player 0's viewport; switching off pops it, but only
// when it pops when done. A command that repeats the current state does
// nothing; a move that ended and popped itself leaves the state on.

#include <cstdint>

#include "modules/camera/animcamera.h"

class IgcCameraInfo : public AnimCameraInfo {
public:
    static const ClassID s_classId;  // "IgcCameraInfo"
    enum : uint32_t { CMD_Active = 0 };

    IgcCameraInfo() = default;
    explicit IgcCameraInfo(const AttributePacket* pPacket) : AnimCameraInfo(pPacket) {}
    ~IgcCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "IGC Camera"; }
    bool IsActive() const { return m_active; }

private:
    bool m_active = false;
    bool m_previousActive = false;
};

class IgcCamera : public AnimCamera {
public:
    explicit IgcCamera(IgcCameraInfo* pInfo) : AnimCamera(pInfo) {}
    ~IgcCamera() override = default;
};
