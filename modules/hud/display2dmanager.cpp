// The 2D display: rendering the HUD tree, its walks, registry and primitives.
#include "modules/hud/display2dmanager.h"

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/world/texturelookup.h"
#include "modules/hud/hudelement.h"
#include "modules/hud/hudresourcemanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

constexpr const char* kRenderFormat = "QvCamera*";
constexpr const char* kTickFormat = "QvUInt32";
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendInvSrcAlpha = 6;
constexpr float kWholeTexture[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// The states a render saves, in the order of m_savedStates.
constexpr QvRenderState kSavedStates[Display2DManager::kSavedStateCount] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                           qvRENDERSTATESRCBLEND,    qvRENDERSTATEDESTBLEND,
                                           qvRENDERSTATECULLMODE,    qvRENDERSTATEZWRITEENABLE};
constexpr uintptr_t kCullNone = 1;

// White with alpha 0 (packed alpha, red, green, blue).
constexpr uintptr_t kClearWhiteBorder = 0x00FFFFFF;

uint32_t PackColour(const QvRGBA& c) {
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}

// The quad's corners (x, y), (x, y + h), (x + w, y), (x + w, y + h) on the
// camera raster; false without a camera or raster.
bool QuadVertices(QvCamera* pCamera, const QvV2d& position, const QvV2d& size, const QvRGBA& colour,
                  const float* rect, QvIm2DVertex out[4]) {
    QvRaster* pRaster = pCamera != nullptr ? QvCameraGetRaster(pCamera) : nullptr;
    if (pRaster == nullptr) return false;
    const float width = static_cast<float>(QvRasterGetWidth(pRaster));
    const float height = static_cast<float>(QvRasterGetHeight(pRaster));
    // At the near plane's screen depth, in front of whatever the camera drew;
    // its distance gives only the reciprocal depth.
    const float nearZ = QvCameraGetNearClipPlane(pCamera);
    const float screenZ = QvIm2DGetNearScreenZ();
    // Screen vertices are in pixels of the whole frame: a split-screen
    // viewport's raster lies at an offset in it.
    int16_t offsetX = 0, offsetY = 0;
    QvRasterGetOffset(pRaster, &offsetX, &offsetY);
    const float x = position.x * width + offsetX, y = position.y * height + offsetY;
    const float w = size.x * width, h = size.y * height;
    const uint32_t packed = PackColour(colour);
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i) {
        const float cx = corners[i][0], cy = corners[i][1];
        out[i] = {x + cx * w, y + cy * h, screenZ, nearZ != 0.0f ? 1.0f / nearZ : 0.0f, packed,
                  rect[0] + cx * rect[2], rect[1] + cy * rect[3]};
    }
    return true;
}

}  // namespace

Display2DManager::Display2DManager() {
    LinkMsg(iMsgDoRender, kRenderFormat, kMessagePriority);
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
    // Layouts outlive a level's display: the resources stay loaded.
    if (HUDResourceManager* pLayouts = HUDResourceManager::GetSingletonPtr()) pLayouts->RegisterLayouts(*this);
}

Display2DManager::~Display2DManager() {
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    UnLinkMsg(iMsgRunningTick);
}

void Display2DManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgDoRender)) {
        if (msg.Data != 0) Render(reinterpret_cast<QvCamera*>(msg.Data));
    } else if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (m_pRoot != nullptr) UpdateElementTree(m_pRoot);
    }
}

void Display2DManager::EnableRender() {
    if (!IsLinkedToMsg(iMsgDoRender)) LinkMsg(iMsgDoRender, kRenderFormat, kMessagePriority);
}

void Display2DManager::DisableRender() {
    if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
}

void Display2DManager::Render(QvCamera* pCamera) {
    if (m_pRoot == nullptr) return;
    m_pCamera = pCamera;
    m_savedViewWindow = *QvCameraGetViewWindow(pCamera);
    Qz2dDeviceGetMetric(&m_savedMetric[0], &m_savedMetric[1], &m_savedMetric[2], &m_savedMetric[3]);
    QvCamera* pSaved2dCamera = Qz2dDeviceGetCamera();
    for (int32_t i = 0; i < kSavedStateCount; ++i) QvRenderStateGet(kSavedStates[i], &m_savedStates[i]);
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    // The camera first: binding one gives the device the metric of the
    // camera's aspect, and the overlay wants 0..1 across the raster.
    Qz2dDeviceSetCamera(pCamera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    SetRenderStateValue(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
    SetRenderStateValue(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
    // Quads have their corners either way round under the world's cull mode.
    SetRenderStateValue(qvRENDERSTATECULLMODE, kCullNone);
    // The overlay is a layer over the finished scene, drawn in the order of
    // its tree: quads stand at the near plane and text farther out, so with
    // the world's depth test and writes a quad would hide the text drawn on it.
    SetRenderStateValue(qvRENDERSTATEZTESTENABLE, 0);
    SetRenderStateValue(qvRENDERSTATEZWRITEENABLE, 0);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    if (FontManager* pFonts = FontManager::GetSingletonPtr()) pFonts->SetCamera(pCamera);
    DrawElementTree(m_pRoot, m_origin);
    Qz2dCTMPop();
    for (int32_t i = 0; i < kSavedStateCount; ++i) SetRenderStateValue(kSavedStates[i], m_savedStates[i]);
    QvCameraSetViewWindow(pCamera, &m_savedViewWindow);
    Qz2dDeviceSetCamera(pSaved2dCamera);
    Qz2dDeviceSetMetric(m_savedMetric[0], m_savedMetric[1], m_savedMetric[2], m_savedMetric[3]);
    QvCameraEndUpdate(pCamera);
}

void Display2DManager::DrawQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour,
                                QvTexture* pTexture, const float* pTextureRect) {
    FillQuad(position, size, colour, pTexture != nullptr ? QvTextureGetRaster(pTexture) : nullptr, pTextureRect);
}

void Display2DManager::DrawRasterQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour,
                                      QvRaster* pRaster, const float* pTextureRect) {
    // A texture rectangle reaching past the raster shows nothing there.
    if (pRaster != nullptr) SetRenderStateValue(qvRENDERSTATEBORDERCOLOUR, kClearWhiteBorder);
    FillQuad(position, size, colour, pRaster, pTextureRect);
}

void Display2DManager::FillQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvRaster* pRaster,
                                const float* pTextureRect) {
    QvIm2DVertex vertices[4];
    if (!QuadVertices(m_pCamera, position, size, colour, pTextureRect != nullptr ? pTextureRect : kWholeTexture,
                      vertices))
        return;
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, pRaster);
    QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, vertices, 4);
}

void Display2DManager::DrawRectOutline(const QvV2d& position, const QvV2d& size, const QvRGBA& colour) {
    QvIm2DVertex vertices[4];
    if (!QuadVertices(m_pCamera, position, size, colour, kWholeTexture, vertices)) return;
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    const int32_t lines[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (const auto& line : lines) QvIm2DRenderLine(vertices, 4, line[0], line[1]);
}

void Display2DManager::ResolveTexture(const char* pName, QvTexture** ppSlot) {
    if (pName == nullptr || ppSlot == nullptr || *ppSlot != nullptr) return;
    *ppSlot = FindTextureByReference(reinterpret_cast<const uint8_t*>(pName));
}

void Display2DManager::AddElement(HudElement* pElement) {
    ZU_CHECK(pElement != nullptr && pElement->GetName() != nullptr, );
    m_elements[pElement->GetName()] = pElement;
}

void Display2DManager::RemoveElement(HudElement* pElement) {
    ZU_CHECK(pElement != nullptr && pElement->GetName() != nullptr, );
    m_elements.erase(pElement->GetName());
}

HudElement* Display2DManager::FindElement(const char* pName) const {
    if (pName == nullptr) return nullptr;
    const auto it = m_elements.find(std::string_view(pName));
    return it != m_elements.end() ? it->second : nullptr;
}

// A loop over a stack, since the depth comes from data; the next sibling
// goes on first, so that an element's children come before that sibling.
template <class Visit>
void Display2DManager::WalkElementTree(HudElement* pElement, Visit visit) {
    m_walk.clear();
    if (pElement != nullptr) m_walk.push_back({pElement, m_origin});
    while (!m_walk.empty()) {
        HudElement* e = m_walk.back().pElement;
        m_walk.pop_back();
        if (e->GetNextSibling() != nullptr) m_walk.push_back({e->GetNextSibling(), m_origin});
        if (!visit(e)) continue;
        if (e->GetFirstChild() != nullptr) m_walk.push_back({e->GetFirstChild(), m_origin});
    }
}

// Children before siblings, so that of two elements with one name the later
// in the walk wins.
void Display2DManager::RegisterElementTree(HudElement* pElement, bool remove) {
    WalkElementTree(pElement, [this, remove](HudElement* e) {
        if (e->GetName() == nullptr || e->GetName()[0] == '\0') return true;
        if (remove)
            m_elements.erase(e->GetName());
        else
            m_elements[e->GetName()] = e;
        return true;
    });
}

// A loop over a stack: the tree's depth comes from resource data. The next
// sibling goes on first, so that the element's children are drawn before it.
void Display2DManager::DrawElementTree(HudElement* pElement, const QvV2d& parentPosition) {
    m_walk.clear();
    if (pElement != nullptr) m_walk.push_back({pElement, parentPosition});
    while (!m_walk.empty()) {
        const Pending pending = m_walk.back();
        m_walk.pop_back();
        HudElement* e = pending.pElement;
        if (e->GetNextSibling() != nullptr) m_walk.push_back({e->GetNextSibling(), pending.parentPosition});
        if ((e->GetFlags() & HUD_ELEMENT_VISIBLE) == 0) continue;
        QvV2d position = {e->GetX(), e->GetY()};
        if ((e->GetFlags() & HUD_ELEMENT_RELATIVE) != 0) {
            position.x += pending.parentPosition.x;
            position.y += pending.parentPosition.y;
        }
        e->Draw(position);
        if (e->GetFirstChild() != nullptr) m_walk.push_back({e->GetFirstChild(), position});
    }
}

void Display2DManager::UpdateElementTree(HudElement* pElement) {
    WalkElementTree(pElement, [](HudElement* e) {
        if ((e->GetFlags() & HUD_ELEMENT_VISIBLE) == 0) return false;
        e->Update();
        return true;
    });
}
