#pragma once

// Behaviours that render second views: CSubRasterCamera draws into a
// rectangle of the main camera's rasters, CDirectorsCamera relays the
// directors-camera render message under a name of its own. Camera messages
// carry a QvCamera* (data format "QvCamera*"). Main thread only.

#include <cstdint>

#include "framework/core/entity/base.h"

struct QvCamera;

// The data format of camera messages.
extern const char* const kCameraMsgFormat;  // "QvCamera*"

// Listens to its render-in message, moves its own camera to the incoming
// camera's place and sends its camera on its render-out message. Its edges
// are fractions of the main camera's raster (defaults 0.25 and 0.75); an
// empty rectangle leaves it without a camera, and render-in is then ignored.
class CSubRasterCamera : public Base {
public:
    static const ClassID ClassName;  // "CSubRasterCamera"

    explicit CSubRasterCamera(const AttributePacket* pPacket);
    ~CSubRasterCamera() override;
    // Commands 0 render-in name, 1 priority, 2 render-out name, 3-6 left,
    // right, top, bottom; an edge command makes the camera again.
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    QvCamera* GetCamera() const { return m_camera; }

private:
    void MakeCamera();
    void LinkRenderIn();

    QvCamera* m_camera = nullptr;
    CEventId m_Render_In;
    CEventId m_Render_Out;
    float m_top = 0.25f;
    float m_bottom = 0.75f;
    float m_left = 0.25f;
    float m_right = 0.75f;
    uint32_t m_priority = 0xFFFF;  // the low 16 bits are render-in's link priority
};

// Sends its output message with the camera of each
// "iMsgDoRenderDirectorsCamera" it receives (linked at priority 0x8000).
class CDirectorsCamera : public Base {
public:
    static const ClassID ClassName;  // "CDirectorsCamera"

    explicit CDirectorsCamera(const AttributePacket* pPacket);
    ~CDirectorsCamera() override;
    // Command 0: the output message's name.
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

private:
    CEventId m_directorsCamera;
    CEventId m_output;
};
