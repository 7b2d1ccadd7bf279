#pragma once

// The effects' debug tools: a "VFX" page in the game's debug menu and, with
// "show stats" on, a table of the live effects grouped by init, printed over
// the picture at the end of each camera's effect rendering. The menu exists
// in the Debug and Release builds, the table in the Debug build; in Final
// these do nothing. Main thread only.

#include <cstdint>

#include "pyra/shared/vfxguid.h"
#include "pyra/src/teffect.h"
#include "pyra/src/vfxmanager.h"

// Builds the page once (again only after DestroyMenu) and hangs it in the
// top menu when there is one.
void VFXDebug_BuildMenu();
// Deletes every item the build made, and with them the page.
void VFXDebug_DestroyMenu();
// Once per camera while it is the effects' current camera.
void VFXDebug_DrawStats();
// After texture refreshes; the debug tools hold no textures.
void VFXDebug_RefreshHook();
// Labels in the "debug" font at scale 0.6 in palette colour 12, over an
// identity 2D transform; a centred label moves left by half its width and
// down by the font's height, another right by half the height.
void VFXDebug_DrawLabels(QvCamera* camera, const VFXDebugLabel* labels, int32_t count);

// One line of the table: an init and the figures of its live effects.
struct VFXStatsRow {
    VFXGuid name;
    VFXStats stats;
};
constexpr int32_t VFXSTATS_MAXROWS = 32;

namespace Pyra {
// The show-stats switch of the page.
bool* GetShowStatsFlag();
// Gathers the table from the live effects in list order; answers the rows.
// A 33rd init ends the gathering: effects after it are not counted.
int32_t GatherStatsRows(VFXStatsRow* rows);
// The table's text lines as DrawStats prints them, header first.
int32_t FormatStatsLine(char* out, uint32_t size, const VFXStatsRow* row);
}  // namespace Pyra
