// The effects' debug menu page and statistics table.
#include "pyra/xbox/vfxdebug.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/hash.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/toolkits/font/fontmanager.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvcolor.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// One priority for every item, so they stay in the order they are added.
constexpr int32_t kItemPriority = 2;
// Matches the %20s of the name column in FormatStatsLine.
constexpr int32_t kNameColumn = 20;
constexpr const char* kPageName = "VFX";

struct DebugModule {
    bool showStats = false;
    // Every item built for the page, without ownership: the menu tree deletes them.
    // VFXDebug_BuildMenu reads an empty list as "not built yet".
    std::vector<DebugMenuItem*> items;
    // The page's line, whose tree (once it went into the top menu) may
    // delete it first.
    DebugMenuItemHolder<DebugMenuItemSubMenu> pageItem;
};

DebugModule g_debug;

#if !defined(HALDEN_FINAL)

// Hands the item straight back, so one expression can create it, record it and add it to a page.
template <class T>
T* Record(T* item) {
    if (item != nullptr) g_debug.items.push_back(item);
    return item;
}

// Stands behind the two dump buttons, which therefore have no effect.
bool DoNothing() { return false; }

// The item is given the address of the value, not a copy, so the value must outlive the page.
DebugMenuItemFloat* Tuning(const char* name, float* value, float minimum, float maximum, float step) {
    return Record(new DebugMenuItemFloat(name, value, minimum, maximum, step, kItemPriority));
}

// The screen fog's record, live.
DebugMenu* BuildFogPage() {
    // Has to be a reference: the items below keep addresses inside the record, and a local copy
    // would leave them dangling once this function returns.
    FogParams& fog = Glue_FogParams();
    auto* page = new DebugMenu("Fog");
    auto* type = Record(new DebugMenuItemNameValuePair<uint32_t>("type", &fog.type, kItemPriority));
    type->AddPair("none", 0);
    type->AddPair("linear", 1);
    type->AddPair("exp", 2);
    type->AddPair("exp2", 3);
    page->AddItem(type);
    page->AddItem(Tuning("near distance", &fog.nearDistance, 30.0f, 2000.0f, 0.5f));
    // The near density has no field of its own; it is the fourth component of the fog colour,
    // whose first three are the R, G and B items below.
    page->AddItem(Tuning("near density", &fog.colour[3], 0.0f, 1.0f, 0.02f));
    page->AddItem(Tuning("far distance", &fog.farDistance, 30.0f, 2000.0f, 0.5f));
    page->AddItem(Tuning("far density", &fog.farDensity, 0.0f, 1.0f, 0.02f));
    page->AddItem(Tuning("color R", &fog.colour[0], 0.0f, 1.0f, 0.02f));
    page->AddItem(Tuning("color G", &fog.colour[1], 0.0f, 1.0f, 0.02f));
    page->AddItem(Tuning("color B", &fog.colour[2], 0.0f, 1.0f, 0.02f));
    page->AddItem(Tuning("exp density", &fog.expDensity, 0.01f, 1000.0f, 0.05f));
    return page;
}

// The depth-of-field blur's record, live.
DebugMenu* BuildDofPage() {
    DepthBlurParams& dof = Glue_DepthBlurParams();
    auto* page = new DebugMenu("Dof");
    page->AddItem(Tuning("focal distance", &dof.focalDistance, 0.0f, 2000.0f, 0.5f));
    page->AddItem(Tuning("scale", &dof.scale, 0.0f, 1.0f, 0.02f));
    return page;
}

// The screen-layer buttons: each starts or releases one of the fade
// manager's effects over 3 s, and does nothing while there is no manager.
constexpr float kScreenEffectSeconds = 3.0f;

// Track and Starts are template arguments so that each button becomes a plain function without
// state, which fits the bool (*)() in the action table. ScreenEffectAction<Bloom, false>, for
// example, releases the bloom.
template <ScreenEffect& (*Track)(ScreenFadeManager&), bool Starts>
bool ScreenEffectAction() {
    // Looked up at each press, not when the page is built, so the manager may come or go while the
    // menu exists.
    ScreenFadeManager* fades = ScreenFadeManager::GetSingletonPtr();
    if (fades == nullptr) return false;
    ScreenEffect& effect = Track(*fades);
    if (Starts)
        effect.Start(kScreenEffectSeconds);
    else
        effect.Release(kScreenEffectSeconds);
    return false;
}

ScreenEffect& Letterbox(ScreenFadeManager& m) { return m.GetLetterbox(); }
ScreenEffect& Bloom(ScreenFadeManager& m) { return m.GetBloom(); }
ScreenEffect& Blur(ScreenFadeManager& m) { return m.GetBlur(); }
// The colour fade's buttons both set blue first.
ScreenEffect& BlueFade(ScreenFadeManager& m) {
    m.GetFade().SetColour(0, 0, 255, 0);
    return m.GetFade();
}

void AddScreenEffectActions(DebugMenu* page) {
    struct Action {
        const char* title;
        bool (*run)();
    };
    // One row per button, in the order they appear on the page; a new effect needs a Track
    // function above and two entries here.
    static constexpr Action kActions[] = {
        {"start lbx", ScreenEffectAction<Letterbox, true>},   {"stop lbx", ScreenEffectAction<Letterbox, false>},
        {"start fade", ScreenEffectAction<BlueFade, true>},   {"stop fade", ScreenEffectAction<BlueFade, false>},
        {"start bloom", ScreenEffectAction<Bloom, true>},     {"stop bloom", ScreenEffectAction<Bloom, false>},
        {"start blur", ScreenEffectAction<Blur, true>},       {"stop blur", ScreenEffectAction<Blur, false>},
    };
    for (const Action& a : kActions)
        page->AddItem(Record(new DebugMenuItemVoidFunctor(a.title, VoidFunctor<bool>(a.run), kItemPriority)));
}

#endif

}  // namespace

// The same flag the "show stats" item edits, so a change through either shows in both.
bool* Pyra::GetShowStatsFlag() { return &g_debug.showStats; }

void VFXDebug_BuildMenu() {
#if !defined(HALDEN_FINAL)
    // A second call does nothing until VFXDebug_DestroyMenu has emptied the list; otherwise a
    // second page would be built.
    if (!g_debug.items.empty()) return;
    auto* page = new DebugMenu(kPageName);
    page->AddItem(Record(new DebugMenuItemBool("show stats", &g_debug.showStats, kItemPriority)));
    page->AddItem(Record(new DebugMenuItemBool("dont draw vfx", VFXManager::GetDontDrawFlag(), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemVoidFunctor("dump loaded", VoidFunctor<bool>(DoNothing), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemVoidFunctor("dump state", VoidFunctor<bool>(DoNothing), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemBool("show distortion map", &Glue_ShowDistortionMap(), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSpacer(kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSubMenu(BuildFogPage(), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSubMenu(BuildDofPage(), kItemPriority)));
    page->AddItem(Record(new DebugMenuItemSpacer(kItemPriority)));
    AddScreenEffectActions(page);
    // Recorded last: deleting it deletes the page with everything under it.
    DebugMenuItemSubMenu* pageItem = Record(new DebugMenuItemSubMenu(page, kItemPriority));
    // Held before it is placed: with no menu manager or no top menu the page is added nowhere, and
    // the holder is then what VFXDebug_DestroyMenu deletes it through.
    g_debug.pageItem.Hold(pageItem);
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (DebugMenu* top = menus != nullptr ? menus->GetTopMenu() : nullptr) top->AddItem(pageItem);
#endif
}

void VFXDebug_DestroyMenu() {
    // The page's line takes every page and item under it along. Once placed,
    // a tree replaced or deleted meanwhile may have taken it already.
    g_debug.pageItem.DeleteItem();
    // The recorded pointers are stale once the tree is gone, so they are dropped, not deleted. The
    // empty list also allows the menu to be built again.
    g_debug.items.clear();
}

// Does nothing, but fills the refresh slot of kDebugHooks.
void VFXDebug_RefreshHook() {}

// Makes one row per effect name, not per sequencer: sequencers named A, B, A give two rows, and
// the first and third gather into the same one. The caller's array must have room for
// VFXSTATS_MAXROWS rows; the return value is how many were filled.
int32_t Pyra::GatherStatsRows(VFXStatsRow* rows) {
    int32_t n = 0;
    for (TFXSequencer* seq = TFXSequencer::First(); seq != nullptr; seq = seq->next) {
        // Without its init data a sequencer has no name to be listed under.
        if (seq->pInit == nullptr) continue;
        const VFXGuid name = seq->pInit->Guid();
        int32_t row = 0;
        while (row < n && !(rows[row].name == name)) ++row;
        if (row == n) {
            // A new name with the table full ends the walk, so neither this sequencer nor those
            // after it are gathered.
            if (n == VFXSTATS_MAXROWS) break;
            rows[n] = VFXStatsRow{name, {}};
            ++n;
        }
        seq->GatherStats(&rows[row].stats);
    }
    return n;
}

// A null row gives the heading line. Both formats use the widths 20, 3, 4, 5 and 6, which keeps
// the headings above their numbers; change them together. The result is snprintf's, the length the
// full text needs, which can exceed size.
int32_t Pyra::FormatStatsLine(char* out, uint32_t size, const VFXStatsRow* row) {
    if (row == nullptr) return std::snprintf(out, size, "%20s %3s %4s %5s %6s", "vfxname", "N", "Ne", "Nae", "mem");
    char name[VFXName::TEXTSIZE];
    VFXName::ToText(row->name, name);
    // %20s pads a short name but does not cut a long one, so the text is ended after 20 characters
    // to keep the columns in line.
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
    // The table gives way to the debug menu while that is open; with no menu manager it is still
    // drawn.
    if (menus != nullptr && menus->IsActive()) return;
    VFXStatsRow rows[VFXSTATS_MAXROWS];
    const int32_t n = Pyra::GatherStatsRows(rows);
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (fonts == nullptr) return;
    float scale = 1.5f;
    // Each font has its own scale: 1.5 for the first choice, 0.6 for the fallback. With neither
    // available the function leaves here, before the matrix push, so the stack stays balanced.
    if (!fonts->SetFont(CommonHash("terminal6"))) {
        scale = 0.6f;
        if (!fonts->SetFont(CommonHash("debug"))) return;
    }
    fonts->SetCamera(QvCameraGetCurrentCamera());
    // Entry 12 of the font manager's colour table.
    constexpr uint32_t kColourEntry = 12;
    fonts->SetColour(kColourEntry);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    const float h = fonts->GetFontHeight() * scale;
    constexpr float kMargin = 0.045f;
    // Places the heading one line height inside the margin. With h = 0.03 it sits at y = 0.925,
    // and the rows follow at 0.895, 0.865 and so on.
    QvV2d anchor = {kMargin, 1.0f - kMargin - h};
    // Ample for a line: normally 42 characters, and 68 even if all four numbers took 11
    // characters.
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
    // All the refusals come before the matrix push, so none of them can leave it without its pop.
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
        // A centred label moves left by half its scaled width and its y drops by one line height;
        // any other only moves right by half a line height. At (0.5, 0.5), with a font width of
        // 0.2 and a height of 0.03, that gives (0.44, 0.47) or (0.515, 0.5).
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
// The comma expression makes the call part of initialising this constant, so the hooks are set
// during static initialisation and no start-up code has to do it. kDebugHooks is constexpr, so it
// is ready by then whatever the order, and its address stays valid for the whole run.
[[maybe_unused]] const bool kDebugHooksInstalled = (VFXSetDebugHooks(&kDebugHooks), true);

}  // namespace
