// A movie with its sound played by the movie player from memory: the sound
// on a tap of the player's streamer, played out as the hardware would, the
// pictures taken one a round and the clock read as a game reads it, until
// the movie ends or nothing moves. The player must come apart cleanly
// whatever the bytes were. Only a sound codec the library was not started
// with may end in its fatal routine, as that is how the game configured it.
#include <cstdio>
#include <cstring>

#include "audio/snd/cmn/sndstrm.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "tests/fuzz/sndfuzz.h"
#include "tests/support/vidra/alignedheap.h"
#include "vidra/source/av/cmn/audioplayer.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

constexpr const char* kFormatStops[] = {
    "MIX_play - CODEC NOT INITED.",
    "MIX_playinit - LAYER 3 CODEC NOT INITED",
    "MIX_playinit - ZULAYER3 CODEC NOT INITED",
};

constexpr uint32_t kVideoBuffer = 256 * 1024;
constexpr int32_t kRounds = 96;
// Pictures above this are refused as a game's fixed video memory would.
constexpr uint32_t kMaxBlock = 4u << 20;

void PlaySound(Vidra::AV_PLAYER* player) {
    if (player->m_ap == nullptr) return;
    const SNDSTRMCHANNEL* channel = SNDSTRMI_channel(player->m_ap->GetStreamHandle());
    if (channel == nullptr) return;
    SNDSYS_entercritical();
    fuzz::SndPlayOut(channel);
    SNDSYS_leavecritical();
}

// What the owner tells of a movie: always a terminated text within its room.
void Describe(const Vidra::AV_PLAYER* player) {
    char fault[48];
    const bool known = player->DescribeFault(fault, sizeof fault);
    if (std::memchr(fault, '\0', sizeof fault) == nullptr || known != (fault[0] != '\0'))
        fuzz::Fail("the fault's text is not what DescribeFault answered");
}

void Play(Vidra::AV_PLAYER* player) {
    Vidra::FRAME* first = player->GetFirstFrame(1, 33);
    Describe(player);
    if (first == nullptr) return;
    player->GetDecoder()->ReleaseFrame(first);
    for (int32_t round = 0; round < kRounds; ++round) {
        SNDSYS_service();
        PlaySound(player);
        player->IsFrameDue();
        player->GetSubtitle();
        Vidra::FRAME* frame = player->GetFrame(static_cast<float>(round + 1));
        const bool soundDone = player->IsSoundDone();
        if (frame == nullptr) {
            if (soundDone) break;
            continue;
        }
        if (round == kRounds - 1) Describe(player);
        player->GetDecoder()->ReleaseFrame(frame);
        if (round == kRounds / 2) player->Pause();
        if (round == kRounds / 2 + 2) player->Resume();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    fuzz::SndStart();
    vidratest::InstallAlignedHeap(kMaxBlock);
    THREAD_init();
    if (TIMER_init(1000) != 1000) fuzz::Fail("the timer did not start");
    // The decoder prints every allocation; the fuzzer's log need not see them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 1 << 20) return 0;
    Vidra::AV_PLAYER* player = Vidra::VidraNew<Vidra::AV_PLAYER>(
        "Vidra::AV_PLAYER", static_cast<const void*>(data), static_cast<uint32_t>(size), kVideoBuffer,
        static_cast<const void*>(nullptr), 0u, 0u, 0u);
    if (player == nullptr) fuzz::Fail("the player was not made");
    try {
        Play(player);
    } catch (const fuzz::SndStopped& stopped) {
        fuzz::SndExpectFormatStop(stopped, kFormatStops);
    }
    delete player;
    return 0;
}
