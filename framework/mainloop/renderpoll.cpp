// The render poll and the host's camera chunks.
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/timeslicer.h"
#include "framework/mainloop/warningbox.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/snapshot.h"
#include "framework/toolkits/time/frametiming.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"
#if !defined(HALDEN_FINAL)
#include "framework/core/netstream/netstream.h"
#endif

namespace MainLoop {
// Draws the frame by sending the render messages and showing the camera's picture, and lets the
// host steer the camera through chunks. QVS::Render::Poll is the way in: switched off it just
// serves the time slicer, switched on it counts the frame and repeats RenderPass while a snapshot
// asks for more. RenderPass asks for the render camera anew at each stage, since a message handler
// may have changed it. The chunk handlers change that same camera or the flag that picks the
// director's camera, so a later pass shows their effect.
void ResetLogicPoll();
}  // namespace MainLoop

namespace {

struct RenderPoll {
    // On from the beginning, so the polls of the start walk render without a start chunk from the
    // editor.
    bool enabled = true;
};

RenderPoll g_render;

bool Timed() { return GetSystemFlag(SYSTEM_FLAG_POLL_TIMINGS) != 0; }
uint32_t TimeIfTimed() { return Timed() ? GFTime::GetTime() : 0; }

// Sends the render messages of one pass (step 4 of the frame).
void SendRenderMessages() {
    // Kept because the viewport loop replaces the render camera and has to put this one back.
    QvCamera* current = MainLoop::Render::GetCamera();
    // The plain render message is the fallback for when the director's message finds no taker. The
    // return leaves out the viewports and the full-screen message.
    if (GetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA) == 1) {
        if (!CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderDirectorsCamera, current)))
            CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, current));
        return;
    }
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (cameras != nullptr && cameras->GetNumViewports() > 0) {
        // The number of viewports is read again on each turn, so the loop follows a handler that
        // adds or removes one.
        for (uint32_t i = 0; i < cameras->GetNumViewports(); ++i) {
            QvCamera* viewport = cameras->GetViewportCamera(i);
            if (viewport == nullptr) continue;
            // A handler that asks for the render camera must get the same one that the message
            // carries.
            MainLoop::Render::SetCamera(viewport);
            CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, viewport));
        }
        // Without this the full-screen message, the warning box and the show would use the last
        // viewport's camera.
        MainLoop::Render::SetCamera(current);
    } else if (current != nullptr) {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, current));
    }
    // Sent once per pass: with two viewports that both have cameras, iMsgDoRender goes out twice
    // and this message once.
    if (QvCamera* camera = MainLoop::Render::GetCamera())
        CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderFullScreen, camera));
}

void RunTimeSlicer() {
    if (auto* slicer = TOVU::Framework::TimeSlicer::GetSingletonPtr()) slicer->Update();
}

void MarkTimeSlicerFrame() {
    if (auto* slicer = TOVU::Framework::TimeSlicer::GetSingletonPtr()) slicer->MarkFrame();
}

void RenderPass() {
    TOVU::SNAPSHOT::PreRender();
    FrameTimingBeginRenderPoll();
    const uint32_t renderStart = TimeIfTimed();
    CEventHandler::SendMsgIfLinked(CMsg(iMsgPreRender, uintptr_t{0}));
    SendRenderMessages();
    if (Timed())
        DebugStatsPrintf("QVS::Render::Poll iMsgDoRender %d\n",
                          static_cast<int>(GFTime::GetTime() - renderStart));
    // Drawn after the render messages, so that the box lies over the scene.
    if (GetSystemFlag(SYSTEM_FLAG_WARNING_BOX) != 0) DrawWarningBox(MainLoop::Render::GetCamera());

    const uint32_t showStart = TimeIfTimed();
    CEventHandler::SendMsgIfLinked(CMsg(iMsgPreShowRaster, MainLoop::Render::GetCamera()));
    if (Timed())
        DebugStatsPrintf("QVS::Render::Poll iMsgPreShowRaster %d\n",
                          static_cast<int>(GFTime::GetTime() - showStart));

    // The slicer is updated before the picture is shown and marked after it. Without a camera the
    // update still runs, but the show and the mark do not.
    RunTimeSlicer();
    if (MainLoop::Render::GetCamera() != nullptr) {
        FrameTimingBeginPresent();
        QvCameraShowRaster(MainLoop::Render::GetCamera(), nullptr, 1);
        FrameTimingEndPresent();
        TOVU::SNAPSHOT::PostRender(MainLoop::Render::GetCamera());
        MarkTimeSlicerFrame();
    }
}

// 0x703: a new matrix and field of view for the current camera.
void NewCameraMatrix(const _QvChunkHeaderInfo& header, QvStream* stream) {
    QvCamera* camera = MainLoop::Render::GetCamera();
    ZU_ASSERT_MSG(MainLoop::Render::GetCamera(),
                  "NewCameraMatrix MainLoop::Render::GetCamera()==0. Either no cameras in scene or not yet created.");
    QvFrame* frame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
    if (frame == nullptr || header.length < NEW_CAMERA_MATRIX_PAYLOAD) {
        ReportPrintf(STREAM_REPORT_WARNING,
                     "Chunk 0x%x: camera matrix of %u bytes %s; skipped\n", header.type,
                     header.length, frame == nullptr ? "without a current camera" : "is short of 68");
        // A refused payload is still consumed, which leaves the stream at the end of this chunk.
        QvStreamSkip(stream, header.length);
        return;
    }
    // The array belongs to this function once it is returned, hence the delete below.
    uint8_t* payload = StreamHandler::ReadPayload(header, stream);
    if (payload == nullptr) return;
    float words[17];
    // Word i starts at byte 4 * i, so the last one, word 16, fills bytes 64 to 67 of the 68.
    for (uint32_t i = 0; i < 17; ++i) words[i] = LoadReal(payload + 4 * i);
    delete[] payload;

    QvMatrix* matrix = QvMatrixCreate();
    if (matrix == nullptr) return;
    // The first 16 words are four rows of four. The fourth word of each row (3, 7, 11 and 15) is
    // not used.
    matrix->right = {words[0], words[1], words[2]};
    matrix->flags = 0;
    matrix->up = {words[4], words[5], words[6]};
    matrix->at = {words[8], words[9], words[10]};
    matrix->pos = {words[12], words[13], words[14]};
    // Makes the three axes perpendicular and of unit length, so scale or rounding in the host's
    // numbers does not reach the camera.
    QvMatrixOrthoNormalize(matrix, matrix);
    // Replacing rather than combining means that the same chunk sent twice leaves the camera in
    // the same place.
    QvFrameTransform(frame, matrix, qvCOMBINE_REPLACE);
    QvFrameUpdateObjects(frame);
    QvMatrixDestroy(matrix);
    // Word 16 is the full angle in radians and the view window takes the tangent of half of it: an
    // angle of pi / 2 gives tan(pi / 4), which is 1.
    QVS::CameraHelper::SetViewWindow(std::tan(words[16] / 2.0f), camera);
}

// The flag changes before the message goes out, so its handlers already see the new state.
void EnableDirectorsCamera(const _QvChunkHeaderInfo&, QvStream*) {
    SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 1);
    CEventHandler::SendMsgIfLinked(CMsg(iMsg_SetEnableDirectorsCamera, uintptr_t{0}));
}

void DisableDirectorsCamera(const _QvChunkHeaderInfo&, QvStream*) {
    SetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA, 0);
    CEventHandler::SendMsgIfLinked(CMsg(iMsg_SetDisableDirectorsCamera, uintptr_t{0}));
}

// 0x718: the object the host has selected answers with its own transform;
// when none does, the camera's goes back.
void RequestCurrentCameraMatrix(const _QvChunkHeaderInfo&, QvStream*) {
    if (CEventHandler::SendMsgIfLinked(CMsg(iMsgRequestCurrentCameraMatrix, uintptr_t{0}))) return;
#if !defined(HALDEN_FINAL)
    if (QvCamera* camera = MainLoop::Render::GetCamera()) QVS::SendTransform(QvCameraGetFrame(camera), nullptr);
#endif
}

}  // namespace

namespace MainLoop {

namespace Render {

// Poll reads the switch once on entry, so a change made by a render handler counts from the next
// poll.
void SetEnabled(bool enabled) { g_render.enabled = enabled; }
bool IsEnabled() { return g_render.enabled; }

void RegisterChunkHandlers() {
    StreamHandler::RegisterChunkHandler(NEW_CAMERA_MATRIX_CHUNK_ID, NewCameraMatrix);
    StreamHandler::RegisterChunkHandler(ENABLE_DIRECTORS_CAMERA_CHUNK_ID, EnableDirectorsCamera);
    StreamHandler::RegisterChunkHandler(DISABLE_DIRECTORS_CAMERA_CHUNK_ID, DisableDirectorsCamera);
    StreamHandler::RegisterChunkHandler(REQUEST_CAMERA_MATRIX_CHUNK_ID, RequestCurrentCameraMatrix);
}

// A chunk added to RegisterChunkHandlers needs its line here too, or its handler stays registered
// after the stop walk.
void UnregisterChunkHandlers() {
    StreamHandler::UnregisterChunkHandler(NEW_CAMERA_MATRIX_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(ENABLE_DIRECTORS_CAMERA_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(DISABLE_DIRECTORS_CAMERA_CHUNK_ID);
    StreamHandler::UnregisterChunkHandler(REQUEST_CAMERA_MATRIX_CHUNK_ID);
}

}  // namespace Render

// The camera is detached and not destroyed; that remains with its owner.
void ResetPolls() {
    ResetLogicPoll();
    g_render = RenderPoll{};
    Render::ResetFrameCount();
    Render::SetCamera(nullptr);
}

}  // namespace MainLoop

namespace QVS::Render {

void Poll() {
    if (!g_render.enabled) {
        // The slicer's work goes on while rendering is off, but the frame count stands still.
        RunTimeSlicer();
        MarkTimeSlicerFrame();
        return;
    }
    // Counted outside the loop, so a picture that takes four passes still adds one frame.
    MainLoop::Render::CountFrame();
    // A picture being taken renders the frame once more for each of its tiles.
    do {
        RenderPass();
    } while (TOVU::SNAPSHOT::RenderAgain());
}

}  // namespace QVS::Render
