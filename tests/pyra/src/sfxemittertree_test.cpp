#include "pyra/src/sfxemittertree.h"

#include <gtest/gtest.h>

#include "pyra/src/glue/vfxglue.h"
#include "rt_math/umatflt.h"

namespace {

// A root at the origin with a chain of two bones along x.
TEST(EmitterTree, ARandomPointLiesOnABoneUpToTheLimit) {
    EmitterNode nodes[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {3, 0, 0, 1, 2}};
    EmitterTree tree{3, 3, nullptr, nodes};
    VFXGlue_SeedRandom(1);
    vec4flt p;
    for (int i = 0; i < 50; ++i) {
        SFXHub_GetRandomEmitterPoint(&tree, &p, 0);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 1.0f) << "limit 0: the first bone only";
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        SFXHub_GetRandomEmitterPoint(&tree, &p, 2);
        EXPECT_LE(p.x, 3.0f);
    }
    // A single node answers that node; no tree answers the origin.
    EmitterTree single{1, 1, nullptr, nodes + 1};
    nodes[1].parent = 0;
    SFXHub_GetRandomEmitterPoint(&single, &p, 5);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    SFXHub_GetRandomEmitterPoint(nullptr, &p, 5);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
}

}  // namespace
