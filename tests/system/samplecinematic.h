#pragma once

// The sample level's opening cinematic as it runs, for the tests that play
// the sample root.

#include <cstdint>
#include <cstring>

#include "sequa/sequa.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "tools/make_sample_data/sampledata.h"

namespace test {

// The running sequence of the level's cinematic, or null when none runs.
inline Sequence* RunningSampleCinematic() {
    for (int32_t slot = 0; slot < Sequa::scMaxNumSequences; ++slot) {
        Sequence* s = Sequa::getSequence(slot);
        if (s != nullptr && s->isActive() && s->getSequenceBin() != nullptr &&
            std::strcmp(s->getSequenceBin()->mName, sampledata::kCinematicBinName) == 0)
            return s;
    }
    return nullptr;
}

}  // namespace test
