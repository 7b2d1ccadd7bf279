// The effect bus globals: per bus a send buffer pointer, an enabled flag, a
// residue and the list of installed effects.
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/mix/mixi.h"

namespace {

MIXFXGLOBALS g_fx;
void* g_fxwords = nullptr;  // send pointers, enabled flags and residues in one block

}  // namespace

MIXFXGLOBALS& MIXI_fxglobals() { return g_fx; }

void MIX_createFxglobals() {
    const int32_t bytes = MIX_FXBUSES * static_cast<int32_t>(sizeof(float*) + sizeof(int32_t) + sizeof(float));
    g_fxwords = SNDMEMI_allocid("Global FX mems", bytes);
    SNDI_memclear(g_fxwords, bytes);
    uint8_t* p = static_cast<uint8_t*>(g_fxwords);
    g_fx.sendbuffers = reinterpret_cast<float**>(p);
    g_fx.enabled = reinterpret_cast<int32_t*>(p + MIX_FXBUSES * sizeof(float*));
    g_fx.residues = reinterpret_cast<float*>(p + MIX_FXBUSES * (sizeof(float*) + sizeof(int32_t)));
    const int32_t headBytes = MIX_FXBUSES * static_cast<int32_t>(sizeof(MIXFXNODE*));
    g_fx.heads = static_cast<MIXFXNODE**>(SNDMEMI_allocid("Global FX mems", headBytes));
    SNDI_memclear(g_fx.heads, headBytes);
    g_fx.idlecount = 0;
    g_fx.created = true;
}

// An installed effect; its network is freed by the effect's removal.
struct MIXFXNODE {
    MIXFXNODE* next;
};

void MIX_destroyFxglobals() {
    if (!g_fx.created)
        SNDI_ABORT("MIX_destroyFxglobals - INTERNAL ERROR: func. called before MIX_createFxglobals.\n");
    SNDMEMI_free(g_fxwords);
    g_fxwords = nullptr;
    for (int32_t b = 0; b < MIX_FXBUSES; ++b) {
        MIXFXNODE* node = g_fx.heads[b];
        while (node != nullptr) {
            MIXFXNODE* next = node->next;
            SNDMEMI_free(node);
            node = next;
        }
    }
    SNDMEMI_free(g_fx.heads);
    g_fx = MIXFXGLOBALS{};
}

#if !defined(HALDEN_FINAL)
void MIXI_resetfxfortests() {
    g_fx = MIXFXGLOBALS{};
    g_fxwords = nullptr;
}
#endif
