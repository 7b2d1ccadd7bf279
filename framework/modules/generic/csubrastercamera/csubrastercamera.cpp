// The sub-raster camera and the directors-camera relay.
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/mainloop/mainloop.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

// Two relays for camera messages, whose Data field carries a QvCamera pointer. CSubRasterCamera
// takes its message names, link priority and rectangle from attribute packets. MakeCamera turns
// the rectangle into a camera, and HandleEvents places that camera like the incoming one and sends
// it on. CDirectorsCamera keeps no camera and passes on the pointer it receives. Both look for
// commands under their own ClassName, and both unlink an input message before they unregister it.
const char* const kCameraMsgFormat = "QvCamera*";
const ClassID CSubRasterCamera::ClassName = "CSubRasterCamera";
const ClassID CDirectorsCamera::ClassName = "CDirectorsCamera";

namespace {

enum : uint32_t {
    CMD_RenderIn = 0,
    CMD_Priority = 1,
    CMD_RenderOut = 2,
    CMD_Left = 3,
    CMD_Right = 4,
    CMD_Top = 5,
    CMD_Bottom = 6,
};
constexpr uint16_t kDirectorsCameraPriority = 0x8000;
const char* const kDirectorsCameraMsg = "iMsgDoRenderDirectorsCamera";

// The pointer test settles the usual case, and the text test also accepts an equal name stored at
// another address. A null request is kept away from strcmp and matches nothing.
bool Answers(ClassID own, ClassID asked) {
    return asked == own || (asked != nullptr && std::strcmp(asked, own) == 0);
}

}  // namespace

CSubRasterCamera::CSubRasterCamera(const AttributePacket* pPacket) : Base(pPacket) {}

// The input is unlinked before its registration goes, since the link is made on the registered
// event. m_Render_Out is only registered and sent here, so it has no link to undo.
CSubRasterCamera::~CSubRasterCamera() {
    if (IsLinkedToMsg(m_Render_In)) UnLinkMsg(m_Render_In);
    if (m_Render_In.IsRegistered()) UnRegisterMsg(m_Render_In);
    if (m_Render_Out.IsRegistered()) UnRegisterMsg(m_Render_Out);
    if (m_camera != nullptr) QVS::CameraHelper::Destroy(m_camera);
}

// The priority is handed over when the link is made, so a change needs a fresh link; unlinking
// first avoids a second one. While render-in has no registration the priority just waits in
// m_priority, so commands 0 and 1 work in either order. The mask keeps the low 16 bits: 0x12345
// links at 0x2345.
void CSubRasterCamera::LinkRenderIn() {
    if (IsLinkedToMsg(m_Render_In)) UnLinkMsg(m_Render_In);
    if (m_Render_In.IsRegistered()) LinkMsg(m_Render_In, kCameraMsgFormat, static_cast<uint16_t>(m_priority & 0xFFFF));
}

void CSubRasterCamera::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    if (m_camera != nullptr) QVS::CameraHelper::HandleSystemCommands(m_camera, pPacket);
    // Edge commands only store their values and set this flag. A packet with all four edges thus
    // builds the camera once, from the final rectangle.
    bool edges = false;
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
        case CMD_RenderIn:
            // The old name is unlinked and unregistered before the new one is registered, and
            // LinkRenderIn then links the new event at the stored priority.
            if (IsLinkedToMsg(m_Render_In)) UnLinkMsg(m_Render_In);
            if (m_Render_In.IsRegistered()) UnRegisterMsg(m_Render_In);
            RegisterMsg(m_Render_In, it->GetAs_QvChar_ptr(), kCameraMsgFormat);
            LinkRenderIn();
            break;
        case CMD_Priority:
            m_priority = it->GetAs_QvUInt32();
            LinkRenderIn();
            break;
        case CMD_RenderOut: ReRegisterMsg(m_Render_Out, it->GetAs_QvChar_ptr(), kCameraMsgFormat); break;
        case CMD_Left: m_left = it->GetAs_QvFloat(), edges = true; break;
        case CMD_Right: m_right = it->GetAs_QvFloat(), edges = true; break;
        case CMD_Top: m_top = it->GetAs_QvFloat(), edges = true; break;
        case CMD_Bottom: m_bottom = it->GetAs_QvFloat(), edges = true; break;
        default: break;
        }
    }
    if (edges) MakeCamera();
}

// The old camera goes first and the pointer is cleared, so any early exit leaves null, which
// HandleEvents takes as a reason to ignore render-in. The rectangle is worked out from the main
// raster's size at this moment. With a 640 by 480 raster and the default edges, x is 160, y is
// 120, the width is 320 and the height 240.
void CSubRasterCamera::MakeCamera() {
    if (m_camera != nullptr) QVS::CameraHelper::Destroy(m_camera);
    m_camera = nullptr;
    QvCamera* main = MainLoop::Render::GetCamera();
    const QvRaster* raster = main != nullptr ? QvCameraGetRaster(main) : nullptr;
    if (raster == nullptr) return;
    const float W = static_cast<float>(QvRasterGetWidth(raster));
    const float H = static_cast<float>(QvRasterGetHeight(raster));
    // Taking the smaller edge as the origin lets left and right, or top and bottom, come in either
    // order: 0.75 and 0.25 give the same rectangle as 0.25 and 0.75.
    const float x0 = W * std::min(m_left, m_right), y0 = H * std::min(m_top, m_bottom);
    const int32_t x = static_cast<int32_t>(x0), y = static_cast<int32_t>(y0);
    // The size is measured from the unrounded origin and then cut to whole pixels. On a raster 101
    // wide, 75.75 - 25.25 is 50.5, which gives width 50 at x 25.
    const int32_t width = static_cast<int32_t>(W * std::max(m_left, m_right) - x0);
    const int32_t height = static_cast<int32_t>(H * std::max(m_top, m_bottom) - y0);
    // A side shorter than one pixel is cut to 0, so a very thin rectangle also ends without a
    // camera.
    if (width != 0 && height != 0) m_camera = QVS::CameraHelper::CreateSubRasterCamera(x, y, width, height);
}

// The incoming camera is only read; what goes out is m_camera. If the message carries null, the
// copying is skipped and m_camera is still sent, at the place and view window it had before.
void CSubRasterCamera::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() != GetMsgId(m_Render_In) || m_camera == nullptr) return;
    ZU_ASSERT_MSG(m_Render_In.pEventId != m_Render_Out.pEventId, "Error Input event cannot equal output event");
    if (m_Render_In.pEventId == m_Render_Out.pEventId) return;  // it would send itself again
    if (auto* pInputCamera = reinterpret_cast<QvCamera*>(msg.Data)) {
        QvFrame* pInputCameraFrame = QvCameraGetFrame(pInputCamera);
        ZU_ASSERT(pInputCameraFrame);
        QvFrame* pCameraFrame = QvCameraGetFrame(m_camera);
        ZU_ASSERT(pCameraFrame);
        if (pInputCameraFrame != nullptr && pCameraFrame != nullptr) {
            const QvMatrix* pDirectorsCameraMatrix = QvFrameGetMatrix(pInputCameraFrame);
            // Replacing the matrix, rather than combining with it, keeps repeated messages from
            // adding up their movements.
            QvFrameTransform(pCameraFrame, pDirectorsCameraMatrix, qvCOMBINE_REPLACE);
        }
        QVS::CameraHelper::SetViewWindow(QvCameraGetViewWindow(pInputCamera)->x, m_camera);
    }
    SendMsgIfLinked(CMsg(m_Render_Out, m_camera));
}

// The pointer is stored as this class's own address in a void*, so a caller must cast it back to
// the class it asked for. ppInterface is written without a test and must not be null. Other names
// go up to Base.
bool CSubRasterCamera::QueryInterface(ClassID classId, void** ppInterface) {
    if (Answers(ClassName, classId)) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

// The input is linked here, so the object listens before any packet has arrived; the output gets
// its name later, from command 0.
CDirectorsCamera::CDirectorsCamera(const AttributePacket* pPacket) : Base(pPacket) {
    RegisterAndLinkMsgAtPriority(m_directorsCamera, kDirectorsCameraMsg, kCameraMsgFormat, kDirectorsCameraPriority);
}

CDirectorsCamera::~CDirectorsCamera() {
    if (IsLinkedToMsg(m_directorsCamera)) UnLinkMsg(m_directorsCamera);
    if (m_directorsCamera.IsRegistered()) UnRegisterMsg(m_directorsCamera);
    if (m_output.IsRegistered()) UnRegisterMsg(m_output);
}

void CDirectorsCamera::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it)
        if (it->GetCommandId() == 0) ReRegisterMsg(m_output, it->GetAs_QvChar_ptr(), kCameraMsgFormat);
}

// Data goes out just as it came in, so the receiver works on the sender's own camera, and a null
// pointer is relayed too.
void CDirectorsCamera::HandleEvents(const CMsg& msg) {
    if (msg.GetMsgId() == GetMsgId(m_directorsCamera)) SendMsgIfLinked(CMsg(m_output, msg.Data));
}

bool CDirectorsCamera::QueryInterface(ClassID classId, void** ppInterface) {
    if (Answers(ClassName, classId)) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}
