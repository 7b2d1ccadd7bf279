// The driver thread and its mixing schedule: every 10 ms it fills the output
// ring ahead of the device's read position, running the server tick every
// outputrate / 100 frames on 16-frame boundaries.
#include <atomic>

#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/mix/mix.h"
#include "audio/snd/xbox/sndplat.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace sound = platform::sound;
namespace kernel = platform::kernel;

namespace {

// Mixes audio into a ring that the device plays in a loop, keeping the write position a fixed lead
// ahead of the play cursor. A time-critical thread runs one pass per period under the library
// lock. Each pass works out how far to fill, and the fill loop cuts that span into blocks at
// server ticks, so tick timing follows frames mixed and not the wall clock. The schedule record
// carries write position and tick countdown from pass to pass. Create the ring before passes can
// mix, and stop the thread before destroying it.
constexpr uint32_t kPeriodMs = 10;
constexpr size_t kStackBytes = 32768;
// Must be a power of two, because positions are rounded down with the mask kFrameAlign - 1.
constexpr int32_t kFrameAlign = 16;
// In ticks of 10 ms, so the tick and frame counts restart about every five minutes.
constexpr int32_t kMaxTickCounter = 30000;
constexpr float kAccumulatorWrap = 30.0f;
constexpr int32_t kRingMs = 50;
// Must stay below kRingMs: SNDDRV_updatemixer wraps its target with a single subtraction.
constexpr int32_t kLeadMs = 20;
constexpr int kStopPolls = 1000;

struct DriverModule {
    bool threadEnabled = true;
    std::atomic<bool> run{false};
    // Set by the starter, not by the thread, so a stop that comes before the thread first runs
    // still waits for it.
    std::atomic<bool> running{false};
    kernel::ThreadHandle thread = nullptr;
    uint32_t nextWake = 0;
    SNDDRVSCHEDULE schedule{};
    sound::BufferHandle ring = sound::kNoBuffer;
    int16_t* ringMemory = nullptr;
};
DriverModule g_drv;
// Woken only to end the thread's wait early at stop.
kernel::Event g_wake(kernel::ResetMode::Auto);

// Samples per interleaved frame, taken as 6 while no channel count is set.
int32_t Channels() { return g_snd.channelCount > 0 ? g_snd.channelCount : 6; }

uint32_t DriverThread(uintptr_t) {
    while (g_drv.run.load()) {
        SNDDRV_pass();
        // An absolute schedule: a late pass is followed by shorter waits.
        g_drv.nextWake += kPeriodMs;
        // The signed difference stays right when the millisecond counter wraps, and goes negative
        // when a pass overran. The thread then still waits 1 ms.
        const int32_t wait = static_cast<int32_t>(g_drv.nextWake - kernel::MillisecondTicks());
        g_wake.Wait(wait > 0 ? static_cast<uint32_t>(wait) : 1);
    }
    g_drv.running.store(false);
    return 0;
}

// Runs the variable-rate clients on ticks where the rounded accumulator changes. With an increment
// of 0.6, sums of 0.7, 1.3 and 1.9 round to 1, 1 and 2, so the middle tick is skipped. At most one
// round of calls happens per tick, however large the increment.
void RunVariableClients() {
    SNDDRVSCHEDULE& s = g_drv.schedule;
    const int32_t rounded = static_cast<int32_t>(s.accumulator + 0.5f);
    if (s.accumulator > kAccumulatorWrap) s.accumulator -= kAccumulatorWrap;
    if (rounded == s.lastRounded) return;
    s.lastRounded = rounded;
    for (SNDLINKNODE* n = g_snd.varClients.head; n != nullptr;) {
        // Since next is read before the call, a callback must leave the following node in the
        // list.
        SNDLINKNODE* next = n->next;  // a callback may remove its own node
        SNDVARCLIENT* client = reinterpret_cast<SNDVARCLIENT*>(n);
        client->callback(client->context);
        n = next;
    }
}

// Software voices that end by themselves free their voice records.
void MixerVoiceEnded(int32_t mixerVoice) {
    // Mixer voices are numbered after the hardware voices, hence the offset. A record that is
    // already free is left alone.
    const SNDVOICE* v = SNDVOICEI_record(SNDI_opts().hwvoices + mixerVoice);
    if (v != nullptr && v->state != SNDVOICE_FREE) SNDVOICEI_free(SNDI_opts().hwvoices + mixerVoice);
}

}  // namespace

void SNDDRV_setthreadenabled(bool enabled) { g_drv.threadEnabled = enabled; }

// If the thread can't be created, both flags are cleared and the handle stays null, which makes a
// later stop return at once.
void SNDDRV_startthread() {
    if (!g_drv.threadEnabled) return;
    g_drv.run.store(true);
    g_drv.running.store(true);
    g_drv.nextWake = kernel::MillisecondTicks();
    g_drv.thread = kernel::StartThread(DriverThread, 0, kStackBytes, kernel::kThreadPriorityTimeCritical);
    if (g_drv.thread == nullptr) {
        g_drv.run.store(false);
        g_drv.running.store(false);
    }
}

// Don't call this while holding the lock that SNDDRV_pass takes: the thread could be waiting for
// it and would never clear running.
void SNDDRV_stopthread() {
    if (g_drv.thread == nullptr) return;
    g_drv.run.store(false);
    // The event stays set until a wait consumes it, so the signal isn't lost if the thread is in
    // the middle of a pass.
    g_wake.Set();
    while (g_drv.running.load()) kernel::SleepMilliseconds(0);
    kernel::JoinThread(g_drv.thread, kernel::kWaitInfinite);
    kernel::CloseThread(g_drv.thread);
    g_drv.thread = nullptr;
}

void SNDDRV_pass() {
    g_snd.lockOps.lock();
    // With the lock just taken, no critical section may still be open. A nonzero count means the
    // lock failed to keep another thread out.
    if (g_snd.nesting != 0) SNDI_ABORT("SNDDRV_Thread - MUTEX CODE FAILED.\n");
    SNDDRV_updatemixer();
    SNDFX_levelstep();
    g_snd.lockOps.unlock();
}

// Starting the ring comes last, after its memory has been attached and cleared, so the device
// begins with silence.
void SNDDRV_createring() {
    const SNDSYSOPTS& o = SNDI_opts();
    SNDSYS_entercritical();
    const MIXINIT init{static_cast<uint32_t>(o.outputrate), MixerVoiceEnded, o.maincpuvoices,
                       static_cast<uint8_t>(sound::kRingChannels), 1};
    MIX_init(&init);
    SNDSYS_leavecritical();
    SNDDRVSCHEDULE& s = g_drv.schedule;
    s = SNDDRVSCHEDULE{};
    s.accumulator = 0.1f;
    // At 48000 Hz the lead is 960 frames and the ring 2400. At 44100 Hz they are 882 and 2192, the
    // ring being rounded down from 2205.
    s.leadFrames = o.outputrate * kLeadMs / 1000;
    s.ringFrames = (o.outputrate * kRingMs / 1000) & ~(kFrameAlign - 1);

    sound::Device& device = sound::Get();
    if (device.CreateRing(o.outputrate, &g_drv.ring) != sound::Result::kOk)
        SNDI_ABORT("Snd::System::Init - COULDN'T CREATE DIRECTSOUND MIX BUFFER.\n");
    const int32_t bytes = s.ringFrames * static_cast<int32_t>(sound::kRingFrameBytes);
    SNDSYS_entercritical();
    g_drv.ringMemory = static_cast<int16_t*>(SNDMEMI_allocid("XBOX mix buf", bytes));
    SNDSYS_leavecritical();
    if (device.AttachSamples(g_drv.ring, g_drv.ringMemory, static_cast<uint32_t>(bytes)) != sound::Result::kOk)
        SNDI_ABORT("Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER DATA.\n");
    if (device.SetPlayCursor(g_drv.ring, 0) != sound::Result::kOk)
        SNDI_ABORT("Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER POSITION.\n");
    SNDI_memclear(g_drv.ringMemory, bytes);
    sound::BinLevel bins[sound::kRingChannels];
    for (uint32_t k = 0; k < sound::kRingChannels; ++k) bins[k] = {k, sound::kLevelUnity};
    if (device.SetBinLevels(g_drv.ring, bins, sound::kRingChannels) != sound::Result::kOk)
        SNDI_ABORT("Snd::System::Init - COULDN'T SET DIRECTSOUND MIX BUFFER BINS.\n");
    if (device.Start(g_drv.ring, true) != sound::Result::kOk)
        SNDI_ABORT("Snd::System::Init - COULDN'T PLAY DIRECTSOUND MIX BUFFER.\n");
}

// Stops and releases the device buffer before freeing the samples it plays from. Without a ring or
// memory those steps are skipped, but MIX_restore still runs.
void SNDDRV_destroyring() {
    sound::Device& device = sound::Get();
    if (g_drv.ring != sound::kNoBuffer) {
        if (device.Stop(g_drv.ring) != sound::Result::kOk)
            SNDI_ABORT("Snd::System::Init - COULDN'T STOP DIRECTSOUND MIX BUFFER.\n");
        // Stopping is immediate on our device; the poll is bounded all the same.
        for (int i = 0; i < kStopPolls; ++i) {
            bool playing = false;
            if (device.IsPlaying(g_drv.ring, &playing) != sound::Result::kOk)
                SNDI_ABORT("iSNDserve - COULDN'T GET BUFFER STATUS.\n");
            if (!playing) break;
            kernel::SleepMilliseconds(0);
        }
        if (device.ReleaseBuffer(g_drv.ring) != sound::Result::kOk)
            SNDI_ABORT("Snd::System::Init - COULDN'T RELEASE DIRECTSOUND MIX BUFFER.\n");
        g_drv.ring = sound::kNoBuffer;
    }
    SNDSYS_entercritical();
    if (g_drv.ringMemory != nullptr) SNDMEMI_free(g_drv.ringMemory);
    g_drv.ringMemory = nullptr;
    MIX_restore();
    SNDSYS_leavecritical();
}

void SNDDRV_updatemixer() {
    SNDDRVSCHEDULE& s = g_drv.schedule;
    // Until the ring memory exists a pass mixes nothing.
    if (g_drv.ringMemory == nullptr || s.ringFrames <= 0) return;
    uint32_t bytes = 0;
    if (sound::Get().GetPlayCursor(g_drv.ring, &bytes) != sound::Result::kOk)
        SNDI_ABORT("iSNDserve - COULDN'T GET BUFFER STATUS.\n");
    const int32_t position = static_cast<int32_t>(bytes / sound::kRingFrameBytes) % s.ringFrames;
    int32_t target = (position + s.leadFrames) & ~(kFrameAlign - 1);
    if (target >= s.ringFrames) target -= s.ringFrames;
    const int32_t channels = Channels();
    // The target has wrapped past the end, so fill the tail, then the start. With 2400 frames, a
    // lead of 960, writePos 2384 and the cursor at 1904, the target is 2864 - 2400 = 464: 16
    // frames go to the tail and 464 to the start. An equal target mixes nothing.
    if (target < s.writePos) {
        SNDDRV_fillmix(g_drv.ringMemory + s.writePos * channels, s.ringFrames - s.writePos);
        SNDDRV_fillmix(g_drv.ringMemory, target);
    } else {
        SNDDRV_fillmix(g_drv.ringMemory + s.writePos * channels, target - s.writePos);
    }
    s.writePos = target;
}

// Mixes frames in blocks that end at the next tick or at the end of the request. A countdown left
// over carries into the next call, so ticks needn't line up with passes.
void SNDDRV_fillmix(int16_t* dest, int32_t frames) {
    SNDDRVSCHEDULE& s = g_drv.schedule;
    const int32_t rate = SNDI_opts().outputrate;
    bool ticked = false;
    while (frames > 0) {
        if (s.framesUntilTick < 1) {
            ++s.tickCounter;
            iSNDserve();
            s.accumulator += g_snd.varIncrement;
            RunVariableClients();
            // Taken from the running total, not by adding a rounded step, so rounding errors don't
            // build up. At 44100 Hz the first ticks are 432, 448 and 432 frames apart, staying
            // within 16 frames of the exact 441 per tick.
            s.framesUntilTick =
                static_cast<int32_t>((static_cast<int64_t>(rate) * s.tickCounter / 100 - s.framesScheduled) &
                                     ~int64_t{kFrameAlign - 1});
            s.framesScheduled += s.framesUntilTick;
            // Both counts restart together, since the next distance is computed from their
            // difference.
            if (s.tickCounter > kMaxTickCounter) {
                s.tickCounter = 0;
                s.framesScheduled = 0;
            }
            ticked = true;
        }
        const int32_t n = s.framesUntilTick < frames ? s.framesUntilTick : frames;
        int16_t* const outputs[1] = {dest};
        MIX_audio(outputs, n);
        s.framesUntilTick -= n;
        // Packet dispatch waits until the first block after the tick has been mixed.
        if (ticked) {
            SNDPKTPLAYI_dispatch();
            ticked = false;
        }
        dest += n * Channels();
        frames -= n;
    }
}

// One server tick, called from the fill loop. The count advances first, so clients see the new
// number, and the voice pass follows the clients.
void iSNDserve() {
    ++g_snd.serverTick;
    SNDPLATFORM_service();
    for (int32_t i = 0; i < g_snd.count100hz; ++i) g_snd.clients100hz[i]();
    SNDVOICEI_pass();
}

int32_t SNDDRV_primaryvoice(int32_t mixerVoice) {
    const int32_t voice = SNDI_opts().hwvoices + mixerVoice;
    SNDI_CHECKVOICE(voice);
    // A primary of -1 marks a voice that is its own primary.
    const int32_t primary = g_snd.voices[voice].primary;
    if (primary == -1) return voice;
    SNDI_CHECKVOICE(primary);
    return primary;
}

// Finds which channel of its sound a mixer voice plays. With 40 hardware voices, mixer voice 3 is
// voice 43; if its primary lists voices 42 and 43, the answer is 1.
int32_t SNDDRV_getsamplechan(int32_t mixerVoice) {
    const int32_t voice = SNDI_opts().hwvoices + mixerVoice;
    const SNDVOICE& primary = g_snd.voices[SNDDRV_primaryvoice(mixerVoice)];
    const int32_t n = primary.channelcount < SNDVOICE_MAXCHANNELS ? primary.channelcount : SNDVOICE_MAXCHANNELS;
    for (int32_t c = 0; c < n; ++c)
        if (primary.channelvoices[c] == voice) return c;
    SNDI_ABORT("SNDDRV_getsamplechan - COULDN'T FIND SAMPLE BLOCK INDEX.\n");
}

// Refers to the live record, which the driver thread changes under the lock.
const SNDDRVSCHEDULE& SNDDRV_schedule() { return g_drv.schedule; }
const int16_t* SNDDRV_ring() { return g_drv.ringMemory; }

// Stops the thread and clears the records. Releasing the buffer and its memory is the job of
// SNDDRV_destroyring.
void SNDDRV_resetfortests() {
    SNDDRV_stopthread();
    const bool enabled = g_drv.threadEnabled;
    g_drv.schedule = SNDDRVSCHEDULE{};
    g_drv.ring = sound::kNoBuffer;
    g_drv.ringMemory = nullptr;
    g_drv.threadEnabled = enabled;
}
