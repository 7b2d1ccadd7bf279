// The timing tree as an on-screen table and as comma-separated lines.
#include <cstdio>

#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/debugtools/timingwalk.h"
#include "framework/toolkits/font/fontmanager.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

constexpr float kMillisecondsPerCycle = 1000.0f / static_cast<float>(TimingSystem::kCyclesPerSecond);
constexpr float kTextSize = 0.6f;
constexpr float kLineHeight = 0.03f;
constexpr float kIndent = 0.02f;
constexpr float kColumns[5] = {0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
constexpr uint32_t kTextColour = 14;  // opaque yellow
constexpr uint32_t kGroupDepth = 16;
constexpr float kGroupScale = 1000.0f;  // milliseconds to microseconds

void SetState(QvRenderState state, uintptr_t value) { QvRenderStateSet(state, reinterpret_cast<void*>(value)); }

void Text(FontManager& fonts, float x, float y, const char* pText) {
    QvV2d position = {x, y};
    fonts.DrawText(&position, kTextSize, pText);
}

float Scaled(uint32_t cycles, const TimingTableLayout& layout) {
    return static_cast<float>(cycles) * kMillisecondsPerCycle * layout.m_Scale;
}

// The history's figures; 0 when the history had no room for the name.
uint32_t MinOf(const TimingElement& e) { return e.m_pHist != nullptr ? e.m_pHist->m_MinHierTime : 0; }
uint32_t MaxOf(const TimingElement& e) { return e.m_pHist != nullptr ? e.m_pHist->m_MaxHierTime : 0; }

}  // namespace

void TimingSystem::DrawTable(QvCamera* pCamera, uint32_t nestingLevel, float top) {
    TimingTableLayout layout;
    layout.m_Y = top;
    layout.m_MaxDepth = nestingLevel;
    layout.m_Scale = 1.0f;
    DrawHeader(pCamera, layout);
    layout.m_Y -= 1.5f * kLineHeight;
    DrawElementRows(&m_Elements[0], layout);
}

void TimingSystem::DrawGroupTable(QvCamera* pCamera, const char* pGroupName, float top) {
    const TimingElement* pGroup = FindElement(pGroupName);
    if (pGroup == nullptr) return;
    TimingTableLayout layout;
    layout.m_Y = top;
    layout.m_MaxDepth = kGroupDepth;
    layout.m_Scale = kGroupScale;
    DrawHeader(pCamera, layout);
    layout.m_Y -= 1.5f * kLineHeight;
    DrawElementRows(pGroup, layout);
}

void TimingSystem::DrawHeader(QvCamera* pCamera, const TimingTableLayout& layout) {
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    pFonts->SetCamera(pCamera);
    uint32_t srcBlend = 0;
    uint32_t destBlend = 0;
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &srcBlend);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &destBlend);

    // A translucent black backdrop over the whole screen; the depth test
    // stays off for the text.
    DrawScreenShade(QvRGBA{0, 0, 0, 128});
    SetState(qvRENDERSTATESRCBLEND, srcBlend);
    SetState(qvRENDERSTATEDESTBLEND, destBlend);

    pFonts->SetColour(kTextColour);
    Text(*pFonts, layout.m_X, layout.m_Y, "NAME");
    Text(*pFonts, kColumns[0], layout.m_Y + kLineHeight,
         layout.m_Scale <= 1.0f ? "(timings in millisecs)" : "(timings in microsecs)");
    const char* const titles[5] = {"hier.t", "self t", "min.ht", "max.ht", "#/fr"};
    for (uint32_t c = 0; c < 5; ++c) Text(*pFonts, kColumns[c], layout.m_Y, titles[c]);
}

void TimingSystem::DrawElementRows(const TimingElement* pElement, TimingTableLayout& layout) {
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    const uint32_t baseDepth = layout.m_Depth;
    TimingWalk::PreOrder(pElement, layout.m_MaxDepth - baseDepth, [&](const TimingElement* e, uint32_t depth) {
        layout.m_Depth = baseDepth + depth;
        pFonts->SetColour(kTextColour);
        char text[256];
        std::snprintf(text, sizeof text, "%s", e->m_pName != nullptr ? e->m_pName : "");
        Text(*pFonts, layout.m_X + static_cast<float>(layout.m_Depth) * kIndent, layout.m_Y, text);
        const uint32_t values[4] = {e->m_HierTime, e->m_SelfTime, MinOf(*e), MaxOf(*e)};
        for (uint32_t c = 0; c < 4; ++c) {
            std::snprintf(text, sizeof text, "%05.1f", static_cast<double>(Scaled(values[c], layout)));
            Text(*pFonts, kColumns[c], layout.m_Y, text);
        }
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(e->m_NumCalls));
        Text(*pFonts, kColumns[4], layout.m_Y, text);
        layout.m_Y -= kLineHeight;
        return true;
    });
    layout.m_Depth = baseDepth;
}

void TimingSystem::WriteGroupCsv(const char* pGroupName, const char* pHeader, void* pFile) {
    if (pFile == nullptr) return;
    QvFputs(pHeader != nullptr ? pHeader : "", pFile);
    const TimingElement* pGroup = FindElement(pGroupName);
    if (pGroup == nullptr) return;
    TimingTableLayout layout;
    layout.m_MaxDepth = kGroupDepth;
    layout.m_Scale = kGroupScale;
    WriteElementCsv(pGroup, layout, pFile);
    QvFputs("\r\n", pFile);
}

void TimingSystem::WriteElementCsv(const TimingElement* pElement, TimingTableLayout& layout, void* pFile) {
    TimingWalk::PreOrder(pElement, layout.m_MaxDepth, [&](const TimingElement* e, uint32_t depth) {
        char line[512];
        int n = 0;
        for (uint32_t d = 0; d < depth && n < 255; ++d) line[n++] = '_';
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%.255s,%05.1f,%05.1f,%05.1f,%05.1f,%d\r\n",
                      e->m_pName != nullptr ? e->m_pName : "", static_cast<double>(Scaled(e->m_HierTime, layout)),
                      static_cast<double>(Scaled(e->m_SelfTime, layout)), static_cast<double>(Scaled(MinOf(*e), layout)),
                      static_cast<double>(Scaled(MaxOf(*e), layout)), static_cast<int>(e->m_NumCalls));
        QvFputs(line, pFile);
        return true;
    });
}
