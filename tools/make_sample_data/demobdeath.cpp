// demoB's hurt and dying figures: the held-pose curves, the NPC's flinches
// and the deaths that fall as ragdolls.
#include "tools/make_sample_data/demobdeath.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "tools/cctgen/curvewriter.h"

namespace sampledata {
namespace {

// A flinch: the chest thrown back a little over a tenth of a turn about x
// (the spine leans away from the figure's facing, +z) and the head a little
// further.
constexpr BoneTurn kFlinchTurns[] = {{"m_chest1", {-0.2164396f, 0, 0, 0.9762960f}},
                                     {"m_head", {-0.1305262f, 0, 0, 0.9914449f}}};
// The flinch lasts half a second at the toolkit's 59.94 frames a second.
constexpr int32_t kFlinchFrames = 30;

// Every pain the NPC's pain machine may choose.
constexpr const char* kPains[] = {
    "unarmed_s_pain_leg_fl", "unarmed_s_pain_shoulder_fl", "unarmed_s_pain_leg_fr", "unarmed_s_pain_shoulder_fr",
    "unarmed_s_pain_gut_f", "unarmed_s_pain_chest_f", "unarmed_s_pain_back_b", "unarmed_s_pain_head_f",
    "unarmed_s_pain_head_b", "unarmed_s_pain_run_front", "unarmed_s_pain_bulletproof_2", "pain2", "pain4",
    "rifle_s_pain_leg_fl", "rifle_s_pain_shoulder_fl", "rifle_s_pain_leg_fr", "rifle_s_pain_shoulder_fr",
    "rifle_s_pain_gut_f", "rifle_s_pain_chest_f", "rifle_s_pain_hit_back_b", "rifle_s_pain_hit_head_f",
    "rifle_s_pain_hit_head_b", "rifle_s_pain_front_1", "rifle_s_pain_run_front", "rifle_c_pain_front_1",
    "pistol_c_pain_front_1"};
// The NPC's deaths (the body's and the head shots') and the player's.
// A fall's landing and a death over a hurdle fall so too.
constexpr const char* kDeaths[] = {"death",
                                   "pistol_c_death_headshot",
                                   "unarmed_s_death_back_head_1",
                                   "unarmed_s_death_front_head_2",
                                   "unarmed_s_death",
                                   "unarmed_s_death_hurdle_side",
                                   "unarmed_s_death_hurdle_head",
                                   "unarmed_s_falling_death_1_land",
                                   "unarmed_s_falling_death_4_land",
                                   "unarmed_s_falling_death_5_land"};
// The ragdoll's custom blend node.
constexpr int32_t kRagdollNode = 24;

}  // namespace

std::vector<uint8_t> HeldTurnCurves(const test::CctSkeletonDesc& skeleton, const test::CctPose& pose,
                                    const BoneTurn* turns, size_t count) {
    std::vector<uint8_t> out;
    auto put = [&out](const cctgen::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    auto constant = [](float v) {
        return v == 0.0f ? cctgen::CurveZero() : v == 1.0f ? cctgen::CurveOne() : cctgen::CurveConstant(v);
    };
    // The root's motion first (none), then each bone.
    for (size_t t = 0; t <= skeleton.bones.size(); ++t) {
        float turn[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < count; ++i)
            if (t > 0 && skeleton.bones[t - 1].name == turns[i].bone)
                std::copy(std::begin(turns[i].turn), std::end(turns[i].turn), turn);
        for (float q : turn) put(constant(q));
        for (size_t k = 0; k < 3; ++k) put(constant(t > 0 && t - 1 < pose.size() ? pose[t - 1][k] : 0.0f));
        for (int k = 0; k < 3; ++k) put(cctgen::CurveOne());
    }
    return out;
}

void AddDeathClips(test::CctBankDesc* bank, const test::CctSkeletonDesc& skeleton, const test::CctPose& pose) {
    const std::vector<uint8_t> flinch = HeldTurnCurves(skeleton, pose, kFlinchTurns, std::size(kFlinchTurns));
    const auto add = [bank](const char* name, const test::CctNodeDesc& node) {
        test::CctAnimDesc anim{name};
        anim.looping = 0;
        anim.numFrames = kFlinchFrames;
        bank->states.push_back(name);
        bank->anims.push_back(std::move(anim));
        bank->trees.push_back(node);
    };
    for (const char* name : kPains) {
        test::CctNodeDesc clip{22, 0};
        clip.anim = int32_t(bank->trees.size());
        clip.params = {test::CctF(0.0f), test::CctF(float(kFlinchFrames - 1)), test::CctF(1.0f)};
        add(name, clip);
        bank->anims.back().data = flinch;
    }
    for (const char* name : kDeaths) {
        const auto had = std::find(bank->states.begin(), bank->states.end(), std::string(name));
        if (had != bank->states.end())
            bank->trees[size_t(had - bank->states.begin())] = test::CctNodeDesc{kRagdollNode, 0};
        else {
            add(name, test::CctNodeDesc{kRagdollNode, 0});
            bank->anims.back().data = flinch;  // unplayed: the node plays the ragdoll
        }
    }
}

}  // namespace sampledata
