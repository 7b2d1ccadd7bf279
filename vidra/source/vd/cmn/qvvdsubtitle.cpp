/*
 * Subtitle text is tied to a movie's schedule once and then drawn an entry at a time. Init stores
 * a string pointer in the user data of each entry whose id is in range, and Draw later reads that
 * pointer back, so Init has to come first. DrawIndex and DrawNext look an entry up in the stored
 * schedule and pass it to Draw, which sets up the 2D device, transform and render states for that
 * one text and then puts the transform and states back.
 */
#include "vidra/source/vd/cmn/qvvdsubtitle.h"

#include "basaltcore/std/loc.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dtext.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

// The flow's justification of an entry's horizontal one.
int32_t FlowJustification(uint32_t justifyX) {
    switch (justifyX) {
        case AV_JUSTIFY_RIGHT: return 2;
        case AV_JUSTIFY_LEFT: return 0;
        default: return 1;  // centre, and anything else
    }
}

// Render states set around the text and put back after it: the vertex
// alpha and fog off, the source and destination blends of the text, and no
// culling, which would hide glyphs by the winding the cull mode left.
constexpr RenderStateValue kTextStates[5] = {{qvRENDERSTATEVERTEXALPHAENABLE, 0},
                                             {qvRENDERSTATEFOGENABLE, 0},
                                             {qvRENDERSTATESRCBLEND, 5},
                                             {qvRENDERSTATEDESTBLEND, 6},
                                             {qvRENDERSTATECULLMODE, 1}};

}  // namespace

// The brush is the one thing owned here; font, camera, locale data and schedule are borrowed and
// have to outlive their use.
QV_VD_SUBTITLE::~QV_VD_SUBTITLE() {
    if (m_brush != nullptr) Qz2dBrushDestroy(m_brush);
}

uint32_t QV_VD_SUBTITLE::Init(const void* LocalFile, size_t localFileSize, uint8_t wide, Qz2dFont* Font,
                              AV_SUBTITLE_ARRAY* SubtitleArray, QvCamera* camera) {
    VIDRA_ASSERT(LocalFile, "Null LocalFile");
    VIDRA_ASSERT(SubtitleArray, "Null SubtitleArray");
    VIDRA_ASSERT(Font, "Null font");
    m_font = Font;
    m_camera = camera;
    m_wide = wide;
    m_localFile = LocalFile;
    m_localFileSize = localFileSize;
    m_schedule = SubtitleArray;
    // A second Init keeps the existing brush, so rebinding to other text does not leak one.
    if (m_brush == nullptr) m_brush = Qz2dBrushCreate();
    if (SubtitleArray == nullptr) return 0;
    // Without a locale file the count is 0, so no entry passes the id test below, yet the full
    // entry count is still returned.
    const uint32_t strings =
        LocalFile != nullptr ? LOC_getinfo(LocalFile, localFileSize, LOC_INFO_STRINGCOUNT) : 0;
    const uint32_t count = SubtitleArray->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        AV_SUBTITLE* entry = SubtitleArray->GetSubtitle(i);
        entry->SetUserData0(0);
        entry->SetUserData2(0);
        // Ids start at 0: with 12 strings, id 11 is bound and id 12 is skipped.
        if (entry->GetStringId() >= strings) continue;
        const int32_t id = static_cast<int32_t>(entry->GetStringId());
        entry->SetUserData1(wide ? LOC_getwidestring(LocalFile, localFileSize, id)
                                 : static_cast<const void*>(LOC_getstring(LocalFile, localFileSize, id)));
    }
    return count;
}

void QV_VD_SUBTITLE::Draw(const AV_SUBTITLE* CurSubtitle) {
    if (CurSubtitle == nullptr) return;
    VIDRA_ASSERT(m_localFile, "NULL LocalFile");
    if (!VIDRA_CHECK(m_font, "NULL Font")) return;
    // An entry without its string is not drawn: there is nothing to flow.
    if (!VIDRA_CHECK(CurSubtitle->GetUserData1(), "NULL UserData1")) return;
    m_colour = {CurSubtitle->GetRed(), CurSubtitle->GetGreen(), CurSubtitle->GetBlue(), CurSubtitle->GetAlpha()};

    // With no camera or raster the size falls to 0 by 0; the checks further down then keep the
    // text from being drawn.
    QvRaster* raster = m_camera != nullptr ? QvCameraGetRaster(m_camera) : nullptr;
    const float W = raster != nullptr ? static_cast<float>(QvRasterGetWidth(raster)) : 0.0f;
    const float H = raster != nullptr ? static_cast<float>(QvRasterGetHeight(raster)) : 0.0f;
    Qz2dDeviceSetMetric(0.0f, 0.0f, W, H);
    Qz2dDeviceSetCamera(m_camera);

    m_box[0] = static_cast<float>(CurSubtitle->GetX());
    // Turns the entry's upward y into the device's downward one: on a raster 480 high, y 400
    // becomes 80.
    m_box[1] = H - static_cast<float>(CurSubtitle->GetY());
    m_box[2] = static_cast<float>(CurSubtitle->GetWidth());
    m_box[3] = static_cast<float>(CurSubtitle->GetHeight());
    if (m_brush != nullptr) {
        Qz2dBrushSetRGBA(m_brush, &m_colour, &m_colour, &m_colour, &m_colour);
        Qz2dBrushSetWidth(m_brush, kSubtitleBrushWidth);
    }
    const void* text = CurSubtitle->GetUserData1();
    if (m_wide) VIDRA_ASSERT(Qz2dFontIsUnicode(m_font), "Data and Font are not both Unicode");
    const int32_t justification = FlowJustification(CurSubtitle->GetJustifyX());

    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    // The end call belongs only to a begin that succeeded, while the transform push and pop pair
    // up on either path.
    if (m_camera != nullptr && QvCameraBeginUpdate(m_camera) != nullptr) {
        if (QvCameraGetRaster(m_camera) != nullptr) {
            const float height = Qz2dFontGetHeight(m_font);
            // Just beyond the near plane, so the text is not clipped by it yet stays in front of
            // nearly all else: a near plane of 0.5 gives 0.505.
            Qz2dDeviceSetLayerDepth(QvCameraGetNearClipPlane(m_camera) * 1.01f);
            // Lives to the end of this block, so the old states return before the camera update
            // ends.
            RenderStateScope states(kTextStates);
            const Qz2dBBox box = {m_box[0], m_box[1], m_box[2], m_box[3]};
            Qz2dFontFlow(m_font, text, height, &box, justification, m_brush);
        }
        QvCameraEndUpdate(m_camera);
    }
    Qz2dCTMPop();
}

void QV_VD_SUBTITLE::DrawIndex(uint32_t index) {
    if (m_schedule == nullptr || index >= m_schedule->GetCount()) return;
    Draw(m_schedule->GetSubtitle(index));
}

void QV_VD_SUBTITLE::DrawNext(uint32_t index, uint32_t frame) {
    // The last test catches wraparound: index 0xFFFFFFFF plus 1 is 0, which would pass the count
    // test and draw the first entry. With 3 entries, index 1 draws entry 2 and index 2 draws
    // nothing.
    if (m_schedule == nullptr || index + 1 >= m_schedule->GetCount() || index + 1 == 0) return;
    AV_SUBTITLE* next = m_schedule->GetSubtitle(index + 1);
    // This changes the schedule's own entry, so the new frame stays after the draw.
    next->SetFrame(frame);
    Draw(next);
}

void QV_VD_SUBTITLE::SetPosition(float x, float y) {
    m_PositionX = x;
    m_PositionY = y;
}

// Either pointer may be null when just one value is wanted.
void QV_VD_SUBTITLE::GetPosition(float* x, float* y) const {
    if (x != nullptr) *x = m_PositionX;
    if (y != nullptr) *y = m_PositionY;
}

void QV_VD_SUBTITLE::SetScale(float x, float y) {
    m_ScaleX = x;
    m_ScaleY = y;
}

void QV_VD_SUBTITLE::GetScale(float* x, float* y) const {
    if (x != nullptr) *x = m_ScaleX;
    if (y != nullptr) *y = m_ScaleY;
}

}  // namespace Vidra
