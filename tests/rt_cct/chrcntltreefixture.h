#pragma once

// A character of a short bone chain with animations in compressed curves
// whose root and bone translations read back the frame they were sampled at,
// for the blend-tree, sampling and state-machine tests.

#include <memory>

#include "common/hash.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "tests/rt_cct/cctfixture.h"
#include "tools/cctgen/curvewriter.h"

namespace test {

constexpr int32_t kTreeBones = 3;

// `frames` frames: every transform's translation x is base + frame, y is
// `y`; rotations identity, scales 1.
inline std::vector<uint8_t> RampCurves(int32_t frames, float base, float y = 0.0f) {
    std::vector<uint8_t> out;
    auto put = [&out](const cctgen::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    std::vector<float> ramp;
    for (int32_t f = 0; f < frames; ++f) ramp.push_back(base + float(f));
    for (int32_t t = 0; t < kTreeBones + 1; ++t) {
        for (int k = 0; k < 3; ++k) put(cctgen::CurveZero());
        put(cctgen::CurveOne());
        put(cctgen::CurveSampled(ramp));
        put(cctgen::CurveConstant(y));
        put(cctgen::CurveZero());
        for (int k = 0; k < 3; ++k) put(cctgen::CurveOne());
    }
    return out;
}

inline CctAnimDesc RampAnim(const std::string& name, int32_t frames, float base, uint32_t looping = 1) {
    CctAnimDesc a{name, looping, frames};
    a.codec = 1;
    a.data = RampCurves(frames, base);
    return a;
}

inline CctNodeDesc AnimNode(int32_t anim, int16_t slot) {
    CctNodeDesc n{0, slot};
    n.anim = anim;
    return n;
}

class TreeFixture : public CctFixture {
protected:
    TreeFixture() { ChrCntl_ResetFramePool(); }

    // Binds a bank of `anims` and `trees` (one state each, named s0, s1, ...)
    // to a character with `transitions`, and makes a view over it.
    AnimViewInfo* Setup(const std::vector<CctAnimDesc>& anims, const std::vector<CctNodeDesc>& trees,
                        const std::vector<CctTransitionDesc>& transitions = {}) {
        CctCharacterDesc c;
        c.skeletons.push_back(CctChainSkeleton(kTreeBones));
        c.transitions = transitions;
        character = Character(c);
        CctBankDesc bank;
        for (size_t i = 0; i < trees.size(); ++i) bank.states.push_back("s" + std::to_string(i));
        bank.anims = anims;
        bank.trees = trees;
        motionBank = Bank(bank);
        ChrCntl_BindMotionBank(motionBank, character);
        view = View(character, true);
        return view;
    }
    ~TreeFixture() override {
        TearDown();
        if (motionBank) ChrCntl_UnbindMotionBank(motionBank, character);
    }

    const ChrCntl_Node* Root(int state) const { return motionBank->states[state].rootNode; }
    uint32_t Hash(int state) const { return CommonHash(("s" + std::to_string(state)).c_str()); }

    // Evaluates state `s`'s tree at t, switching to it first.
    AnimFrame* Eval(int s, float t, float tPrev, uint32_t flags = 0) {
        if (view->stateHash != Hash(s)) ChrCntl_SwitchState(view, Hash(s));
        return ChrCntl_EvalNode(view, Root(s), view->nodeValues, t, tPrev, flags, 1.0f);
    }
    float Length(int s) {
        if (view->stateHash != Hash(s)) ChrCntl_SwitchState(view, Hash(s));
        return ChrCntl_NodeLength(view, Root(s), view->nodeValues);
    }

    ChrCntl_Character* character = nullptr;
    ChrCntl_MotionBank* motionBank = nullptr;
    AnimViewInfo* view = nullptr;
};

}  // namespace test
