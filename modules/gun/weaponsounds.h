#pragma once

// How weapons start a placed one-shot sound: by id through the sound façade,
// placed at a point when a handle came back. A test installs a recorder in
// its place. Main thread only.

#include <cstdint>

#include "vandre/src/qvvector.h"

namespace WeaponSounds {
// The handle of the started sound, 0 when none started.
uint32_t Play(uint32_t soundId, const QvV3d& position);

using Player = uint32_t (*)(uint32_t soundId, const QvV3d& position);
// Installs a player in place of the façade (null restores it); answers the
// previous one.
Player SetPlayer(Player player);
}  // namespace WeaponSounds
