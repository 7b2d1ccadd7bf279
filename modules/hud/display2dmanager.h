#pragma once

// The 2D display: draws the HUD element tree over every camera the render
// poll renders ("iMsgDoRender") and advances it on every running tick, and
// offers the screen-space primitives the elements draw with (filled and
// outlined quads in fractions of the camera raster, textures found by name)
// beside the font manager's text. Nothing is drawn or updated while there is
// no root element. Created and destroyed with the level services. Main
// thread only.
//
// Beside it, two screen helpers for tiled screenshots: a camera raster
// captured as an image, and the picture shifted by a sub-pixel offset.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/singleton.h"
#include "modules/hud/hudelement.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/debugtools/screencapture.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"

struct QvCamera;
struct QvImage;
struct QvRaster;
struct QvTexture;

class Display2DManager : public CEventHandler, public Singleton<Display2DManager> {
public:
    static constexpr uint16_t kMessagePriority = 0x8000;

    // Links "iMsgDoRender" and "iMsgRunningTick".
    Display2DManager();
    ~Display2DManager() override;

    // "iMsgDoRender" (data: the camera) renders the tree; "iMsgRunningTick"
    // updates it.
    void HandleEvents(const CMsg& msg) override;

    // Links "iMsgDoRender" unless it is linked; DisableRender unlinks it.
    void EnableRender();
    void DisableRender();

    // The tree's root (null: nothing to draw) as the HUD sets it.
    void SetRootElement(HudElement* pRoot) { m_pRoot = pRoot; }
    HudElement* GetRootElement() const { return m_pRoot; }

    // A filled quad: position and size are fractions of the render camera's
    // raster, the rectangle (u, v, width, height; null: the whole texture)
    // what of the texture (null: untextured) it shows. Nothing outside a
    // render or without a raster. The primitives are virtual so that a
    // recording double can stand in for the display.
    virtual void DrawQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvTexture* pTexture,
                  const float* pTextureRect);
    // The same quad textured by an engine raster (untextured when null); a
    // textured one sets the texture border colour to white with alpha 0.
    virtual void DrawRasterQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvRaster* pRaster,
                        const float* pTextureRect);
    // The same quad's outline, untextured.
    virtual void DrawRectOutline(const QvV2d& position, const QvV2d& size, const QvRGBA& colour);
    // Fills an empty slot with the texture found under the name; a slot that
    // holds one, or no name, is left alone; a name not found is looked up
    // again at the next call.
    static void ResolveTexture(const char* pName, QvTexture** ppSlot);

    // The element registry, by name (case-sensitive); a name entered again
    // maps to the newer element, and removing an element drops its name
    // whichever element the name maps to. Elements and their names must be
    // given.
    void AddElement(HudElement* pElement);
    void RemoveElement(HudElement* pElement);
    HudElement* FindElement(const char* pName) const;
    // The element under the name when it answers to T's element id, else null.
    template <class T>
    T* GetElement(const char* pName) const {
        HudElement* pElement = FindElement(pName);
        return pElement != nullptr && pElement->IsTypeOf(T::kElementId) ? static_cast<T*>(pElement) : nullptr;
    }
    // Adds (or with `remove`, removes) the element, then its children's
    // chain, then its siblings' chain: from a root, the whole tree. Elements
    // without a name (or with an empty one) are left out of the registry.
    void RegisterElementTree(HudElement* pElement, bool remove);

    // The tree from `pElement`: each visible element draws at its position
    // (plus the parent's when relative), then its children; then, visible
    // or not, its next sibling at the parent position it was given.
    void DrawElementTree(HudElement* pElement, const QvV2d& parentPosition);
    // Each visible element updates, then its children; then the next sibling.
    void UpdateElementTree(HudElement* pElement);

    // The render states a render changes and puts back.
    static constexpr int32_t kSavedStateCount = 6;

private:
    // The walk that registering and updating share: each element, then its
    // children when `visit` (called with the element) answers true, then its
    // next sibling. The children are read after the visit.
    template <class Visit>
    void WalkElementTree(HudElement* pElement, Visit visit);
    void Render(QvCamera* pCamera);
    // The quad of DrawQuad and DrawRasterQuad, not virtual: a double's
    // override of one is not also met through the other.
    void FillQuad(const QvV2d& position, const QvV2d& size, const QvRGBA& colour, QvRaster* pRaster,
                  const float* pTextureRect);

    QvCamera* m_pCamera = nullptr;
    QvV2d m_savedViewWindow = {0.0f, 0.0f};
    float m_savedMetric[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_savedStates[kSavedStateCount] = {};
    HudElement* m_pRoot = nullptr;
    QvV2d m_origin = {0.0f, 0.0f};
    // Looked up by the caller's text as it is: a lookup makes no string.
    std::map<std::string, HudElement*, std::less<>> m_elements;
    // The walk's pending elements, kept between frames so that a walk allocates nothing.
    struct Pending {
        HudElement* pElement;
        QvV2d parentPosition;
    };
    std::vector<Pending> m_walk;
};

