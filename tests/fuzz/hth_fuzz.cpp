// Hand-to-hand data images from outside: an image that opens has every
// record and move read through its view.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/sentient/handtohand/hthview.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Sums a move's fields so that each getter runs; the total itself has no meaning.
float ReadMove(const HthMove& move) {
    // An absent move counts as 0 and none of its other getters are called.
    if (!move.Exists()) return 0.0f;
    return move.GetDamage() + static_cast<float>(move.GetFlags()) + static_cast<float>(move.GetBone()) +
           static_cast<float>(move.GetDefenderSurviveAnim()) + static_cast<float>(move.GetDefenderDeathAnim());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keeps the cast at Open lossless: with a 64-bit size_t, 0x100000001 would otherwise be passed
    // as 1.
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input, so a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    // Declared after bytes, so the buffer outlives the view.
    HthView view;
    if (!view.Open("fuzz.hth", bytes.data(), static_cast<uint32_t>(bytes.size()))) return 0;
    float sum = 0.0f;
    for (uint32_t i = 0; i < view.GetComboCount(); ++i) {
        const HthCombo combo = view.GetCombo(i);
        sum += combo.GetWeight() + static_cast<float>(combo.GetSituationFlags());
        // Windows, like the strikes below, are numbered from 1 up to and including their count.
        for (uint32_t n = 1; n <= HthCombo::kWindowCount; ++n)
            sum += combo.GetChainOpen(n) + combo.GetFinishOpen(n) + combo.GetFinishClose(n) +
                   ReadMove(combo.GetFinish(n));
        for (uint32_t n = 1; n <= HthCombo::kStrikeCount; ++n) sum += ReadMove(combo.GetStrike(n));
    }
    // Type runs from 0 through kAttackTypeCount itself, so GetAttackCount is asked about both
    // ends; a count of 0 skips the inner loop.
    for (uint32_t type = 0; type <= HthImage::kAttackTypeCount; ++type)
        for (uint32_t i = 0; i < view.GetAttackCount(type); ++i) {
            const HthAttack attack = view.GetAttack(type, i);
            sum += attack.GetWeight() + static_cast<float>(attack.GetSituationFlags()) + ReadMove(attack.GetMove());
        }
    // The volatile store keeps the compiler from dropping the sum and the reads that feed it.
    volatile float sink = sum;
    (void)sink;
    return 0;
}
