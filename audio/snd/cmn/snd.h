#pragma once

// The sound library's public frame: its two states (restored, initialized),
// the system options, the flat entry points that move between the states and
// the object layer over them, the library lock, the service entry point and
// the heap queries.
//
// Threads: the options and the states belong to the thread that initializes
// and restores the library. Every other thread that touches library state
// brackets its calls with SNDSYS_entercritical / SNDSYS_leavecritical.
//
// Failures: getters and setters answer 0 or a negative code (below). Misuse
// is fatal: it ends in SNDI_abort (sndi.h), which hands the message to the
// installed abort function and never returns.

#include <cstddef>
#include <cstdint>

// The library's interface version, checked by SNDSYS_init.
inline constexpr int32_t SND_VERSION = 0x90400;

// Result codes of the flat entry points.
enum : int32_t {
    SNDERR_NOTINIT_OBJ = -4,   // object layer: not initialized
    SNDERR_INVALID = -5,       // invalid argument or not supported here
    SNDERR_NOROOM = -6,        // too little room (heap map, packet-player table)
    SNDERR_BADVOICE = -8,      // invalid voice handle
    SNDERR_NOVOICE = -9,       // no voice or no free slot
    SNDERR_RINGFULL = -13,     // packet ring full
    SNDERR_NOTINIT = -14,      // SNDSYS_restore of a restored library
    SNDERR_NOTSUPPORTED = -15, // not supported by the hardware
};

// Render mode words: one play-location bit and one spatialize bit.
enum : uint16_t {
    SNDPLAYLOC_MAINCPU = 0x4,
    SNDPLAYLOC_SPU = 0x8,
    SNDPLAYLOC_IOPCPU = 0x100,
    SNDPLAYLOC_DSP = 0x200,
    SNDPLAYLOC_DS2D = 0x400,
    SNDSPATIAL_PAN = 0x20,
    SNDSPATIAL_DOLBY = 0x40,
};
inline constexpr uint16_t SNDPLAYLOC_MASK =
    SNDPLAYLOC_MAINCPU | SNDPLAYLOC_SPU | SNDPLAYLOC_IOPCPU | SNDPLAYLOC_DSP | SNDPLAYLOC_DS2D;
inline constexpr uint16_t SNDSPATIAL_MASK = SNDSPATIAL_PAN | SNDSPATIAL_DOLBY;
inline constexpr int SND_MAXRENDERMODES = 2;

// Receives the full text of a fatal error.
typedef void (*SNDABORTFUNC)(const char* text);

struct SNDSYSOPTS {
    // Capabilities (read-only).
    uint16_t minoutputrate;
    uint16_t maxoutputrate;
    uint8_t maxmaincpuvoices;
    uint8_t maxhwvoices;
    // Options.
    uint32_t randomseed;
    uint16_t maxbanks;
    uint16_t outputrate;
    uint8_t maincpuvoices;
    uint8_t iopcpuvoices;
    uint8_t spuvoices;
    uint8_t dspvoices;
    uint8_t hwvoices;
    float updateperiod;  // ms of the variable-rate clients; -1.0 = VBL (20 ms)
    uint8_t stealequal;
    uint8_t usesse;
    uint8_t resamplequality;
    uint8_t maxpacketplayers;
    uint8_t outputchannels;
    uint8_t outputlfe;
    uint8_t heapthreshold;  // percent
    uint8_t numrendermodes;
    uint16_t rendermodes[SND_MAXRENDERMODES];
    uint16_t defaultazimuths[3];
    // Callbacks: only abortfunc is ever called; the other words are kept.
    SNDABORTFUNC abortfunc;
    uintptr_t callbacks[4];
};

int32_t SNDSYS_getopts(SNDSYSOPTS* opts);
int32_t SNDSYS_setopts(const SNDSYSOPTS* opts);
int32_t SNDSYS_init(void* heap, int32_t heapSize, int32_t version);
// The heap's high-water percentage, or SNDERR_NOTINIT.
int32_t SNDSYS_restore();

// The output latency in milliseconds a caller takes off a played position:
// the device plays what it is handed, so 0, initialized or not.
int32_t SNDSYS_getlatency();

// The library lock; pairs nest up to 100 deep.
void SNDSYS_entercritical();
void SNDSYS_leavecritical();

typedef void (*SNDCLIENTFUNC)();
// Clients called on every 100 Hz server tick (at most 6).
void SNDSYS_add100hzclient(SNDCLIENTFUNC function);
void SNDSYS_remove100hzclient(SNDCLIENTFUNC function);
// Runs the server clients; outside the lock (the core runtime's timer calls it).
void SNDSYS_service();

// Links the ZuLayer3 decoders into the mixer; none is built yet, so it
// registers nothing.
void SNDSYS_linkzulayer3();

int32_t SNDMEM_gethighwater();
// Writes the heap map into `buffer` (or the debug output when null); 0, or
// SNDERR_NOROOM when the text does not fit.
int32_t SNDMEM_heapmap(char* buffer, int32_t bufferSize);

namespace Snd {

class System {
public:
    static int32_t Init(int32_t version);
    static int32_t ReInit();
    static int32_t Restore();
    static bool IsInitialized();

    static int32_t SetMaxBanks(uint16_t count);
    static int32_t GetMaxBanks(uint16_t* count);
    static int32_t SetMaxPacketPlayers(uint8_t count);
    static int32_t SetStealEqualPriority(uint8_t steal);
    static int32_t SetRandomSeed(uint32_t seed);
    static int32_t SetUpdateRate(float hz);
    static int32_t GetUpdateRate(float* hz);
    static int32_t GetNearestOutputRate(int32_t index, int32_t rate, int32_t* nearest);
    static int32_t SetOutputRate(int32_t index, int32_t rate);
    static int32_t GetOutputRate(int32_t index, int32_t* rate);
    // index 0 software voices, 2 hardware voices
    static int32_t GetMaxVoices(int32_t index, uint8_t* count);
    static int32_t SetVoices(int32_t index, uint8_t count);
    static int32_t GetVoices(int32_t index, uint8_t* count);
    static int32_t SetResampleQuality(int32_t index, float fraction);
    static int32_t GetResampleQuality(int32_t index, float* fraction);
    static int32_t SetAbortFunction(SNDABORTFUNC function);

    // Output modes: 0 "Mono" .. 8 "Dolby ProLogic II"; only 5.1 (3) is supported.
    static int32_t GetOutputModeName(int32_t mode, const char** name);
    static int32_t IsOutputModeSupported(int32_t mode, bool* supported);
    static int32_t SetOutputMode(int32_t mode);
    static int32_t GetPlatformOutputMode(int32_t* mode);

    // Members with no effect on this console: they run the guard and answer
    // SNDERR_INVALID, except SetPlatformWord (accepts, 0) and SetUserCallbacks
    // (stores two words that are never called).
    static int32_t SetCpuAffinity();
    static int32_t SetIopOption(uint8_t value);
    static int32_t SetSpuOption(uint32_t value);
    static int32_t SetDspOption(float value);
    static int32_t SetIopBuffers(uint32_t first, uint32_t second);
    static int32_t SetSpuBuffers(uint32_t first, uint32_t second);
    static int32_t SetDspBuffers(uint32_t first, uint32_t second);
    static int32_t SetDolbyOption(uint8_t value);
    static int32_t SetPlatformWord(uint32_t value);
    static int32_t SetUserCallbacks(uintptr_t first, uintptr_t second);

    // Sharing the lock with the interface registry, and the core runtime.
    static int32_t VectorToKoriMutex();
    static int32_t VectorToBasalt();
};

class Memory {
public:
    static int32_t SetHeap(int32_t index, void* base, int32_t size);
    static int32_t GetHeap(int32_t index, void** base, int32_t* size);
    static int32_t SetHeapThreshold(int32_t index, float fraction);
    static int32_t GetHeapThreshold(int32_t index, float* fraction);
};

}  // namespace Snd
