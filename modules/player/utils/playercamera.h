#pragma once

// The targeting camera a player machine shows while it keeps the player
// facing a target: made and pushed on the player's camera stack while the
// target is farther than 1.8 m, popped and destroyed once the target comes
// that close or is gone. The machine holds the one pointer and passes it to
// both calls; releasing without a camera does nothing, so a machine may
// release on every way out. The description is the player's kept one, made
// anew in its place for each aim, so an aim takes no memory; a second aim
// while the first holds it makes a new one that the stack destroys.
// Main thread only.

#include <cstdint>

class Base;
class CameraInfo;
class Entity;
class Player;
class TargetingCameraInfo;
struct Guid;

class PlayerCamera {
public:
    // Squared: the camera shows only beyond this (strictly).
    static constexpr float kNearDistanceSq = 3.24f;
    static constexpr float kBlendTime = 0.5f;
    static constexpr unsigned kBlendMode = 3;

    // Makes or releases the camera for the target (null: none) as above.
    static void UpdateTargetingCamera(Player* pPlayer, Entity* pTarget, TargetingCameraInfo** ppInfo);
    // Pops and destroys a held camera and empties the pointer.
    static void ReleaseTargetingCamera(Player* pPlayer, TargetingCameraInfo** ppInfo);
    // Has the player's camera stack make and keep a targeting camera, and
    // the player keep its description, as the player loads: his aims then
    // take the kept ones.
    static void PrepareTargetingCamera(Player* pPlayer);

    // The description a machine shows while it runs. SpawnCameraEntity
    // spawns the level's entity of a settings GUID from the stream of the
    // entity that asks (the player, or the vehicle he drives)
    // (null when the GUID names none or no sim manager runs). PushOwnedCamera
    // hands a description this machine made to the player's camera stack,
    // which destroys it when it is popped; PopOwnedCamera pops it (destroying
    // it at once when no blender took it) and empties the pointer, and does
    // nothing when the pointer is already empty.
    static Base* SpawnCameraEntity(Entity* pStreamOwner, const Guid& guid);
    static void PushOwnedCamera(Player* pPlayer, CameraInfo* pInfo, float blendTime, uint32_t blendMode);
    static void PopOwnedCamera(Player* pPlayer, CameraInfo** ppInfo, float blendTime, uint32_t blendMode,
                               uint8_t startFlag);
};
