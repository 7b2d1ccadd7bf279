/*
 * Builds a reproducible run of VP6 frames: each pass fills in fresh syntax from the seed and frame
 * index, and one writer encodes all frames in order.
 */
#include "tests/support/vidra/moviewriter.h"

#include "tests/support/vp6/vp6driver.h"
#include "tools/vp6enc/vp6frames.h"

namespace vidratest {

std::vector<Vp6Frame> MakeVp6Frames(uint32_t mbRows, uint32_t mbCols, uint32_t count, uint32_t keyEvery,
                                    uint32_t seed) {
    std::vector<Vp6Frame> frames;
    vp6test::FrameWriter writer;
    vp6test::FrameFields fields;
    fields.mbRows = fields.displayMbRows = mbRows;
    fields.mbCols = fields.displayMbCols = mbCols;
    for (uint32_t i = 0; i < count; ++i) {
        vp6test::FrameSyntax syntax;
        syntax.fields = fields;
        // Zero means only frame 0 is a key frame, which also avoids a modulo by zero; 3 gives 0,
        // 3, 6.
        syntax.fields.keyFrame = keyEvery == 0 ? i == 0 : i % keyEvery == 0;
        // Runs through 20 to 49, repeating after 30 frames; frame 5 gets 25.
        syntax.fields.q = 20 + (i * 7) % 30;
        if (!syntax.fields.keyFrame)
            syntax.macroblocks = vp6test::MakeMacroblocks(mbRows, mbCols, seed + i, 24, false);
        syntax.blocks = vp6test::MakeBlocks(mbRows, mbCols, seed + i);
        frames.push_back({syntax.fields.keyFrame, writer.Write(syntax)});
    }
    return frames;
}

}  // namespace vidratest
