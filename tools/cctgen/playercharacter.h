#pragma once

// A toolkit character for the player's on-foot machines: bones "root" and
// "m_chest2" (or the biped a ragdoll binds to), the locators the character code looks for (the upper body's
// "m_waist1" and "m_root", the hands, the head), still looping idles and looping walk-runs by the
// player's unarmed names (the walk-runs move the root `stride` along the at
// axis each frame) and the ten-frame stop played once; and the combat set:
// the unarmed and pistol wall-cover sets (idles and walks loop, the changes
// play once; only the pistol's walks move); pistol idles, strafes and walk-run, which loop still; the shots, which
// play once and use the item by their "gun_fire" event on frame 1; the
// reload, draw, pains, dives, death and ragdoll, vaults, climbs, jumps and
// grenade throws, played once.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/cctstride.h"

namespace test {

struct PlayerCharacterDescs {
    CctCharacterDesc character;
    CctBankDesc bank;
};

inline constexpr float kCoverStride = 0.05f;

// The two-bone skeleton the machines' tests animate.
inline CctSkeletonDesc PlayerOnFootSkeleton() {
    CctSkeletonDesc skeleton;
    skeleton.bones = {{"root", -1}, {"m_chest2", 0}};
    // The upper body's two locators first: their indices are the bones the
    // layered animations start from.
    skeleton.locators = {{"m_waist1", 1}, {"m_root", 0}, {"r_handTAG", 1}, {"l_handTAG", 1}, {"m_head", 1}};
    return skeleton;
}

// A biped under the root with a bone for each body of the biped ragdoll
// ("m_hip" up the spine to "m_head", the arms and the legs) and the hands
// and feet an NPC aims with, depth first; the hand locators on the hands.
inline CctSkeletonDesc PlayerBipedSkeleton() {
    CctSkeletonDesc skeleton;
    skeleton.bones = {{"root", -1},   {"m_hip", 0},    {"m_waist1", 1}, {"m_chest1", 2},  {"m_chest2", 3},
                      {"m_head", 4},  {"l_upArm", 4},  {"l_loArm", 6},  {"l_hand", 7},    {"r_upArm", 4},
                      {"r_loArm", 9}, {"r_hand", 10},  {"l_upLeg", 1},  {"l_loLeg", 12},  {"l_foot", 13},
                      {"r_upLeg", 1}, {"r_loLeg", 15}, {"r_foot", 16}};
    skeleton.locators = {{"m_waist1", 2}, {"m_root", 0}, {"r_handTAG", 11}, {"l_handTAG", 8}, {"m_head", 5}};
    return skeleton;
}

// What a level's own character sets beside the machines' defaults: the pose
// every clip holds (each bone's offset from its parent), the still idles
// keyframed rather than curves, and "ragdoll" played by the ragdoll's custom
// blend node rather than a clip.
struct PlayerCharacterStyle {
    CctPose pose{};
    bool keyframedIdles = false;
    bool ragdollNode = false;
    bool armedWalks = false;  // the pistol's ready walk-runs move as the unarmed ones
};

inline PlayerCharacterDescs PlayerOnFootCharacter(float stride, const CctSkeletonDesc& skeleton = PlayerOnFootSkeleton(),
                                                  const PlayerCharacterStyle& style = {}) {
    PlayerCharacterDescs out;
    out.character.skeletons.push_back(skeleton);
    // The root's motion, then each bone.
    const int32_t transforms = int32_t(skeleton.bones.size()) + 1;
    CctBankDesc& bank = out.bank;
    auto still = [&](float step, int axis = 0) { return CctStillCurves(transforms, step, axis, style.pose); };
    auto add = [&bank](const char* name, std::vector<uint8_t> data, bool looping, int32_t frames) {
        CctAnimDesc anim{name};
        anim.looping = looping ? 1 : 0;
        anim.numFrames = frames;
        anim.data = std::move(data);
        CctNodeDesc clip{22, 0};
        clip.anim = int32_t(bank.trees.size());
        clip.params = {CctF(0.0f), CctF(float(frames - 1)), CctF(1.0f)};
        bank.states.push_back(name);
        bank.anims.push_back(anim);
        bank.trees.push_back(clip);
    };
    for (const char* name : {"unarmed_s_baseidle_start", "unarmed_s_baseidle", "unarmed_c_idle_alert"}) {
        if (!style.keyframedIdles) {
            add(name, still(0.0f), true, 3);
            continue;
        }
        add(name, CctStillKeyframes(transforms, 3, 0.0f, 0, style.pose), true, 3);
        bank.anims.back().codec = 0;
    }
    for (const char* name : {"unarmed_s_walk_run", "unarmed_c_run"}) add(name, still(stride, 2), true, 3);
    for (const char* name : {"unarmed_s_cover_idle_left", "unarmed_s_cover_idle_right", "unarmed_s_cover_walk_left",
                             "unarmed_s_cover_walk_right"})
        add(name, still(0.0f), true, 3);
    for (const char* name :
         {"unarmed_s_run_to_cover_idle_left", "unarmed_s_run_to_cover_idle_right",
          "unarmed_s_cover_idle_left_to_walk_left", "unarmed_s_cover_idle_right_to_walk_right",
          "unarmed_s_cover_walk_left_to_idle_left", "unarmed_s_cover_walk_right_to_idle_right"})
        add(name, still(0.0f), false, 4);
    add("unarmed_s_run_to_idle_short", still(0.0f), false, 10);
    for (const char* name :
         {"pistol_s_ready_idle_start", "pistol_s_ready_idle", "pistol_c_ready_idle", "pistol_s_aim_idle",
          "pistol_c_aim_idle", "pistol_c_aim_cover_idle", "pistol_s_ready_walk_run", "pistol_c_ready_run",
          "pistol_s_aim_run_forward_left", "pistol_s_aim_run_forward_right", "pistol_s_aim_run_backward_left",
          "pistol_s_aim_run_backward_right", "pistol_c_aim_walk_forward_left", "pistol_c_aim_walk_forward_right",
          "pistol_c_aim_walk_backward_left", "pistol_c_aim_walk_backward_right"}) {
        const bool walks = style.armedWalks && (std::string(name) == "pistol_s_ready_walk_run" ||
                                                std::string(name) == "pistol_c_ready_run");
        add(name, walks ? still(stride, 2) : still(0.0f), true, 3);
    }
    // The pistol's wall-cover set: the walks step `kCoverStride` sideways
    // each frame (left along -x, right along +x).
    for (const char* name : {"pistol_s_cover_idle_left", "pistol_s_cover_idle_right"})
        add(name, still(0.0f), true, 3);
    add("pistol_s_cover_walk_left", still(-kCoverStride, 0), true, 3);
    add("pistol_s_cover_walk_right", still(kCoverStride, 0), true, 3);
    for (const char* name :
         {"pistol_s_ready_run_to_cover_idle_left", "pistol_s_ready_run_to_cover_idle_right",
          "pistol_s_cover_idle_left_to_walk_left", "pistol_s_cover_idle_right_to_walk_right",
          "pistol_s_cover_walk_left_to_idle_left", "pistol_s_cover_walk_right_to_idle_right",
          "pistol_s_cover_idle_left_to_shoot", "pistol_s_cover_idle_right_to_shoot",
          "pistol_s_cover_shoot_left_to_idle_left", "pistol_s_cover_shoot_right_to_idle_right",
          "pistol_s_cover_shoot_right_to_aim_idle"})
        add(name, still(0.0f), false, 4);
    // A corner shot outlasts the half second the cover machine holds it, so
    // that one shot fires its event once.
    for (const char* name : {"pistol_s_cover_shoot_left_shoot", "pistol_s_cover_shoot_right_shoot"}) {
        add(name, still(0.0f), false, 40);
        bank.anims.back().events.push_back({1.0f, "gun_fire", -1, -1, {{0, 0}}});
    }
    for (const char* name : {"pistol_s_aim_shoot", "pistol_c_aim_cover_shoot"}) {
        add(name, still(0.0f), false, 4);
        bank.anims.back().events.push_back({1.0f, "gun_fire", -1, -1, {{0, 0}}});
    }
    for (const char* name :
         {"pistol_s_ready_run_to_idle_short", "pistol_s_aim_reload", "pistol_c_aim_reload", "pistol_s_aim_draw_hip",
          "pistol_s_aim_draw_hip_switch", "pistol_s_aim_idle_to_pistol_s_ready_idle", "unarmed_s_pain_behind",
          "unarmed_s_pain_front_gut", "pistol_s_pain_behind", "pistol_s_pain_front_gut", "unarmed_s_dive_forward",
          "unarmed_s_dive_forward_left", "unarmed_s_dive_forward_right", "pistol_s_aim_dive_forward",
          "pistol_s_aim_dive_forward_left", "pistol_s_aim_dive_forward_right", "unarmed_c_dive_forward_left",
          "unarmed_c_dive_forward_right", "pistol_c_aim_dive_forward_left", "pistol_c_aim_dive_forward_right",
          "unarmed_s_death", "ragdoll",
          "unarmed_s_vault_100cm_fast", "unarmed_s_climb_100cm_fast", "unarmed_s_climb_100cm_slow",
          "unarmed_s_climb_200cm_fast_pullup", "unarmed_s_climb_200cm_slow_pullup", "unarmed_s_jump_4m_running",
          "unarmed_s_jump_4m_standing", "unarmed_s_throw_grenade", "unarmed_c_throw_grenade"})
        add(name, still(0.0f), false, 6);
    // The jetpack's flight loops and its one-shot moves.
    for (const char* name : {"jetpack_s_light", "jetpack_s_light_idle_air_hover"})
        add(name, still(0.0f), true, 3);
    for (const char* name :
         {"jetpack_s_light_enter", "jetpack_s_light_launch", "jetpack_s_land", "jetpack_s_light_exit",
          "jetpack_s_light_death", "jetpack_s_light_hit_forward", "jetpack_s_light_hit_back",
          "jetpack_s_light_hit_right", "jetpack_s_light_hit_left", "jetpack_s_light_bighit_forward",
          "jetpack_s_light_bighit_back", "jetpack_s_light_bighit_right", "jetpack_s_light_bighit_left",
          "jetpack_s_light_hit_wall_right", "jetpack_s_light_hit_wall_left", "jetpack_s_light_hit_roof"})
        add(name, still(0.0f), false, 6);
    if (style.ragdollNode) {
        for (size_t s = 0; s < bank.states.size(); ++s)
            if (bank.states[s] == "ragdoll") bank.trees[s] = CctNodeDesc{24, 0};
    }
    return out;
}

}  // namespace test
