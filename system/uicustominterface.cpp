// The UI's custom controls, which show a game entity from a "UIE" table,
// and its video command.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "system/uiinterfaces.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"

namespace {

// Draws a game entity's model inside a UI control's rectangle, and turns a text command into the
// parameters of a video message. Render resolves the entity through Lookup on a control's first
// draw and keeps the result in the control; later draws only place, turn and render the clump with
// the current camera. UIVideoInterface::Start resets the shared s_videoParams, lets the keyword
// handlers fill it word by word, and sends its address if no word was refused. Close sends the
// address of a static word by the same route.
constexpr float kScaleUnit = 0.1f;
constexpr float kDegree = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr uint16_t kVideoMsgPriority = 0x8000;
constexpr const char* kVideoStartFormat = "VideoPlayParams*";
constexpr const char* kVideoCloseFormat = "QvUInt32*";

QpAtomic* LargestRadius(QpAtomic* atomic, void* data) {
    auto* pMax = static_cast<float*>(data);
    ZU_CHECK(atomic, nullptr);
    // Brings a sphere marked as changed up to date first.
    const QvSphere* sphere = QpAtomicGetBoundingSphere(atomic);
    // `data` is the running maximum, which ModelSize starts at 0.
    if (sphere != nullptr && sphere->radius > *pMax) *pMax = sphere->radius;
    return atomic;
}

// The largest bounding radius of the clump's atomics, times the largest
// diagonal scale of the clump's frame when that is positive.
float ModelSize(QpClump* clump) {
    float maxSize = 0.0f;
    QpClumpForAllAtomics(clump, LargestRadius, &maxSize);
    ZU_ASSERT(maxSize);
    QvFrame* frame = QpClumpGetFrame(clump);
    const QvMatrix* m = frame != nullptr ? QvFrameGetMatrix(frame) : nullptr;
    if (m != nullptr) {
        // Reads the matrix diagonal alone. A largest radius of 2 with a diagonal of 1, 3, 2 gives
        // 6; with no positive entry it stays 2.
        float scale = m->right.x;
        if (m->up.y > scale) scale = m->up.y;
        if (m->at.z > scale) scale = m->at.z;
        if (scale > 0.0f) maxSize *= scale;
    }
    return maxSize;
}

// 0.1 times the number after the text's second space; 0.1 when nothing follows it.
float ModelScale(const char* szParmString) {
    // "crate 0 5" gives 0.5 and "crate 0" gives 0.1. Text after the second space that is not a
    // number reads as 0.
    const char* first = std::strchr(szParmString, ' ');
    const char* second = first != nullptr ? std::strchr(first + 1, ' ') : nullptr;
    if (second == nullptr || second[1] == '\0') return kScaleUnit;
    return kScaleUnit * std::strtof(second + 1, nullptr);
}

}  // namespace

// ---- custom controls ----

void UICustomInterface::Lookup(const char* szParmString, LumoCustomControl* pControl) {
    // Set before the search, so a failed lookup is reported once and not repeated on each draw.
    // pEntity is not written in that case and must therefore start out null.
    pControl->initialised = 1;
    const char* end = std::strchr(szParmString, ' ');
    // The entity's name is the text up to the first space, or all of it when there is none: "crate
    // 0 5" looks up "crate".
    const std::string name(szParmString, end != nullptr ? static_cast<size_t>(end - szParmString)
                                                        : std::strlen(szParmString));
    Guid guid;
    Entity* pEntity = nullptr;
    SimManager* sim = SimManager::GetSingletonPtr();
    if (FindEntity(CommonHash(name.c_str()), &guid) && sim != nullptr)
        pEntity = dynamic_cast<Entity*>(sim->FindAttributeHandler(guid, nullptr));
    if (pEntity == nullptr) {
        ReportDefaultPrintf("ERROR: UI CustomControlRender can't find entity from <%s>.\n", szParmString);
        return;
    }
    pControl->pEntity = pEntity;
    pEntity->DisableComponents();
    QpClump* clump = pEntity->GetClump();
    pControl->modelSize = clump != nullptr ? ModelSize(clump) : 0.0f;
    pControl->modelScale = ModelScale(szParmString);
}

void UICustomInterface::Render(const char* szParmString, LumoCustomControl* pControl) {
    ZU_CHECK(szParmString, );
    ZU_CHECK(pControl, );
    if (pControl->initialised == 0) Lookup(szParmString, pControl);
    Entity* pEntity = pControl->pEntity;
    QpClump* clump = pEntity != nullptr ? pEntity->GetClump() : nullptr;
    QvFrame* clumpFrame = clump != nullptr ? QpClumpGetFrame(clump) : nullptr;
    QvCamera* camera = QvCameraGetCurrentCamera();
    QvFrame* cameraFrame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
    const QvRaster* zRaster = camera != nullptr ? QvCameraGetZRaster(camera) : nullptr;
    // Nothing is drawn unless a camera is current and has a z raster, whose size stands for the
    // screen's below.
    if (clumpFrame == nullptr || cameraFrame == nullptr || zRaster == nullptr) return;
    m_pCameraMatrix = QvFrameGetLTM(cameraFrame);
    m_rasterWidth = QvRasterGetWidth(zRaster);
    m_rasterHeight = QvRasterGetHeight(zRaster);
    m_ViewWindow = QvV2d{pControl->viewWindow[0], pControl->viewWindow[1]};
    ZU_CHECK(m_ViewWindow.x > 0.0f, );
    ZU_CHECK(m_ViewWindow.y > 0.0f, );
    if (m_pCameraMatrix == nullptr || m_rasterWidth <= 0 || m_rasterHeight <= 0) return;

    // The control's centre, in the camera's normalised view.
    const float halfWidth = static_cast<float>(m_rasterWidth) / 2.0f;
    const float halfHeight = static_cast<float>(m_rasterHeight) / 2.0f;
    const float cx = (pControl->cornerA[0] + pControl->cornerB[0]) / 2.0f;
    const float cy = (pControl->cornerA[1] + pControl->cornerB[1]) / 2.0f;
    // Runs from 1 at the left edge to -1 at the right, and ny from 1 at the top to -1 at the
    // bottom. On a raster 640 wide, a centre at 160 gives 0.5.
    const float nx = (halfWidth - cx) / halfWidth;
    const float ny = (halfHeight - cy) / halfHeight;
    // Larger models are set further away. The offsets grow with the depth, which keeps the model
    // on the control's centre: for a size of 3 the depth is 6, and nx 0.5 with a window of 0.6
    // gives an x of 1.8.
    const float depth = 2.0f * pControl->modelSize;
    const QvV3d inView{nx * depth * m_ViewWindow.x, ny * depth * m_ViewWindow.y, depth};
    QvV3d position;
    QvV3dTransformPoint(&position, &inView, m_pCameraMatrix);
    pEntity->SetPosition(position);

    // One degree in radians per draw, so the turning speed follows the draw rate; the rotation
    // call below takes degrees.
    pControl->angle += kDegree;
    QvMatrix orientation;
    QvMatrixSetIdentity(&orientation);
    const QvV3d yAxis{0.0f, 1.0f, 0.0f};
    QvMatrixRotate(&orientation, &yAxis, pControl->angle * kRadiansToDegrees, qvCOMBINE_REPLACE);
    // Combined after the spin, so the model turns about the camera's up axis and looks the same
    // wherever the camera points.
    QvMatrixTransform(&orientation, m_pCameraMatrix, qvCOMBINE_POST);
    pEntity->SetOrientation(orientation);

    const QvV3d scale{pControl->modelScale, pControl->modelScale, pControl->modelScale};
    // Combined in front of the frame's matrix, so the model is scaled about its own origin and its
    // position is not. The scale adds to what the frame holds, so it must come after the position
    // and orientation are set for this draw.
    QvFrameScale(clumpFrame, &scale, qvCOMBINE_PRE);
    QpClumpRender(clump);
}

// ---- video ----

namespace {

// The start message carries this object's address, so it has to outlive Start; the next Start
// overwrites it.
VideoPlayParams s_videoParams;
uint32_t s_closeWord = 1;

enum class Parsed { ACCEPTED, REJECTED };

// A value for one of the two file names, which must fit its array.
Parsed CopyName(std::string_view value, char (&out)[VideoPlayParams::MAX_NAME]) {
    static_assert(VideoPlayParams::MAX_NAME == 128);
    // The value is a slice of the command with no terminator of its own, so it is copied to get
    // one.
    const std::string copy(value);
    const char* parmStr = copy.c_str();
    // At most 127 characters, which with the terminator copied below fill the 128 bytes exactly.
    ZU_CHECK(strlen(parmStr) < 128, Parsed::REJECTED);
    std::memcpy(out, parmStr, copy.size() + 1);
    return Parsed::ACCEPTED;
}

// Up to four integers separated by ","; false with fewer.
bool ParseRect(std::string_view value, uint32_t (&rect)[4]) {
    const std::string text(value);
    const char* p = text.c_str();
    for (uint32_t i = 0; i < 4; ++i) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // No digits were read. "10,20,300" fails later, at the missing comma after 300, while text
        // after the fourth number is ignored.
        if (end == p) return false;
        rect[i] = static_cast<uint32_t>(n);
        p = end;
        if (i < 3) {
            if (*p != ',') return false;
            ++p;
        }
    }
    return true;
}

Parsed Reject(const char* format, std::string_view value) {
    // The length is passed because the view is not terminated, so each format needs exactly one
    // "%.*s".
    ReportDefaultPrintf(format, static_cast<int>(value.size()), value.data());
    return Parsed::REJECTED;
}

Parsed VFile(std::string_view v) { return CopyName(v, s_videoParams.videoFile); }
Parsed AFile(std::string_view v) { return CopyName(v, s_videoParams.audioFile); }
Parsed Loop(std::string_view) {
    s_videoParams.loop = 1;
    return Parsed::ACCEPTED;
}
Parsed Single(std::string_view) {
    s_videoParams.loop = 0;
    return Parsed::ACCEPTED;
}
Parsed Audio(std::string_view v) {
    if (v == "on" || v == "off") {
        s_videoParams.audio = v == "on" ? 1 : 0;
        return Parsed::ACCEPTED;
    }
    return Reject("UIVideoInterface: error - invalid audio setting <%.*s>.\n", v);
}
Parsed Rect(std::string_view v) {
    uint32_t rect[4] = {};
    // Parsed into a local array, so a refused rectangle leaves the stored one and the display mode
    // as they were.
    if (!ParseRect(v, rect)) return Reject("UIVideoInterface: error - invalid rectangle <%.*s>.\n", v);
    std::memcpy(s_videoParams.rect, rect, sizeof rect);
    s_videoParams.displayMode = VideoPlayParams::DISPLAY_RECT;
    return Parsed::ACCEPTED;
}
Parsed Subtitles(std::string_view v) {
    if (v == "utf8") {
        s_videoParams.subtitles = VideoPlayParams::SUBTITLES_UTF8;
    } else if (v == "utf16") {
        s_videoParams.subtitles = VideoPlayParams::SUBTITLES_UTF16;
    } else if (v == "no") {
        s_videoParams.subtitles = VideoPlayParams::SUBTITLES_NONE;
    } else {
        return Reject("UIVideoInterface: error - invalid subtitle setting <%.*s>.\n", v);
    }
    return Parsed::ACCEPTED;
}
Parsed FullScreen(std::string_view) {
    s_videoParams.displayMode = VideoPlayParams::DISPLAY_FULLSCREEN;
    return Parsed::ACCEPTED;
}
Parsed Centre(std::string_view) {
    s_videoParams.displayMode = VideoPlayParams::DISPLAY_CENTRED;
    return Parsed::ACCEPTED;
}

// Matched in this order: the first keyword a word contains wins.
constexpr struct {
    std::string_view keyword;
    Parsed (*handler)(std::string_view value);
} kKeywords[] = {
    {"vfile=", VFile}, {"afile=", AFile},    {"loop", Loop},          {"single", Single},  {"audio=", Audio},
    {"rect=", Rect},   {"subt=", Subtitles}, {"fullscreen", FullScreen}, {"center", Centre},
};

void ResetVideoParams() {
    // Starts from fresh values so that no setting carries over from an earlier command; sound is
    // on and the display full-screen unless a word says otherwise.
    s_videoParams = VideoPlayParams{};
    s_videoParams.audio = 1;
    s_videoParams.displayMode = VideoPlayParams::DISPLAY_FULLSCREEN;
}

// False when a word holds no keyword or a keyword's value is refused.
bool ParseVideoParms(std::string_view text, uint32_t* pAccepted) {
    size_t start = 0;
    // A trailing space makes `start` equal to the size; the word is then empty and the loop ends.
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const std::string_view word =
            text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        if (word.empty()) break;
        bool matched = false;
        for (const auto& k : kKeywords) {
            // The keyword may stand anywhere in the word, and its value is what follows it.
            // "vfile=loop.vid" contains "loop" as well, so the file keywords must stay ahead of it
            // in the table.
            const size_t at = word.find(k.keyword);
            if (at == std::string_view::npos) continue;
            matched = true;
            // Stops at the first refused value; settings from the words before it stay in
            // s_videoParams.
            if (k.handler(word.substr(at + k.keyword.size())) == Parsed::REJECTED) return false;
            ++*pAccepted;
            break;
        }
        if (!matched) {
            Reject("UIVideoInterface: error - invalid keyword <%.*s>.\n", word);
            return false;
        }
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return true;
}

void SendVideoMsg(CEventId& id, const char* name, const char* format, uintptr_t data) {
    VideoManager* video = VideoManager::GetSingletonPtr();
    // Without a video manager the message is dropped silently, and Start still answers true for a
    // valid command.
    if (video == nullptr) return;
    // Registered before CMsg is built, because the id is empty until its owner registers it.
    video->RegisterMsg(id, name, format, kVideoMsgPriority);
    CEventHandler::SendMsg(CMsg(id, data));
}

}  // namespace

bool UIVideoInterface::Start(const char* parmStr) {
    // Done before the checks, so even a call that fails discards the previous parameters.
    ResetVideoParams();
    ZU_CHECK(parmStr, false);
    if (parmStr[0] == '\0') {
        ReportDefaultPrintf("UIVideoInterface: error - no parameters.\n");
        return false;
    }
    uint32_t accepted = 0;
    const bool valid = ParseVideoParms(parmStr, &accepted);
    if (accepted == 0) ReportDefaultPrintf("UIVideoInterface: error - no valid parameters.\n");
    if (valid) SendVideoMsg(iMsgVideoStart, "Video Start", kVideoStartFormat, reinterpret_cast<uintptr_t>(&s_videoParams));
    return valid;
}

void UIVideoInterface::Close() {
    SendVideoMsg(iMsgVideoClose, "VideoClose", kVideoCloseFormat, reinterpret_cast<uintptr_t>(&s_closeWord));
}

// A reference to the shared object itself, so its contents change with the next Start.
const VideoPlayParams& UIVideoInterface::GetParams() { return s_videoParams; }
