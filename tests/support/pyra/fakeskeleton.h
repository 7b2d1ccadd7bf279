#pragma once

// An animation view over one skeleton of named bones with a parent each and
// a bone matrix each (translation (bone, 0, 0) until a test moves it), as
// the effects' locator table reads it.

#include <algorithm>
#include <string>
#include <vector>

#include "common/hash.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"

namespace test {

class FakeSkeleton {
public:
    // Bone i is named names[i] (empty: unnamed) under parents[i] (-1: root).
    FakeSkeleton(const std::vector<std::string>& names, const std::vector<int32_t>& parents_)
        : parents(parents_), matrices(names.size()) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (!names[i].empty()) boneNames.push_back({CommonHash(names[i].c_str()), static_cast<int32_t>(i)});
            mat44flt_Identity(&matrices[i]);
            matrices[i].m[12] = static_cast<float>(i);
        }
        std::sort(boneNames.begin(), boneNames.end(),
                  [](const ChrCntl_BoneName& a, const ChrCntl_BoneName& b) { return a.hash < b.hash; });
        skeleton.numBones = static_cast<int32_t>(names.size());
        skeleton.parents = parents.data();
        skeleton.boneNames = boneNames.data();
        character.numSkeletons = 1;
        character.skeletons = &skeleton;
        view.character = &character;
        view.modelIndex = 0;
        view.boneMatrices = matrices.data();
        view.maxBones = static_cast<int16_t>(names.size());
    }
    FakeSkeleton(const FakeSkeleton&) = delete;
    FakeSkeleton& operator=(const FakeSkeleton&) = delete;

    std::vector<int32_t> parents;
    std::vector<mat44flt> matrices;
    std::vector<ChrCntl_BoneName> boneNames;
    ChrCntl_Skeleton skeleton{};
    ChrCntl_Character character{};
    AnimViewInfo view{};
};

}  // namespace test
