// The UI player's render back end: the frame bracket, render units, masks,
// custom controls and the video commands.

#include "lumo_layer/lumoauxrender.h"

#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/debugoutput.h"
#include "framework/toolkits/font/fontmanager.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxtext.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumomanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// The renderer state every entry shares, one set for the program.
struct RendererState {
    float stageWidth = 640.0f;
    float stageHeight = 480.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    QvV2d savedViewWindow{1.0f, 1.0f};
    LumoColourTransform colour;
    int32_t depthCounter = 0;
    int32_t maskLevel = 0;
    bool saturationReported = false;
};
RendererState g_state;

// Each unit steps this much of the screen z range nearer.
constexpr float kDepthStep = 0.001f;
// The nearest the screen z goes, as a fraction of the range (the 499th step).
constexpr float kNearestFraction = 0.001f;
constexpr float kRecipZ = 10.0f;
constexpr float kFullScreenRecipZ = 1.0f / 6.0f;
constexpr float kControlZ = 0.001f;
constexpr int32_t kMaxStrip = Lumo::MAX_STRIP_SIZE;
constexpr uintptr_t kBlendZero = 1, kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

// The frame's states in the order they are read, set and put back, and the
// values the frame draws with.
constexpr QvRenderState kFrameStates[LumoRender::NUM_SAVED_STATES] = {
    qvRENDERSTATEZWRITEENABLE,       qvRENDERSTATEZTESTENABLE,    qvRENDERSTATECULLMODE,
    qvRENDERSTATEFOGENABLE,          qvRENDERSTATETEXTUREADDRESS, qvRENDERSTATETEXTUREPERSPECTIVE,
    qvRENDERSTATESHADEMODE,          qvRENDERSTATETEXTUREFILTER,  qvRENDERSTATEVERTEXALPHAENABLE,
    qvRENDERSTATESRCBLEND,           qvRENDERSTATEDESTBLEND,      qvRENDERSTATEALPHATESTFUNCTION};
constexpr uintptr_t kFrameValues[LumoRender::NUM_SAVED_STATES] = {1, 1, 1, 0, 3, 1, 1, 2, 1, 5, 6, 8};

bool SetState(QvRenderState state, uintptr_t value) { return QvRenderStateSet(state, reinterpret_cast<void*>(value)); }

void SetMaskStates(bool drawing) {
    SetState(qvRENDERSTATEZWRITEENABLE, 1);
    SetState(qvRENDERSTATEZTESTENABLE, drawing ? 1 : 0);
    SetState(qvRENDERSTATESRCBLEND, drawing ? kBlendSrcAlpha : kBlendZero);
    SetState(qvRENDERSTATEDESTBLEND, drawing ? kBlendInvSrcAlpha : kBlendOne);
}

uint32_t PackColour(const QvRGBA& c) {
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}

// A strip's coordinate: sixteenths after a negative count, thirty-seconds after a positive one.
float Coordinate(const uint8_t* at, int32_t count) {
    return static_cast<float>(static_cast<int16_t>(LoadLE16(at))) / (count < 0 ? 16.0f : 32.0f);
}

void Transform(const QvMatrix& m, float x, float y, float* outX, float* outY) {
    *outX = m.right.x * x + m.up.x * y + m.pos.x;
    *outY = m.right.y * x + m.up.y * y + m.pos.y;
}

Lumo::RenderUnit* Unit(uintptr_t unit) { return reinterpret_cast<Lumo::RenderUnit*>(unit); }

template <typename Interface>
Interface* Handler(LumoModule::Slot slot) {
    LumoModule* module = LumoModule::GetSingletonPtr();
    return module != nullptr ? static_cast<Interface*>(module->GetHandler(slot)) : nullptr;
}

void SetBackgroundColour(uint32_t) {}
int32_t GetBytes(const char*, int32_t) { return 0; }
float StageWidth() { return g_state.stageWidth; }
float StageHeight() { return g_state.stageHeight; }

}  // namespace

LumoRender::LumoRender(bool flowText) : m_FlowText(flowText) {
    // A new renderer starts from the shared state's defaults; the module
    // sets the stage size afterwards.
    g_state = RendererState{};
    std::memset(&m_VertexMatrix, 0, sizeof(m_VertexMatrix));
    std::memset(&m_TextureMatrix, 0, sizeof(m_TextureMatrix));
    gLumoFuncs.pfnSetColourTransform = SetColourTransform;
    gLumoFuncs.pfnSetVertexMatrix = SetVertexMatrix;
    gLumoFuncs.pfnSetBackgroundColour = SetBackgroundColour;
    gLumoFuncs.pfnLoadRenderingUnit = LoadRenderingUnit;
    gLumoFuncs.pfnFreeRenderingUnit = FreeRenderingUnit;
    gLumoFuncs.pfnDrawRenderingUnit = DrawRenderingUnit;
    gLumoFuncs.pfnGetBytesTotal = GetBytes;
    gLumoFuncs.pfnGetBytesLoaded = GetBytes;
    gLumoFuncs.pfnCustomControlRender = CustomControlRender;
    gLumoFuncs.pfnCustomControlQuery = CustomControlQuery;
    gLumoFuncs.pfnGetStageHeight = StageHeight;
    gLumoFuncs.pfnGetStageWidth = StageWidth;
    if (LumoCommand* commands = LumoCommand::GetSingletonPtr()) {
        commands->AddCommand("VideoPlay", LumoCommand::ANY_PARAMS, LUMOCommand_VideoPlay);
        commands->AddCommand("VideoEnd", 0, LUMOCommand_VideoEnd);
    }
}

LumoRender::~LumoRender() = default;

void LumoRender::SetStageSize(float width, float height) {
    g_state.stageWidth = width;
    g_state.stageHeight = height;
}

float LumoRender::GetStageWidth() { return g_state.stageWidth; }
float LumoRender::GetStageHeight() { return g_state.stageHeight; }
const LumoColourTransform& LumoRender::GetColourTransform() { return g_state.colour; }
int32_t LumoRender::GetDepthCounter() { return g_state.depthCounter; }
int32_t LumoRender::GetMaskLevel() { return g_state.maskLevel; }

void LumoRender::Init(QvCamera* pCamera) {
    ZU_CHECK(pCamera, );
    const QvRaster* z = QvCameraGetZRaster(pCamera);
    ZU_CHECK(z, );
    m_RenderWidth = QvRasterGetWidth(z);
    m_RenderHeight = QvRasterGetHeight(z);
    if (m_RenderHeight > 0) m_Aspect = static_cast<float>(m_RenderWidth) / static_cast<float>(m_RenderHeight);
    if (g_state.stageWidth > 0.0f) g_state.scaleX = static_cast<float>(m_RenderWidth) / g_state.stageWidth;
    if (g_state.stageHeight > 0.0f) g_state.scaleY = static_cast<float>(m_RenderHeight) / g_state.stageHeight;
    const float w = static_cast<float>(m_RenderWidth), h = static_cast<float>(m_RenderHeight);
    const float corners[6][2] = {{0, 0}, {0, h}, {w, h}, {w, h}, {w, 0}, {0, 0}};
    for (int32_t i = 0; i < 6; ++i)
        m_FullScreen[i] = {corners[i][0], corners[i][1], 0.0f, kFullScreenRecipZ, 0x01000000u, 0.0f, 0.0f};
}

float LumoRender::ScreenZ() {
    float fraction = 0.5f - static_cast<float>(g_state.depthCounter) * kDepthStep;
    if (fraction < kNearestFraction) {
        if (!g_state.saturationReported) {
            g_state.saturationReported = true;
            DebugPrintf("LumoRender: more than %d unit draws in a frame; the rest share the nearest depth\n",
                        static_cast<int32_t>((0.5f - kNearestFraction) / kDepthStep));
        }
        fraction = kNearestFraction;
    }
    return (QvIm2DGetFarScreenZ() - QvIm2DGetNearScreenZ()) * fraction;
}

void LumoRender::SetScreenDepth(int32_t delta) {
    g_state.depthCounter += delta;
    QvCamera* pCamera = QvCameraGetCurrentCamera();
    ZU_CHECK(pCamera, );
    const float screenZ = ScreenZ();
    ZU_CHECK(screenZ != pCamera->zShift, );
    Qz2dDeviceSetLayerDepth(pCamera->zScale / (screenZ - pCamera->zShift));
}

void LumoRender::ClearDepth(QvCamera* pCamera) {
    ZU_CHECK(pCamera, );
    QvRGBA none{0, 0, 0, 0};
    QvCameraClear(pCamera, &none, qvCAMERACLEARZ);
}

void LumoRender::Render(QvCamera* pCamera) {
    ZU_CHECK(pCamera, );
    float metric[4] = {};
    g_state.savedViewWindow = *QvCameraGetViewWindow(pCamera);
    Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);

    if (const QvRaster* z = QvCameraGetZRaster(pCamera)) {
        m_RenderWidth = QvRasterGetWidth(z);
        m_RenderHeight = QvRasterGetHeight(z);
        if (m_RenderHeight > 0) m_Aspect = static_cast<float>(m_RenderWidth) / static_cast<float>(m_RenderHeight);
    }

    const QvV2d unitWindow{1.0f, 1.0f};
    QvCameraSetViewWindow(pCamera, &unitWindow);
    // Binding the camera gives the toolkit a metric of its own, so ours
    // follows it. Text counts y in render pixels and x in units of the
    // aspect (it divides x by the aspect and widens its measures by it), so
    // the metric spans the width in width / aspect units.
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, static_cast<float>(m_RenderWidth) / m_Aspect, static_cast<float>(m_RenderHeight));
    ClearDepth(pCamera);
    if (QvCameraBeginUpdate(pCamera) == nullptr) {
        QvCameraSetViewWindow(pCamera, &g_state.savedViewWindow);
        Qz2dDeviceSetMetric(metric[0], metric[1], metric[2], metric[3]);
        return;
    }

    g_state.depthCounter = 0;
    SetScreenDepth(0);
    if (FontManager* fonts = FontManager::GetSingletonPtr()) fonts->SetCamera(pCamera);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();

    for (int32_t i = 0; i < NUM_SAVED_STATES; ++i) {
        m_SavedStates[i] = 0;
        const bool renderStateQuerySuccess = QvRenderStateGet(kFrameStates[i], &m_SavedStates[i]);
        ZU_ASSERT_MSG(renderStateQuerySuccess != 0, "LumoRender::Unable to get Render State");
    }
    for (int32_t i = 0; i < NUM_SAVED_STATES; ++i) {
        const bool renderStateSetSuccess = SetState(kFrameStates[i], kFrameValues[i]);
        ZU_ASSERT_MSG(renderStateSetSuccess != 0, "LumoRender::Unable to set Render State");
    }

    LumoRenderFrame();

    for (int32_t i = 0; i < NUM_SAVED_STATES; ++i) SetState(kFrameStates[i], m_SavedStates[i]);
    Qz2dCTMPop();
    QvCameraEndUpdate(pCamera);
    QvCameraSetViewWindow(pCamera, &g_state.savedViewWindow);
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(metric[0], metric[1], metric[2], metric[3]);
}

void LumoRender::SetVertexMatrix(const float* m) {
    LumoRender* self = GetSingletonPtr();
    ZU_CHECK(self && m, );
    QvMatrix& v = self->m_VertexMatrix;
    QvMatrixSetIdentity(&v);
    // b and c stay unscaled: the stage is scaled along its own axes.
    v.right.x = m[0] * g_state.scaleX;
    v.right.y = m[1];
    v.up.x = m[2];
    v.up.y = m[3] * g_state.scaleY;
    v.pos.x = m[4] * g_state.scaleX;
    v.pos.y = m[5] * g_state.scaleY;
}

void LumoRender::SetColourTransform(const float* transform) {
    ZU_CHECK(transform, );
    std::memcpy(g_state.colour.m, transform, sizeof(g_state.colour.m));
}

uintptr_t LumoRender::LoadRenderingUnit(uintptr_t animation, int32_t id) {
    Lumo::AnimationManager* manager = Lumo::AnimationManager::GetSingletonPtr();
    Lumo::AnimationInfo* lumoInfo = manager != nullptr ? manager->EntryOfHandle(animation) : nullptr;
    ZU_CHECK(lumoInfo != 0, 0);
    if (id < 0 || id >= lumoInfo->m_IdTableSize || lumoInfo->m_pIdTable == nullptr) return 0;
    const int32_t position = lumoInfo->m_pIdTable[id];
    if (position < 0 || position >= lumoInfo->m_RenderUnitCount) return 0;
    return reinterpret_cast<uintptr_t>(&lumoInfo->m_pRenderUnits[position]);
}

void LumoRender::FreeRenderingUnit(uintptr_t renderingUnit) { ZU_CHECK(renderingUnit, ); }

QvIm2DVertex LumoRender::MakeVertex(float x, float y, bool textured) const {
    QvIm2DVertex v{};
    Transform(m_VertexMatrix, x, y, &v.x, &v.y);
    v.z = ScreenZ();
    v.rhw = kRecipZ;
    v.colour = m_VertexColour;
    if (textured) Transform(m_TextureMatrix, x, y, &v.u, &v.v);
    return v;
}

void LumoRender::DrawStrips(const uint8_t* record, uint32_t size, bool textured) {
    for (uint32_t q = Lumo::SHAPE_RECORD_HEADER; q + 2 <= size;) {
        const int32_t count = static_cast<int16_t>(LoadLE16(record + q));
        q += 2;
        if (count == 0) return;
        int32_t n = count < 0 ? -count : count;
        const uint32_t values = n == 2 ? 4u : 2u * static_cast<uint32_t>(n);
        if (q + values * 2 > size) return;  // the loader refuses such records
        const uint8_t* at = record + q;
        q += values * 2;
        if (n > kMaxStrip) n = kMaxStrip;
        if (n == 2) {
            const float x0 = Coordinate(at, count), y0 = Coordinate(at + 2, count);
            const float x1 = Coordinate(at + 4, count), y1 = Coordinate(at + 6, count);
            m_Buffer[0] = MakeVertex(x0, y0, textured);
            m_Buffer[1] = MakeVertex(x0, y1, textured);
            m_Buffer[2] = MakeVertex(x1, y0, textured);
            m_Buffer[3] = MakeVertex(x1, y1, textured);
            n = 4;
        } else {
            for (int32_t i = 0; i < n; ++i)
                m_Buffer[i] = MakeVertex(Coordinate(at + 4 * i, count), Coordinate(at + 4 * i + 2, count), textured);
        }
        const bool isRenderSuccess = QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, m_Buffer, n);
        ZU_ASSERT_MSG(isRenderSuccess, "Lumo Render: Unable to draw the primitive");
    }
}

bool LumoRender::SetTextureMatrix(const uint8_t* record, QvTexture* texture) {
    QvRaster* raster = texture != nullptr ? QvTextureGetRaster(texture) : nullptr;
    ZU_ASSERT_MSG(0 != raster, "Lumo attempt to draw texture failed. Unable to convert from texture to raster.");
    if (raster == nullptr || QvRasterGetWidth(raster) <= 0 || QvRasterGetHeight(raster) <= 0) return false;
    const bool isTextureStateSet = QvRenderStateSet(qvRENDERSTATETEXTURERASTER, raster);
    ZU_ASSERT_MSG(isTextureStateSet, "LumoRender:: Unable to set the textures");
    const float sx = 1.0f / static_cast<float>(QvRasterGetWidth(raster));
    const float sy = 1.0f / static_cast<float>(QvRasterGetHeight(raster));
    QvMatrixSetIdentity(&m_TextureMatrix);
    m_TextureMatrix.right.x = LoadLEF32(record + 12) * sx;
    m_TextureMatrix.right.y = LoadLEF32(record + 16) * sy;
    m_TextureMatrix.pos.x = LoadLEF32(record + 20) * sx;
    m_TextureMatrix.up.x = LoadLEF32(record + 24) * sx;
    m_TextureMatrix.up.y = LoadLEF32(record + 28) * sy;
    m_TextureMatrix.pos.y = LoadLEF32(record + 32) * sy;
    return true;
}

void LumoRender::DrawUnit(const Lumo::RenderUnit& unit) {
    const uint8_t* payload = unit.m_Reader.m_pData;
    const uint32_t size = unit.m_Reader.m_Size;
    uint32_t index = 0;
    for (uint32_t pos = 0; payload != nullptr && size - pos >= Lumo::SHAPE_RECORD_HEADER; ++index) {
        const uint8_t* record = payload + pos;
        const uint32_t recordSize = LoadLE32(record);
        if (recordSize < Lumo::SHAPE_RECORD_HEADER || recordSize > size - pos) return;
        const uint32_t rgba = static_cast<uint32_t>(record[11]) << 24 | static_cast<uint32_t>(record[8]) << 16 |
                              static_cast<uint32_t>(record[9]) << 8 | record[10];
        m_VertexColour = PackColour(LumoTextColour(rgba, g_state.colour));
        QvTexture* texture = LoadLE32(record + Lumo::SHAPE_RECORD_TEXTURE_ID) != 0 && unit.m_pTextures != nullptr &&
                                     index < unit.m_RecordCount
                                 ? unit.m_pTextures[index]
                                 : nullptr;
        const bool textured = texture != nullptr && SetTextureMatrix(record, texture);
        if (!textured) QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        DrawStrips(record, recordSize, textured);
        pos += recordSize;
    }
}

void LumoRender::FillDepth(int32_t level) {
    const int32_t kept = g_state.depthCounter;
    g_state.depthCounter = level;
    const float z = ScreenZ();
    for (QvIm2DVertex& v : m_FullScreen) v.z = z;
    QvIm2DRenderTriangle(m_FullScreen, 3, 0, 1, 2);
    QvIm2DRenderTriangle(m_FullScreen + 3, 3, 0, 1, 2);
    g_state.depthCounter = kept;
}

void LumoRender::DrawRenderingUnit(uintptr_t unit, uintptr_t mode) {
    LumoRender* self = GetSingletonPtr();
    if (unit == 0 || self == nullptr) return;
    const Lumo::RenderUnit& u = *Unit(unit);
    if (mode == MODE_DRAW) {
        if (g_state.maskLevel == 0) SetScreenDepth(+1);
        self->DrawUnit(u);
        return;
    }
    // Masks change the depth buffer alone: no test, colour kept.
    SetMaskStates(false);
    const int32_t d = g_state.depthCounter;
    if (mode == MODE_MASK_ON) {
        if (g_state.maskLevel == 0) self->FillDepth(d + 1);
        g_state.depthCounter = d - 1;
        self->DrawUnit(u);
        ++g_state.maskLevel;
    } else {
        if (g_state.maskLevel == 0) self->FillDepth(d - 1);
        g_state.depthCounter = d + 1;
        self->DrawUnit(u);
        --g_state.maskLevel;
    }
    g_state.depthCounter = d;
    SetMaskStates(true);
}

void LumoRender::CustomControlRender(uintptr_t type, uintptr_t, uintptr_t unit, uintptr_t) {
    LumoRender* self = GetSingletonPtr();
    LumoCustomInterface* pHandler = Handler<LumoCustomInterface>(LumoModule::CUSTOM);
    ZU_CHECK(pHandler, );
    Lumo::RenderUnit* pInfo = Unit(unit);
    ZU_CHECK(pInfo && self, );
    const uint8_t* record = pInfo->m_Reader.m_pData;
    const uint32_t size = pInfo->m_Reader.m_Size;
    const bool strips = record != nullptr && size >= Lumo::SHAPE_RECORD_HEADER + 2 &&
                        LoadLE32(record) >= Lumo::SHAPE_RECORD_HEADER + 2 && LoadLE32(record) <= size;
    ZU_CHECK(strips, );
    const uint32_t recordSize = LoadLE32(record);
    const int32_t count = static_cast<int16_t>(LoadLE16(record + Lumo::SHAPE_RECORD_HEADER));
    ZU_CHECK(count != 0 && Lumo::SHAPE_RECORD_HEADER + 2 + 8 <= recordSize, );
    const uint8_t* at = record + Lumo::SHAPE_RECORD_HEADER + 2;
    LumoCustomControl& control = pInfo->m_Control;
    Transform(self->m_VertexMatrix, Coordinate(at, count), Coordinate(at + 2, count), &control.cornerA[0],
              &control.cornerA[1]);
    Transform(self->m_VertexMatrix, Coordinate(at + 4, count), Coordinate(at + 6, count), &control.cornerB[0],
              &control.cornerB[1]);
    control.cornerA[2] = control.cornerB[2] = kControlZ;
    control.viewWindow[0] = g_state.savedViewWindow.x;
    control.viewWindow[1] = g_state.savedViewWindow.y;
    pHandler->Render(reinterpret_cast<const char*>(type), &control);
}

bool LumoRender::CustomControlQuery(uintptr_t unit) {
    LumoCustomInterface* pHandler = Handler<LumoCustomInterface>(LumoModule::CUSTOM);
    ZU_CHECK(pHandler, false);
    Lumo::RenderUnit* pInfo = Unit(unit);
    ZU_CHECK(pInfo, false);
    return pHandler->Accepts(nullptr, &pInfo->m_Control);
}

uint32_t LUMOCommand_VideoPlay(const char* szParm) {
    LumoVideoInterface* pHandler = Handler<LumoVideoInterface>(LumoModule::VIDEO);
    ZU_CHECK(pHandler, 0);
    pHandler->Start(szParm != nullptr ? szParm : "");
    return 1;
}

uint32_t LUMOCommand_VideoEnd(const char*) {
    LumoVideoInterface* pHandler = Handler<LumoVideoInterface>(LumoModule::VIDEO);
    ZU_CHECK(pHandler, 0);
    pHandler->Close();
    return 1;
}
