#pragma once

// A toolkit character for the player's on-foot machines: bones "root" and
// "m_chest2", the locators the character code looks for (the hands, the
// head, "m_waist1"), still looping idles and looping walk-runs by the
// player's unarmed names (the walk-runs move the root `stride` along the at
// axis each frame) and the ten-frame stop played once.

#include <cstdint>
#include <vector>

#include "tests/support/cctimagebuilder.h"
#include "tests/support/cctstride.h"

namespace test {

struct PlayerCharacterDescs {
    CctCharacterDesc character;
    CctBankDesc bank;
};

inline PlayerCharacterDescs PlayerOnFootCharacter(float stride) {
    PlayerCharacterDescs out;
    CctSkeletonDesc skeleton;
    skeleton.bones = {{"root", -1}, {"m_chest2", 0}};
    skeleton.locators = {{"r_handTAG", 1}, {"l_handTAG", 1}, {"m_head", 1}, {"m_waist1", 1}};
    out.character.skeletons.push_back(skeleton);
    CctBankDesc& bank = out.bank;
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
    for (const char* name : {"unarmed_s_baseidle_start", "unarmed_s_baseidle", "unarmed_c_idle_alert"})
        add(name, CctStillCurves(3, 0.0f), true, 3);
    for (const char* name : {"unarmed_s_walk_run", "unarmed_c_run"}) add(name, CctStillCurves(3, stride, 2), true, 3);
    add("unarmed_s_run_to_idle_short", CctStillCurves(3, 0.0f), false, 10);
    return out;
}

}  // namespace test
