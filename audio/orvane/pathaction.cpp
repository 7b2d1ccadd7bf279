// Actions of queued events. Until the full executor arrives every action
// finishes when run; appending builds the one-action events of branch calls.
#include "audio/orvane/pathi.h"

namespace {

constexpr uint32_t kDoneBit = 1u << 15;
#ifndef HALDEN_FINAL
int g_heldKind = -1;
#endif

}  // namespace

int PATHI_doaction(uint8_t* event, uint8_t* action) {
    (void)event;
    const uint32_t w1 = LoadLE32(action + 4);
#ifndef HALDEN_FINAL
    if (static_cast<int>((w1 >> 8) & 0x7F) == g_heldKind) return 0;
#endif
    PathStoreLE32(action + 4, w1 | kDoneBit);
    return 1;
}

#ifndef HALDEN_FINAL
void PATHI_holdactionkindfortest(int kind) { g_heldKind = kind; }
#endif
