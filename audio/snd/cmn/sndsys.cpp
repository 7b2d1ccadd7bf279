// The library's two states, its options and the object layer over the flat
// entry points.
#include <cstring>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/cmn/sndpktplay.h"
#include "audio/snd/cmn/sndvelm.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/mix/unpackzulayer3.h"
#include "audio/snd/xbox/sndplat.h"

namespace {

constexpr int kVersionMajor = 9;
constexpr int kVersionMinor = 4;
constexpr int kVersionPatch = 0;
constexpr const char* kBanner = "Halden sound library";

// Marks the object layer used, or the obsolete entry points when called from
// outside it, and refuses the mix of both.
void Guard(bool objectLayer) {
    if (objectLayer)
        g_snd.objectUsed = true;
    else if (!g_snd.insideObject)
        g_snd.obsoleteUsed = true;
    if (g_snd.objectUsed && g_snd.obsoleteUsed)
        SNDI_ABORT("Snd::System - MIXING CALLS TO OBSOLETE SNDSYS_getopts, SNDSYS_setopts, SNDSYS_init, AND "
                   "SNDSYS_restore WITH Snd::System EQUIVALENTS IS ILLEGAL.\n");
}

// Runs a flat entry point on behalf of the object layer.
template <typename F>
auto Inside(F f) {
    const bool was = g_snd.insideObject;
    g_snd.insideObject = true;
    auto result = f();
    g_snd.insideObject = was;
    return result;
}

// Copies everything but the read-only capabilities.
void CopyOptions(SNDSYSOPTS* to, const SNDSYSOPTS& from) {
    SNDSYSOPTS copy = from;
    copy.minoutputrate = to->minoutputrate;
    copy.maxoutputrate = to->maxoutputrate;
    copy.maxmaincpuvoices = to->maxmaincpuvoices;
    copy.maxhwvoices = to->maxhwvoices;
    *to = copy;
}

bool OneBit(uint16_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

const char* PlayLocName(uint16_t mode) {
    switch (mode & SNDPLAYLOC_MASK) {
    case SNDPLAYLOC_MAINCPU: return "Main CPU software audio rendering.";
    case SNDPLAYLOC_IOPCPU: return "IOP CPU software audio rendering.";
    case SNDPLAYLOC_SPU: return "SPU Hardware.";
    case SNDPLAYLOC_DS2D: return "DS2D Hardware.";
    case SNDPLAYLOC_DSP: return "DSP Hardware.";
    default: return "";
    }
}

void CheckRenderModes() {
    const SNDSYSOPTS& o = g_snd.opts;
    for (int i = 0; i < o.numrendermodes && i < SND_MAXRENDERMODES; ++i) {
        if (!OneBit(o.rendermodes[i] & SNDPLAYLOC_MASK))
            SNDI_ABORT("Snd::System::Set* - A SINGLE PLAYLOC MODE MUST BE SPECIFIED PER RENDER MODE INDEX.\n");
        if (!OneBit(o.rendermodes[i] & SNDSPATIAL_MASK))
            SNDI_ABORT("Snd::System::Set* - A SINGLE SPATIALIZE MODE MUST BE SPECIFIED PER RENDER MODE INDEX.\n");
    }
}

void ReportInit() {
    const SNDSYSOPTS& o = g_snd.snapshot;
    SNDI_printf("[SNDSYS_init] Random seed: %x.\n", o.randomseed);
    SNDI_printf("[SNDSYS_init] Output rate: %i.\n", o.outputrate);
    SNDI_printf("[SNDSYS_init] Output channels: %i.\n", o.outputchannels);
    SNDI_printf("[SNDSYS_init] Output LFE: %i.\n", o.outputlfe);
    SNDI_printf("[SNDSYS_init] Max banks: %i.\n", o.maxbanks);
    if (o.maincpuvoices) SNDI_printf("[SNDSYS_init] Main CPU voices: %i.\n", o.maincpuvoices);
    if (o.iopcpuvoices) SNDI_printf("[SNDSYS_init] IOP CPU voices: %i.\n", o.iopcpuvoices);
    if (o.spuvoices) SNDI_printf("[SNDSYS_init] SPU voices: %i.\n", o.spuvoices);
    if (o.hwvoices) SNDI_printf("[SNDSYS_init] DS2D HW voices: %i.\n", o.hwvoices);
    if (o.dspvoices) SNDI_printf("[SNDSYS_init] DSP voices: %i.\n", o.dspvoices);
    SNDI_printf("[SNDSYS_init] Resample quality: %i%%.\n", o.resamplequality);
    SNDI_printf("[SNDSYS_init] Update period: %f", static_cast<double>(g_snd.workingPeriod));
    if (o.updateperiod == -1.0f)
        SNDI_printf(" (VBL)\n");
    else
        SNDI_printf(" (%f)\n", static_cast<double>(o.updateperiod));
    if (o.usesse) SNDI_printf("[SNDSYS_init] Detected and using SSE instructions.\n");
    for (int i = 0; i < o.numrendermodes && i < SND_MAXRENDERMODES; ++i) {
        SNDI_printf("[SNDSYS_init] Render mode %i is ", i);
        if (o.rendermodes[i] & SNDSPATIAL_PAN) SNDI_printf("Pan ");
        if (o.rendermodes[i] & SNDSPATIAL_DOLBY) SNDI_printf("Dolby ");
        SNDI_printf("spatialized ");
        SNDI_printf("%s", PlayLocName(o.rendermodes[i]));
        SNDI_printf("\n");
    }
}

// The layout, default azimuths and speaker table for the options' channels.
void SetUpLayout() {
    g_snd.channelCount = g_snd.snapshot.outputchannels + g_snd.snapshot.outputlfe;
    SNDSYS_entercritical();
    SNDI_buildspeakertable(g_snd.channelCount);
    SNDSYS_leavecritical();
}

void FreeSpeakerTableLocked() {
    SNDSYS_entercritical();
    SNDI_freespeakertable();
    SNDSYS_leavecritical();
}

void ClearPending() {
    g_snd.pendingMode = g_snd.pendingSoftVoices = g_snd.pendingHwVoices = g_snd.pendingRate = false;
}

}  // namespace

void SNDI_objectguard() { Guard(true); }

// ------------------------------------------------------------- flat layer

int32_t SNDSYS_getopts(SNDSYSOPTS* opts) {
    Guard(false);
    int32_t result = 0;
    if (!g_snd.defaultsFilled) {
        g_snd.defaultsFilled = true;
        SNDSYSOPTS& o = g_snd.opts;
        // The callbacks are not options: an abort function set before the
        // first read stays.
        const SNDABORTFUNC abortfunc = o.abortfunc;
        o = SNDSYSOPTS{};
        o.abortfunc = abortfunc;
        o.maxbanks = 16;
        o.heapthreshold = 90;
        o.stealequal = 1;
        o.updateperiod = -1.0f;
        o.numrendermodes = SND_MAXRENDERMODES;
        g_snd.snapshot = o;
        if (g_snd.state) SNDI_ABORT("SNDSYS_getopts - GOT CAPS WHILE LIBRARY ACTIVE.\n");
        result = SNDPLATFORM_getcaps();
    }
    if (opts != nullptr) *opts = g_snd.opts;
    return result;
}

int32_t SNDSYS_setopts(const SNDSYSOPTS* opts) {
    Guard(false);
    if (opts != nullptr) CopyOptions(&g_snd.opts, *opts);
    SNDPLATFORM_setopts();
    g_snd.snapshot = g_snd.opts;
    return 0;
}

int32_t SNDSYS_init(void* heap, int32_t heapSize, int32_t version) {
    Guard(false);
    if (version != SND_VERSION)
        SNDI_ABORT("SNDSYS_init - APPLICATION COMPILED WITH SND.H VERSION %i.%02i.%02i, BUT LINKED WITH LIBRARY VER "
                   "%i.%02i.%02i. MAKE SURE TO USE THE PROPER SND.H FOR YOUR SND LIBRARY.\n",
                   version >> 16, (version & 0xFF00) >> 8, version & 0xFF, kVersionMajor, kVersionMinor,
                   kVersionPatch);
    SNDI_printf("SNDlibauthor: %s V%i.%02i.%02i\n", kBanner, kVersionMajor, kVersionMinor, kVersionPatch);
    if (g_snd.state) return 0;

    if (heap == nullptr) SNDI_ABORT("SNDSYS_create - HEAP POINTER WAS NULL.\n");
    if (heapSize < static_cast<int32_t>(SNDMEM_LIMITSLACK + SNDMEM_ENTRYBYTES))
        SNDI_ABORT("SNDSYS_create - HEAP OF %i BYTES TOO SMALL.\n", heapSize);
    SNDI_memclear(heap, heapSize);
    SNDMEMI_init(heap, heapSize);

    if (g_snd.totalVoices == 0) {
        SNDSYSOPTS opts;
        const int32_t result = SNDSYS_getopts(&opts);
        if (result < 0) return result;
        SNDSYS_setopts(&opts);
    }
    CheckRenderModes();
    if (g_snd.opts.heapthreshold > 100)
        SNDI_ABORT("Snd::Memory::SetHeapThreshold - ILLEGAL VALUE. USE A RANGE BETWEEN 0.0 - 1.0.\n");

    SNDI_seedrandom(g_snd.opts.randomseed);
    SNDI_mutexcreate();
    g_snd.snapshot = g_snd.opts;
    g_snd.state = 1;

    SNDSYS_entercritical();
    SNDVOICEI_allocrecords();
    const int32_t bankListBytes = g_snd.snapshot.maxbanks * static_cast<int32_t>(sizeof(SNDBANKENTRY));
    g_snd.bankList = static_cast<uint8_t*>(SNDMEMI_allocid("Bank List Array", bankListBytes));
    SNDI_memclear(g_snd.bankList, bankListBytes);
    SNDSYS_leavecritical();

    g_snd.serverTick = 0;
    g_snd.masterVolume = 1.0f;
    g_snd.bankRemovalCount = 0;
    g_snd.count100hz = 0;
    g_snd.countServer = 0;

    const int32_t platform = SNDPLATFORM_init();
    if (platform < 0) {
        SNDPLATFORM_restore();
        SNDI_mutexdestroy();
        g_snd.state = 0;
        return platform;
    }
    SetUpLayout();
    ReportInit();
    return 0;
}

int32_t SNDSYS_getlatency() { return 0; }

int32_t SNDSYS_restore() {
    if (!g_snd.state) return SNDERR_NOTINIT;
    SNDI_CHECKOUTSIDE("SNDSYS_restore");
    Guard(false);
    if (g_snd.aborted) return 0;

    if (g_snd.moduleshutdown != nullptr) g_snd.moduleshutdown();
    SNDI_restorestreams();
    SNDPKTPLAYI_restore();
    FreeSpeakerTableLocked();
    SNDI_removebanks(-1);

    SNDPLATFORM_restore();
    SNDSYS_entercritical();
    SNDVOICEI_freerecords();
    SNDMEMI_free(g_snd.bankList);
    g_snd.bankList = nullptr;
    SNDSYS_leavecritical();

    SNDMEM_heapmap(nullptr, 0);
    const int32_t percent = SNDMEM_gethighwater();
    g_snd.state = 0;
    SNDI_mutexdestroy();
    SNDI_printf("[Snd::System::Restore] %i%% of the SND Library heap was utilized.\n", percent);
    if (g_snd.varClients.count > 0)
        SNDI_ABORT("Snd::System::Restore - INTERNAL ERROR, VARIABLE CLIENTS: %i\n", g_snd.varClients.count);
    return percent;
}

// ------------------------------------------------------------ object layer

namespace Snd {

namespace {

int32_t Translate(int32_t code) {
    switch (code) {
    case 0: return 0;
    case -19: return -1;
    case -18: return -7;
    case -15: return -8;
    case -14: return -4;
    case -10: return -9;
    case -9:
    case -6: return -2;
    case -8: return -10;
    case -7: return -11;
    default: return -6;
    }
}

// Reads the options into `opts`; the translated failure, or 0.
int32_t ReadOptions(SNDSYSOPTS* opts) { return Translate(Inside([&] { return SNDSYS_getopts(opts); })); }
void WriteOptions(const SNDSYSOPTS& opts) { Inside([&] { return SNDSYS_setopts(&opts); }); }

// Reads, edits and writes back the options.
template <typename F>
int32_t EditOptions(F edit) {
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    edit(opts);
    WriteOptions(opts);
    return 0;
}

}  // namespace

int32_t TranslateResult(int32_t code) { return Translate(code); }

int32_t System::Init(int32_t version) {
    Guard(true);
    if (g_snd.heapBase == nullptr) SNDI_ABORT("Snd::SYSTEM::Init - MAIN CPU SND HEAP MUST BE SET FIRST.\n");
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    ClearPending();
    MIX_setoutputtap(false);
    WriteOptions(opts);
    Inside([&] { return SNDSYS_init(g_snd.heapBase, g_snd.heapSize, version); });
    return 0;
}

int32_t System::ReInit() {
    Guard(true);
    if (!g_snd.state) {
        SNDI_ABORT("Snd::System::ReInit - REINIT CAN ONLY BE CALLED WHEN SND IS IN THE INITIALIZED STATE.\n");
    }
    uint16_t active[6];
    if (SNDI_countactivevoices(active) > 0)
        SNDI_ABORT("Snd::System::ReInit - REINIT SHOULD ONLY BE CALLED WHEN NO VOICES ARE ACTIVE.\n");
    if (MIX_fxbusinuse())
        SNDI_ABORT("Snd::System::ReInit - REINIT CAN ONLY BE CALLED IF NO GLOBAL EFFECTS BUSES ARE ACTIVE.\n");

    FreeSpeakerTableLocked();
    SNDPLATFORM_restore();

    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    if (g_snd.pendingMode) g_snd.outputMode = g_snd.pendingModeValue;
    if (g_snd.pendingSoftVoices) opts.maincpuvoices = g_snd.pendingSoftVoicesValue;
    if (g_snd.pendingRate) opts.outputrate = static_cast<uint16_t>(g_snd.pendingRateValue);
    if (g_snd.pendingHwVoices) opts.hwvoices = g_snd.pendingHwVoicesValue;
    ClearPending();

    // Restored for the write, so the options are validated, not reverted.
    g_snd.state = 0;
    WriteOptions(opts);
    g_snd.state = 1;

    SNDSYS_entercritical();
    SNDVOICEI_freerecords();
    SNDVOICEI_allocrecords();
    SNDSYS_leavecritical();
    SNDPLATFORM_init();
    SetUpLayout();
    return 0;
}

int32_t System::Restore() {
    Guard(true);
    Inside([] { return SNDSYS_restore(); });
    g_snd.heapBase = nullptr;
    g_snd.heapSize = 0;
    return 0;
}

bool System::IsInitialized() { return g_snd.state == 1; }

int32_t System::SetMaxBanks(uint16_t count) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) { o.maxbanks = count; });
}

int32_t System::GetMaxBanks(uint16_t* count) {
    Guard(true);
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *count = opts.maxbanks;
    return 0;
}

int32_t System::SetMaxPacketPlayers(uint8_t count) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) { o.maxpacketplayers = count; });
}

int32_t System::SetStealEqualPriority(uint8_t steal) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) { o.stealequal = steal; });
}

int32_t System::SetRandomSeed(uint32_t seed) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) { o.randomseed = seed; });
}

int32_t System::SetUpdateRate(float hz) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) {
        if (hz >= 0.0f) o.updateperiod = 1000.0f / hz;
    });
}

int32_t System::GetUpdateRate(float* hz) {
    Guard(true);
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *hz = opts.updateperiod >= 0.0f ? 1000.0f / opts.updateperiod : opts.updateperiod;
    return 0;
}

int32_t System::GetNearestOutputRate(int32_t index, int32_t rate, int32_t* nearest) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *nearest = rate < opts.minoutputrate ? opts.minoutputrate : rate > opts.maxoutputrate ? opts.maxoutputrate : rate;
    return 0;
}

int32_t System::SetOutputRate(int32_t index, int32_t rate) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    if (rate > 65535) rate = 65535;
    if (g_snd.state) {
        g_snd.pendingRate = true;
        g_snd.pendingRateValue = rate;
        return 0;
    }
    return EditOptions([&](SNDSYSOPTS& o) { o.outputrate = static_cast<uint16_t>(rate); });
}

int32_t System::GetOutputRate(int32_t index, int32_t* rate) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *rate = opts.outputrate;
    return 0;
}

int32_t System::GetMaxVoices(int32_t index, uint8_t* count) {
    Guard(true);
    if (index != 0 && index != 2) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *count = index == 0 ? opts.maxmaincpuvoices : opts.maxhwvoices;
    return 0;
}

int32_t System::SetVoices(int32_t index, uint8_t count) {
    Guard(true);
    if (index != 0 && index != 2) return SNDERR_INVALID;
    if (g_snd.state) {
        if (index == 0) {
            g_snd.pendingSoftVoices = true;
            g_snd.pendingSoftVoicesValue = count;
        } else {
            g_snd.pendingHwVoices = true;
            g_snd.pendingHwVoicesValue = count;
        }
        return 0;
    }
    return EditOptions([&](SNDSYSOPTS& o) { (index == 0 ? o.maincpuvoices : o.hwvoices) = count; });
}

int32_t System::GetVoices(int32_t index, uint8_t* count) {
    Guard(true);
    if (index != 0 && index != 2) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *count = index == 0 ? opts.maincpuvoices : opts.hwvoices;
    return 0;
}

int32_t System::SetResampleQuality(int32_t index, float fraction) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    return EditOptions([&](SNDSYSOPTS& o) { o.resamplequality = static_cast<uint8_t>(fraction * 100.0f); });
}

int32_t System::GetResampleQuality(int32_t index, float* fraction) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *fraction = opts.resamplequality / 100.0f;
    return 0;
}

int32_t System::SetAbortFunction(SNDABORTFUNC function) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) { o.abortfunc = function; });
}

int32_t System::SetCpuAffinity() { Guard(true); return SNDERR_INVALID; }
int32_t System::SetIopOption(uint8_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetSpuOption(uint32_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetDspOption(float) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetIopBuffers(uint32_t, uint32_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetSpuBuffers(uint32_t, uint32_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetDspBuffers(uint32_t, uint32_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetDolbyOption(uint8_t) { Guard(true); return SNDERR_INVALID; }
int32_t System::SetPlatformWord(uint32_t) { Guard(true); return 0; }
int32_t System::SetUserCallbacks(uintptr_t first, uintptr_t second) {
    Guard(true);
    return EditOptions([&](SNDSYSOPTS& o) {
        o.callbacks[0] = first;
        o.callbacks[1] = second;
    });
}

int32_t Memory::SetHeap(int32_t index, void* base, int32_t size) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    if (g_snd.state)
        SNDI_ABORT("Snd::Memory::SetHeap - A HEAP CAN ONLY BE SET WHEN SND IS IN A RESTORED STATE.\n");
    g_snd.heapBase = static_cast<uint8_t*>(base);
    g_snd.heapSize = size;
    return 0;
}

int32_t Memory::GetHeap(int32_t index, void** base, int32_t* size) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    if (!g_snd.state) return SNDERR_NOTINIT_OBJ;
    *base = g_snd.heapBase;
    *size = g_snd.heapSize;
    return 0;
}

int32_t Memory::SetHeapThreshold(int32_t index, float fraction) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    if (!(fraction >= 0.0f && fraction <= 1.0f))
        SNDI_ABORT("Snd::Memory::SetHeapThreshold - THRESHOLD RANGE IS 0.0 TO 1.0.\n");
    if (g_snd.state)
        SNDI_ABORT("Snd::Memory::SetHeapThreshold - A HEAP THRESHOLD CAN ONLY BE SET WHEN SND IS IN A RESTORED "
                   "STATE.\n");
    return EditOptions([&](SNDSYSOPTS& o) { o.heapthreshold = static_cast<uint8_t>(fraction * 100.0f); });
}

int32_t Memory::GetHeapThreshold(int32_t index, float* fraction) {
    Guard(true);
    if (index != 0) return SNDERR_INVALID;
    SNDSYSOPTS opts;
    if (const int32_t r = ReadOptions(&opts); r < 0) return r;
    *fraction = opts.heapthreshold / 100.0f;
    return 0;
}

}  // namespace Snd

void SNDI_resetfortests() {
    SNDDRV_resetfortests();
    SNDI_resetlockfortests();
    SNDPLATFORM_resetfortests();
    MIX_resetfortests();
    SNDPKTPLAYI_restore();
    SNDSTRMI_resetfortests();
    SNDVELMI_resetfortests();
    g_snd = SndModule{};
}

void SNDSYS_linkzulayer3() { SFILTER_registerzulayer3(); }
