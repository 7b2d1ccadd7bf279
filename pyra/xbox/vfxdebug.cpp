// The effects' debug menu page and statistics table.
#include "pyra/xbox/vfxdebug.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/hash.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/toolkits/font/fontmanager.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxmanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcolor.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// One priority for every item, so they stay in the order they are added.
constexpr int32_t kItemPriority = 2;
constexpr int32_t kNameColumn = 20;

struct DebugModule {
    bool showStats = false;
    std::vector<DebugMenuItem*> items;
};

DebugModule g_debug;

#if !defined(HALDEN_FINAL)

template <class T>
T* Record(T* item) {
    if (item != nullptr) g_debug.items.push_back(item);
    return item;
}

bool DoNothing() { return false; }

#endif

}  // namespace

bool* Pyra::GetShowStatsFlag() { return &g_debug.showStats; }

void VFXDebug_BuildMenu() {
#if !defined(HALDEN_FINAL)
    if (!g_debug.items.empty()) return;
    auto* page = new DebugMenu("VFX");
    page->AddItem(Record(new DebugMenuItemBool("show stats", &g_debug.showStats, kItemPriority)));
    page->AddItem(Record(new DebugMenuItemBool("dont draw vfx", VFXManager::GetDontDrawFlag(), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemVoidFunctor("dump loaded", VoidFunctor<bool>(DoNothing), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemVoidFunctor("dump state", VoidFunctor<bool>(DoNothing), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSpacer(kItemPriority)));
    // The screen fog and depth-of-field pages; their tuning items come with
    // the screen effects' records.
    page->AddItem(Record(new DebugMenuItemSubMenu(new DebugMenu("Fog"), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSubMenu(new DebugMenu("Dof"), kItemPriority)));
    // Recorded last: deleting it deletes the page, which is empty by then.
    DebugMenuItemSubMenu* pageItem = Record(new DebugMenuItemSubMenu(page, kItemPriority));
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (DebugMenu* top = menus != nullptr ? menus->GetTopMenu() : nullptr) top->AddItem(pageItem);
#endif
}

void VFXDebug_DestroyMenu() {
    // In creation order: a page's items go before the item that owns the page.
    for (DebugMenuItem* item : g_debug.items) delete item;
    g_debug.items.clear();
}

void VFXDebug_RefreshHook() {}

int32_t Pyra::GatherStatsRows(VFXStatsRow* rows) {
    int32_t n = 0;
    for (TFXSequencer* seq = TFXSequencer::First(); seq != nullptr; seq = seq->next) {
        if (seq->pInit == nullptr) continue;
        const VFXGuid name = seq->pInit->Guid();
        int32_t row = 0;
        while (row < n && !(rows[row].name == name)) ++row;
        if (row == n) {
            if (n == VFXSTATS_MAXROWS) break;
            rows[n] = VFXStatsRow{name, {}};
            ++n;
        }
        seq->GatherStats(&rows[row].stats);
    }
    return n;
}

int32_t Pyra::FormatStatsLine(char* out, uint32_t size, const VFXStatsRow* row) {
    if (row == nullptr) return std::snprintf(out, size, "%20s %3s %4s %5s %6s", "vfxname", "N", "Ne", "Nae", "mem");
    char name[VFXName::TEXTSIZE];
    VFXName::ToText(row->name, name);
    name[kNameColumn] = '\0';
    const VFXStats& s = row->stats;
    return std::snprintf(out, size, "%20s %3d %4d %5d %6d", name, static_cast<int32_t>(s.numSequencers),
                         static_cast<int32_t>(s.numEvents), static_cast<int32_t>(s.numParticles),
                         static_cast<int32_t>(s.bytesUsed));
}

void VFXDebug_DrawStats() {
#if defined(HALDEN_DEBUG)
    if (!g_debug.showStats) return;
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (menus != nullptr && menus->IsActive()) return;
    VFXStatsRow rows[VFXSTATS_MAXROWS];
    const int32_t n = Pyra::GatherStatsRows(rows);
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (fonts == nullptr) return;
    float scale = 1.5f;
    if (!fonts->SetFont(CommonHash("terminal6"))) {
        scale = 0.6f;
        if (!fonts->SetFont(CommonHash("debug"))) return;
    }
    fonts->SetCamera(QvCameraGetCurrentCamera());
    constexpr uint32_t kWhite = 12;
    fonts->SetColour(kWhite);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    const float h = fonts->GetFontHeight() * scale;
    constexpr float kMargin = 0.045f;
    QvV2d anchor = {kMargin, 1.0f - kMargin - h};
    char line[96];
    Pyra::FormatStatsLine(line, sizeof line, nullptr);
    fonts->DrawText(&anchor, scale, line);
    for (int32_t i = 0; i < n; ++i) {
        anchor = {kMargin, anchor.y - h};
        Pyra::FormatStatsLine(line, sizeof line, &rows[i]);
        fonts->DrawText(&anchor, scale, line);
    }
    Qz2dCTMPop();
#endif
}

void VFXDebug_DrawLabels(QvCamera* camera, const VFXDebugLabel* labels, int32_t count) {
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (fonts == nullptr || labels == nullptr || count <= 0 || !fonts->SetFont(CommonHash("debug"))) return;
    constexpr float kScale = 0.6f;
    constexpr uint32_t kColour = 12;
    fonts->SetCamera(camera);
    fonts->SetColour(kColour);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    const float height = fonts->GetFontHeight() * kScale;
    for (int32_t i = 0; i < count; ++i) {
        const VFXDebugLabel& label = labels[i];
        if (label.text == nullptr) continue;
        QvV2d at = {label.x, label.y};
        if (label.centred) {
            at.x -= 0.5f * fonts->GetStringWidth(label.text) * kScale;
            at.y -= height;
        } else {
            at.x += 0.5f * height;
        }
        fonts->DrawText(&at, kScale, label.text);
    }
    Qz2dCTMPop();
}

namespace {

// The library calls the debug tools through these. Every way to turn the
// statistics on is in this file, so linking it is what installs them.
constexpr VFXDebugHooks kDebugHooks = {VFXDebug_DrawStats, VFXDebug_RefreshHook, VFXDebug_DrawLabels};
[[maybe_unused]] const bool kDebugHooksInstalled = (VFXSetDebugHooks(&kDebugHooks), true);

}  // namespace
