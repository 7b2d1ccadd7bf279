// The debug display's messages and its pass over each camera.
#include "framework/toolkits/debugtools/displaydebugtools.h"

#include <cmath>
#include <initializer_list>

#include "common/assert.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gftime.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvbbox.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/charse/qzcharse.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworldsector.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Two vertices per line, so a full line queue goes out as a single batch.
constexpr uint32_t kVertexCapacity = 2 * MAX_DEBUG_LINES;
constexpr uint32_t kEllipsoidSteps = 16;
// 16 x 16 quads, each two triangles of three vertices.
constexpr uint32_t kEllipsoidVertices = kEllipsoidSteps * kEllipsoidSteps * 6;  // 1536
constexpr double kTwoPi = 6.28318530717958647692;

// The pass's static storage: one vertex buffer for every batch, the
// ellipsoids' indices and the triangles' indices.
struct PassStorage {
    // Each batch overwrites these from index 0, so a batch has to be drawn before the next one is
    // filled.
    QvIm3DVertex vertices[kVertexCapacity];
    // 16-bit indices are enough, as the highest one stored is 1535.
    uint16_t ellipsoidIndices[kEllipsoidVertices];
    uint16_t triangleIndices[3] = {0, 1, 2};
    // One slot per queued label. RenderText3D copies the positions here and transforms the copies
    // in place.
    QvV3d labelPoints[MAX_DEBUG_TEXTS_3D];
};
PassStorage g_pass;

// The ellipsoid is the largest batch of fixed size: a sector box takes 24 vertices, a triangle 3
// and a light link 2. Raising kEllipsoidSteps or lowering MAX_DEBUG_LINES must keep this true.
static_assert(kEllipsoidVertices <= kVertexCapacity);

// Alpha goes into the top byte, then red, green and blue: Pack(128, 255, 0, 16) gives 0x80FF0010.
// Bits of alpha above the low eight are shifted out.
uint32_t Pack(uint32_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
    return alpha << 24 | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}

// Does no range check, so callers keep index below kVertexCapacity. Only the position and the
// colour are written; the vertex's other contents stay as they were.
void SetVertex(uint32_t index, const QvV3d& position, uint32_t colour) {
    QvIm3DVertex& v = g_pass.vertices[index];
    v.objVertex = position;
    v.color = colour;
}

// Draws g_pass.vertices[0, count) as one batch; a failed transform skips it.
void DrawBatch(uint32_t count, int32_t primType, uint16_t* indices, uint32_t numIndices) {
    // An empty batch returns before the transform. QvIm3DEnd is reached only after a transform
    // that succeeded, so the two stay paired.
    if (count == 0 || QvIm3DTransform(g_pass.vertices, count, nullptr, 0) == nullptr) return;
    if (indices != nullptr)
        QvIm3DRenderIndexedPrimitive(primType, indices, numIndices);
    else
        QvIm3DRenderPrimitive(primType);
    QvIm3DEnd();
}

// Expects the box in the same space as the other batches, since DrawBatch passes no matrix. The
// colour's own alpha is used here, not DEBUG_DRAW_ALPHA.
void DrawSectorBox(const QvBBox& box, const QvRGBA& colour) {
    const uint32_t packed = Pack(colour.alpha, colour.red, colour.green, colour.blue);
    const QvV3d& lo = box.inf;
    const QvV3d& hi = box.sup;
    // Corner i takes x, y and z from hi where bit 0, 1 and 2 are set; an edge
    // joins corners one bit apart.
    uint32_t n = 0;
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t bit = 1; bit < 8; bit <<= 1) {
            // Skipping the bits that are already set emits each edge once, from its lower-numbered
            // corner: 12 edges, 24 vertices. Corner 5 (binary 101) lies at hi.x, lo.y, hi.z, has
            // only bit 1 clear, and so adds the single edge to corner 7.
            if ((i & bit) != 0) continue;
            const uint32_t j = i | bit;
            SetVertex(n++, {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}, packed);
            SetVertex(n++, {(j & 1) ? hi.x : lo.x, (j & 2) ? hi.y : lo.y, (j & 4) ? hi.z : lo.z}, packed);
        }
    DrawBatch(n, qvPRIMTYPELINELIST, nullptr, 0);
}

// Sector callback; data points to the box's QvRGBA. If execution goes on past the assert, a null
// colour or a missing box still skips the drawing, and the sector is returned either way.
QpWorldSector* DebugDrawSectorBox(QpWorldSector* sector, void* data) {
    ZU_ASSERT(data);
    const QvBBox* box = QpWorldSectorGetBBox(sector);
    if (data != nullptr && box != nullptr) DrawSectorBox(*box, *static_cast<const QvRGBA*>(data));
    return sector;
}

// Carries the sector's centre through the void pointer of the light callback.
struct LightLink {
    QvV3d centre;
};

// Draws one line from the sector's centre to the light's position, in the light's own colour. Here
// data is dereferenced without a check, so it must point to a LightLink.
QpLight* DebugDrawLightLink(QpLight* light, void* data) {
    const LightLink& link = *static_cast<const LightLink*>(data);
    QvFrame* frame = QpLightGetFrame(light);
    const QvMatrix* ltm = frame != nullptr ? QvFrameGetLTM(frame) : nullptr;
    const QvRGBAReal* real = QpLightGetColor(light);
    // A light without a frame matrix or a colour is passed over, and the light is still returned.
    if (ltm == nullptr || real == nullptr) return light;
    QvRGBA colour{};
    QvRGBAFromQvRGBAReal(&colour, real);
    const uint32_t packed = Pack(colour.alpha, colour.red, colour.green, colour.blue);
    SetVertex(0, link.centre, packed);
    SetVertex(1, ltm->pos, packed);
    // Drawn at once, because the next light reuses vertices 0 and 1.
    DrawBatch(2, qvPRIMTYPELINELIST, nullptr, 0);
    return light;
}

QpWorldSector* DebugDrawSectorLights(QpWorldSector* sector, void*) {
    const QvBBox* box = QpWorldSectorGetBBox(sector);
    if (box == nullptr) return sector;
    // The midpoint of the box on each axis: inf.x = -2 and sup.x = 6 give 2. The link lives on
    // this stack frame, so the callback may use it only during the call below.
    LightLink link{{(box->inf.x + box->sup.x) / 2, (box->inf.y + box->sup.y) / 2, (box->inf.z + box->sup.z) / 2}};
    QpWorldSectorForAllLights(sector, DebugDrawLightLink, &link);
    return sector;
}

// Line i fills vertices 2i and 2i + 1, which fits the buffer as long as numLines stays within
// MAX_DEBUG_LINES.
void DrawLines(const DebugDrawQueues& q) {
    for (uint32_t i = 0; i < q.numLines; ++i) {
        const DebugLine& line = q.lines[i];
        const uint32_t colour = Pack(DEBUG_DRAW_ALPHA, line.red, line.green, line.blue);
        SetVertex(2 * i, line.start, colour);
        SetVertex(2 * i + 1, line.end, colour);
    }
    DrawBatch(2 * q.numLines, qvPRIMTYPELINELIST, nullptr, 0);
}

// Angle b runs from the +z pole and a turns around the z axis: b = 0 gives centre.z + radiusZ for
// any a, while a = 0 with b a quarter turn gives centre.y + radiusY. The sums are done in double
// and narrowed at the end.
QvV3d EllipsoidPoint(const DebugEllipsoid& e, double a, double b) {
    return {static_cast<float>(e.centre.x + e.radiusX * std::sin(a) * std::sin(b)),
            static_cast<float>(e.centre.y + e.radiusY * std::cos(a) * std::sin(b)),
            static_cast<float>(e.centre.z + e.radiusZ * std::cos(b))};
}

void DrawEllipsoid(const DebugEllipsoid& e) {
    const uint32_t colour = Pack(DEBUG_DRAW_ALPHA, e.red, e.green, e.blue);
    // Angles from whole steps, so that the last quad meets the first.
    const auto angle = [](uint32_t step) { return kTwoPi * static_cast<double>(step % kEllipsoidSteps) / kEllipsoidSteps; };
    uint32_t n = 0;
    for (uint32_t i = 0; i < kEllipsoidSteps; ++i)
        for (uint32_t j = 0; j < kEllipsoidSteps; ++j) {
            const QvV3d p1 = EllipsoidPoint(e, angle(i), angle(j));
            const QvV3d p2 = EllipsoidPoint(e, angle(i + 1), angle(j));
            const QvV3d p3 = EllipsoidPoint(e, angle(i), angle(j + 1));
            const QvV3d p4 = EllipsoidPoint(e, angle(i + 1), angle(j + 1));
            // Two triangles that share the diagonal p2-p3 make up the quad. At step 15, angle(16)
            // wraps to angle(0), so the closing edge has exactly the first edge's coordinates.
            for (const QvV3d* p : {&p1, &p2, &p3, &p2, &p4, &p3}) SetVertex(n++, *p, colour);
        }
    // The vertices are already in drawing order and none is shared, so index i simply names vertex
    // i.
    for (uint32_t i = 0; i < kEllipsoidVertices; ++i) g_pass.ellipsoidIndices[i] = static_cast<uint16_t>(i);
    DrawBatch(kEllipsoidVertices, qvPRIMTYPETRILIST, g_pass.ellipsoidIndices, kEllipsoidVertices);
}

void DrawTriangle(const DebugTriangle& t) {
    const uint32_t colour = Pack(DEBUG_DRAW_ALPHA, t.red, t.green, t.blue);
    // Each triangle reuses vertices 0 to 2, so triangles cannot be gathered into one batch the way
    // lines are.
    for (uint32_t i = 0; i < 3; ++i) SetVertex(i, t.corners[i], colour);
    DrawBatch(3, qvPRIMTYPETRILIST, g_pass.triangleIndices, 3);
}

void SetState(QvRenderState state, uintptr_t value) { QvRenderStateSet(state, reinterpret_cast<void*>(value)); }

// Starts from null, so a query that writes nothing reads as 0.
uintptr_t GetState(QvRenderState state) {
    void* value = nullptr;
    QvRenderStateGet(state, &value);
    return reinterpret_cast<uintptr_t>(value);
}

// The position in this table is the slot in m_savedRenderStates, for saving and restoring alike. A
// state added here needs a larger array in the header and new bounds in both loops.
constexpr QvRenderState kSavedStates[8] = {qvRENDERSTATECULLMODE,          qvRENDERSTATESRCBLEND,
                                           qvRENDERSTATEDESTBLEND,         qvRENDERSTATEVERTEXALPHAENABLE,
                                           qvRENDERSTATEZWRITEENABLE,      qvRENDERSTATEZTESTENABLE,
                                           qvRENDERSTATEFOGENABLE,         qvRENDERSTATETEXTURERASTER};

}  // namespace

// The queues are opened and emptied before the first message is linked, so a handler call finds
// them ready.
DisplayDebugTools::DisplayDebugTools() {
    ZU_ASSERT_MSG(pDisplayDebugToolsInstance == 0, "Can only create 1 instance of DisplayDebugTools at a time");
    pDisplayDebugToolsInstance = this;
    DebugDrawOpen();
    DebugDrawResetQueues();
    DebugResetFramesPerSecond();
    LinkMsg(iMsgRunningPreTick, nullptr, 0xFFFF);
    LinkMsg(iMsgRunningPostTick, nullptr, 0);
    // The pass starts out on iMsgDoRender. Keeping the id in a member lets HandleEvents compare
    // against whichever message is current after SetRenderMsg.
    m_renderMsg = iMsgDoRender.pEventId;
    LinkMsg(m_renderMsg, "QvCamera*", static_cast<uint16_t>(m_renderPriority));
    LinkMsg(iMsgSetRunningMode, nullptr, 0x8000);
    LinkMsg(iMsgSetFrozenMode, nullptr, 0x8000);
}

DisplayDebugTools::~DisplayDebugTools() {
    // Cleared only if it still points here; a later instance may have taken the pointer over.
    if (pDisplayDebugToolsInstance == this) pDisplayDebugToolsInstance = nullptr;
    UnLinkMsg(iMsgRunningPreTick);
    UnLinkMsg(iMsgRunningPostTick);
    UnLinkMsg(iMsgSetRunningMode);
    UnLinkMsg(iMsgSetFrozenMode);
    // The link goes before the registration, while the id still names the message.
    UnLinkMsg(m_renderMsg);
    if (m_renderMsg.m_registered_count > 0) UnRegisterMsg(m_renderMsg);
    m_renderMsg = nullptr;
    DebugDrawClose();
}

// The old message is unlinked and released before its id is cleared, since both calls need that
// id. The new one must be registered before it can be linked.
void DisplayDebugTools::SetRenderMsg(const char* name) {
    UnLinkMsg(m_renderMsg);
    if (m_renderMsg.m_registered_count > 0) UnRegisterMsg(m_renderMsg);
    m_renderMsg = nullptr;
    RegisterMsg(m_renderMsg, name, "QvCamera*");
    LinkMsg(m_renderMsg, "QvCamera*", static_cast<uint16_t>(m_renderPriority));
}

// Links the same message again with the current m_renderPriority. Only the low 16 bits count:
// 0x10005 links as 5.
void DisplayDebugTools::RelinkRenderMsg() {
    UnLinkMsg(m_renderMsg);
    LinkMsg(m_renderMsg, "QvCamera*", static_cast<uint16_t>(m_renderPriority));
}

void DisplayDebugTools::HandleEvents(const CMsg& msg) {
    const CRegisteredMsgs* id = msg.GetMsgId();
    // Ids are compared in a chain because they are pointers known only at run time, which a switch
    // cannot take.
    if (id == GetMsgId(iMsgSetFrozenMode)) {
        // Only notes the wish; the render branch copies it to the accept flag, so the change takes
        // effect after a pass.
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_WANTED, 0);
    } else if (id == GetMsgId(iMsgSetRunningMode)) {
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_WANTED, 1);
    } else if (id == GetMsgId(iMsgRunningPreTick)) {
        // Emptied here and not after drawing, so that every camera rendered before the next
        // pre-tick shows the same entries.
        DebugDrawResetQueues();
        m_preTickTime = GFTime::GetTime();
    } else if (id == GetMsgId(iMsgRunningPostTick)) {
        m_postTickTime = GFTime::GetTime();
    } else if (id == GetMsgId(m_renderMsg)) {
        QvCamera* camera = reinterpret_cast<QvCamera*>(msg.Data);
        if (camera != nullptr) Render(camera);
        // Runs after the drawing, and also when the message carried no camera.
        SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, GetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_WANTED));
    }
}

void DisplayDebugTools::Render(QvCamera* camera) {
    // Takes the latest pre-tick and post-tick times and comes before the camera update, so it runs
    // even if that update cannot begin.
    DebugPrintStatistics(QvEngineGetMetrics(), m_preTickTime, m_postTickTime);
    if (QvFrame* frame = QvCameraGetFrame(camera))
        if (QvMatrix* ltm = QvFrameGetLTM(frame)) ltm->flags = qvMATRIXTYPEORTHONORMAL;
    // Returns before any state is saved, so there is nothing to restore. Past this point every
    // path reaches RestoreRenderStates and QvCameraEndUpdate.
    if (QvCameraBeginUpdate(camera) == nullptr) return;
    SaveRenderStates();
    SetDebugRenderStates();

    if (GetSystemFlag(SYSTEM_FLAG_DEBUG_SECTORS) != 0 && QvCameraGetWorld(camera) != nullptr) {
        // Packed with the colour's own alpha: the boxes blend in, barely seen.
        QvRGBA boxColour{255, 255, 255, 0};
        // The callback gets the address of a local, which is valid for this call.
        QvCameraForAllSectorsInFrustum(camera, DebugDrawSectorBox, &boxColour);
        QvCameraForAllSectorsInFrustum(camera, DebugDrawSectorLights, nullptr);
    }
    const DebugDrawQueues& queues = DebugDrawGetQueues();
    DrawLines(queues);
    for (uint32_t i = 0; i < queues.numEllipsoids; ++i) DrawEllipsoid(queues.ellipsoids[i]);
    for (uint32_t i = 0; i < queues.numTriangles; ++i) DrawTriangle(queues.triangles[i]);
    // Stays ahead of both flushes, so that label text still buffered goes out within this camera
    // update.
    RenderText3D(camera);
    DebugScreenFlush();
    QzCharsetBufferFlush();

    RestoreRenderStates();
    QvCameraEndUpdate(camera);
}

void DisplayDebugTools::RenderText3D(QvCamera* camera) {
    const DebugDrawQueues& queues = DebugDrawGetQueues();
    const QvMatrix* view = QvCameraGetViewMatrix(camera);
    QvRaster* raster = QvCameraGetRaster(camera);
    if (queues.numTexts3D == 0 || view == nullptr || raster == nullptr) return;
    // Works on copies: the queued positions stay as they were for the next camera.
    for (uint32_t i = 0; i < queues.numTexts3D; ++i) g_pass.labelPoints[i] = queues.texts3D[i].position;
    QvV3dTransformPoints(g_pass.labelPoints, g_pass.labelPoints, static_cast<int32_t>(queues.numTexts3D), view);
    const float nearPlane = QvCameraGetNearClipPlane(camera), farPlane = QvCameraGetFarClipPlane(camera);
    const float width = static_cast<float>(QvRasterGetWidth(raster));
    const float height = static_cast<float>(QvRasterGetHeight(raster));
    int16_t offsetX = 0, offsetY = 0;
    QvRasterGetOffset(raster, &offsetX, &offsetY);
    for (uint32_t i = 0; i < queues.numTexts3D; ++i) {
        const QvV3d& p = g_pass.labelPoints[i];
        // Written as a negated test so that a NaN depth is skipped too. It also comes before the
        // divisions by p.z.
        if (!(p.z > nearPlane && p.z < farPlane)) continue;
        // Dividing by depth gives a fraction of the raster, which its size turns into pixels: p.x
        // = 2, p.z = 8 and a width of 640 with no offset give 160.
        const float sx = p.x * width / p.z + offsetX;
        const float sy = p.y * height / p.z + offsetY;
        if (!(sx > 0 && sx < width && sy > 0 && sy < height)) continue;
        // A fresh copy for each label, as DebugPrintTextBlock takes y by pointer and a change to
        // it must not reach the next label.
        int32_t y = static_cast<int32_t>(sy);
        DebugPrintTextBlock(queues.texts3D[i].text, static_cast<int32_t>(sx), &y);
    }
}

void DisplayDebugTools::SaveRenderStates() {
    for (uint32_t i = 0; i < 8; ++i) m_savedRenderStates[i] = GetState(kSavedStates[i]);
}

// Touches the same eight states that SaveRenderStates reads. Setting another one here without
// adding it to kSavedStates would leak it into the rendering that follows.
void DisplayDebugTools::SetDebugRenderStates() {
    SetState(qvRENDERSTATESRCBLEND, m_srcBlend);
    SetState(qvRENDERSTATEDESTBLEND, m_destBlend);
    SetState(qvRENDERSTATEVERTEXALPHAENABLE, m_vertexAlphaEnable);
    SetState(qvRENDERSTATEZWRITEENABLE, m_zWriteEnable);
    SetState(qvRENDERSTATEZTESTENABLE, m_zTestEnable);
    SetState(qvRENDERSTATECULLMODE, m_cullMode);
    SetState(qvRENDERSTATEFOGENABLE, 0);
    // No texture stays bound from the scene, so the batches show their plain vertex colours.
    SetState(qvRENDERSTATETEXTURERASTER, 0);
}

void DisplayDebugTools::RestoreRenderStates() {
    // Puts back the values in table order, including the texture raster that was bound before the
    // pass.
    for (uint32_t i = 0; i < 8; ++i) SetState(kSavedStates[i], m_savedRenderStates[i]);
}
