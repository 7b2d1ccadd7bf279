#pragma once

// A HUD element: one node of the overlay tree the 2D display draws. So far
// its base only: the draw and update operations (both nothing here), a name,
// a position and the links to its first child and next sibling. Positions
// are fractions of the camera raster, relative to the parent's drawn
// position when HUD_ELEMENT_RELATIVE is set. Elements live in the data of
// the HUD resource that built them; the tree never owns them. Main thread
// only.

#include <cstdint>

#include "vandre/src/qvvector.h"

enum : uint32_t {
    HUD_ELEMENT_VISIBLE = 1,   // the element and its children are drawn and updated
    HUD_ELEMENT_RELATIVE = 2,  // x, y are added to the parent's drawn position
};

class HudElement {
public:
    HudElement(const char* pName, float x, float y, uint32_t flags) : m_pName(pName), m_x(x), m_y(y), m_flags(flags) {}
    virtual ~HudElement() = default;
    // Draws the element with its top-left corner at `position`.
    virtual void Draw(const QvV2d& /*position*/) {}
    virtual void Update() {}

    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    const char* GetName() const { return m_pName; }
    void SetFlags(uint32_t bits) { m_flags |= bits; }
    void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
    uint32_t GetFlags() const { return m_flags; }
    void SetPosition(float x, float y) {
        m_x = x;
        m_y = y;
    }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }

    HudElement* GetFirstChild() const { return m_pFirstChild; }
    HudElement* GetNextSibling() const { return m_pNextSibling; }
    void SetFirstChild(HudElement* pChild) { m_pFirstChild = pChild; }
    void SetNextSibling(HudElement* pSibling) { m_pNextSibling = pSibling; }

private:
    const char* m_pName;
    float m_x;
    float m_y;
    HudElement* m_pFirstChild = nullptr;
    HudElement* m_pNextSibling = nullptr;
    uint32_t m_flags;
};
