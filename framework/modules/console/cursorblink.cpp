// The console's blinking cursor.
#include "framework/modules/console/cursorblink.h"

#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/time/gametime.h"

void CursorBlink::Draw(float scale) {
    const uint32_t now = GetGameTimeMs();
    // The clock's difference as a signed count, so that a wrap of the
    // millisecond counter keeps the rhythm.
    if (static_cast<int32_t>(now - last) > kHalfPeriodMs) {
        remaining = kHalfPeriodMs;
        last = now;
    }
    if (remaining <= 0) return;
    remaining -= static_cast<int32_t>(now - last);
    last = now;
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    QvV2d at = {x, y};
    pFonts->DrawText(&at, scale, "_");
}
