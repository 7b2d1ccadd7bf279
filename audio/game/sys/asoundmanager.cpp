// The sound manager's least form: session flag, and the frame's track cycle,
// voice update and bank step.
#include "audio/game/sys/asoundmanager.h"

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/cmn/track.h"
#include "audio/game/cmn/voice.h"

namespace {

bool g_sessionActive = false;

}  // namespace

bool InitEmitterPool() { return true; }
void ExitEmitterPool() {}

bool Audio_EmiInitSession() {
    g_sessionActive = true;
    return true;
}

void Audio_EmiExitSession() { g_sessionActive = false; }

bool Audio_EmiSessionActive() { return g_sessionActive; }

void Audio_EmiUpdate(float dt) {
    if (!g_sessionActive) return;
    Track_Cycle(dt);
    Voice_Update();
    if (SoundProvider* provider = SoundProvider::GetSingletonPtr()) provider->LoadBankMemory(static_cast<uint32_t>(dt));
}
