// Sound bank assets loaded through the sound façade: the input is the whole
// asset (header, session data, bank). An accepted bank has every sound it
// names played for a few frames, then it is unloaded.
// Seeds: SoundBankAssetWriter assets over SessionWriter sessions and
// BankWriter banks, and assets whose header words point past their end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/audiosys.h"
#include "common/byteorder.h"
#include "tests/fuzz/sessionfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SessionFuzzInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static uint32_t ms = 0;
    // The asset must stay where it is while its bank is loaded.
    const std::vector<uint8_t> asset(data, data + size);
    const uint32_t id = Audio_LoadSoundBank(asset.data(), static_cast<uint32_t>(asset.size()), nullptr);
    if (id == 0) return 0;
    ASessionManager& sessions = ASessionManager::GetSingleton();
    for (const ASession* s = sessions.FirstUsed(); s != nullptr; s = ASessionManager::NextUsed(s)) {
        const ASessionView& view = sessions.GetView(s);
        for (const AEmitterTemplate& t : view.templates) Audio_PlaySoundGuid(LoadLE32(t.data), ASoundPlayParams{});
    }
    for (int f = 0; f < 10; ++f) Audio_SystemUpdate(ms += 30);
    Audio_StopAllSounds();
    if (!Audio_UnloadSoundBank(id)) fuzz::Fail("a loaded bank did not unload");
    return 0;
}
