// The vehicle base's debug draws: its position marker, the axes of its bones
// and locators, and its animation text.
#include <cstdio>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicles/rendercameraupdate.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "vandre/src/qvcamera.h"

namespace {

// Each draw creates a RenderCameraUpdate on the stack and gives up when it is not open. Bones and
// locators share one walk over the vehicle's frames, told apart by the bone flag. The position
// marker and the animation text both use a point raised from the vehicle's position along its up
// axis. The text is gathered in a fixed stack buffer and drawn in one call.
enum : size_t { kAnimInfoTextSize = 4096, kAnimInfoLineSize = 512 };

// Shown for a main view whose current state has no name.
const char* const kNoStateName = "?";


// Appends the line while it fits whole; the text stays terminated.
void AppendLine(char (&text)[kAnimInfoTextSize], size_t& used, const char* line) {
    // snprintf answers the length the whole line needs, not what it wrote, so the test below
    // detects a cut line. With 4090 bytes used, a 10-character line would end at 4100 of 4096, and
    // its partial copy is cut off again at the old end. A shorter line may still fit afterwards.
    const int written = std::snprintf(text + used, sizeof(text) - used, "%s", line);
    if (written > 0 && used + static_cast<size_t>(written) < sizeof(text)) used += static_cast<size_t>(written);
    else text[used] = '\0';
}

QvV3d AlongUp(const QvV3d& position, const QvV3d& up, float length) {
    QvV3d out;
    const QvV3d step = QvV3dScaled(up, length);
    QvV3dAdd(&out, &position, &step);
    return out;
}

}  // namespace

void BaseVehicle::DebugDrawPosition() {
    RenderCameraUpdate update;
    if (!update.IsOpen()) return;
    const QvV3d from = GetPosition();
    const QvV3d to = AlongUp(from, GetUp(), kPositionLineLength);
    DebugDrawLine(&from, &to, 0, 0, 255);
}

void BaseVehicle::DrawFrameAxes(bool bones) {
    RenderCameraUpdate update;
    if (!update.IsOpen()) return;
    uint32_t id = 0;
    FrameQuery ref = 0;
    for (bool more = LookupFrameName(id, ref); more; more = LookupNextFrameName(id, ref)) {
        // A frame without the bone flag counts as a locator, so the two draws together cover every
        // frame of the walk once.
        if (((ref & FRAMEQUERY_BONE) != 0) != bones) continue;
        QvMatrix matrix;
        GetFrameMatrixOrthoNormal(matrix, ref);
        DebugDrawMatrixAxes(&matrix, kAxisLength);
    }
}

void BaseVehicle::DebugDrawBones() { DrawFrameAxes(true); }

void BaseVehicle::DebugDrawLocators() { DrawFrameAxes(false); }

void BaseVehicle::DebugDrawAnimInfo() {
    const AnimViewInfo* pAnimViewInfo = GetAnimViewInfo();
    // Both checks come before the camera test, so missing view info is reported even when nothing
    // could be drawn.
    ZU_CHECK(pAnimViewInfo, );
    ZU_CHECK(pAnimViewInfo->character, );
    RenderCameraUpdate update;
    if (!update.IsOpen()) return;
    char text[kAnimInfoTextSize] = {};
    char line[kAnimInfoLineSize];
    size_t used = 0;
    const char* name = ChrCntl_FindStateName(pAnimViewInfo->character, pAnimViewInfo->stateHash);
    std::snprintf(line, sizeof(line), "Frame: %.2f Anim: %s\n", static_cast<double>(pAnimViewInfo->frame),
                  name != nullptr ? name : kNoStateName);
    AppendLine(text, used, line);
    // Secondary views keep their chain number even when one has no state to show.
    int32_t number = 0;
    // The number advances in the loop header, so a skipped view still counts: named, unnamed,
    // named prints S0 and S2.
    for (const AnimViewInfo* pView = pAnimViewInfo->nextViewInfo; pView != nullptr;
         pView = pView->nextViewInfo, ++number) {
        const char* viewName = ChrCntl_FindStateName(pView->character, pView->stateHash);
        if (viewName == nullptr) continue;
        std::snprintf(line, sizeof(line), "S%d Frame: %.2f Anim: %s\n", number, static_cast<double>(pView->frame),
                      viewName);
        AppendLine(text, used, line);
    }
    const QvV3d at = AlongUp(GetPosition(), GetUp(), kAnimInfoHeight);
    DebugDrawText3D(&at, text);
}
