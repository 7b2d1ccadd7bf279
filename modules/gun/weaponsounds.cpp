// Placed one-shot sounds of weapons.
#include "modules/gun/weaponsounds.h"

#include "audio/game/sys/audiosys.h"

namespace {

// Routes each weapon sound through one replaceable function pointer; with none installed, the
// sound starts by id first and is moved to its point afterwards, since the move needs the returned
// handle and is skipped when that is 0.
uint32_t PlayThroughFacade(uint32_t soundId, const QvV3d& position) {
    const uint32_t handle = Audio_PlaySoundGuid(soundId, ASoundPlayParams{});
    if (handle != 0) {
        const float at[3] = {position.x, position.y, position.z};
        Audio_SetSoundPosition(handle, at);
    }
    return handle;
}

WeaponSounds::Player g_player = nullptr;

}  // namespace

namespace WeaponSounds {

uint32_t Play(uint32_t soundId, const QvV3d& position) {
    return g_player != nullptr ? g_player(soundId, position) : PlayThroughFacade(soundId, position);
}

Player SetPlayer(Player player) {
    // Read before the overwrite, so that a caller can pass it back later and undo its own
    // replacement.
    const Player previous = g_player;
    g_player = player;
    return previous;
}

}  // namespace WeaponSounds
