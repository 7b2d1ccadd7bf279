#pragma once

// The level object that pops a camera description by message; see
// pushcamera.h. Its command 4 is the start flag handed to the pop: whether
// the camera that becomes current starts afresh.

#include "modules/camera/pushcamera.h"

class PopCamera : public CameraStackEntity {
public:
    static const ClassID s_classId;  // "PopCamera": its command section
    enum : uint32_t { CMD_StartFlag = 4 };

    explicit PopCamera(const AttributePacket* pPacket) : CameraStackEntity(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool GetStartFlag() const { return m_startFlag; }

protected:
    void Apply(uint32_t player, CameraInfo* pInfo) override;

private:
    bool m_startFlag = false;
};
