// Validation of hand-to-hand data images and the record look-ups over them.
#include "modules/sentient/handtohand/hthview.h"

#include "common/report.h"

using namespace HthImage;

namespace {

constexpr const char* kKind = "Hand-to-hand data";

// `what` is said of the record `where` names ("attack array 5", "combo 1").
bool Refuse(const char* pName, const char* where, uint32_t index, const char* what) {
    return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, kKind, pName, "%s %u: %s.", where, index, what);
}

// An array of `count` records of `recordSize` bytes at `offset`: 0 means
// none and must come with no records; otherwise word-aligned and wholly
// inside the image, the end summed in 64 bits so no count can wrap it.
const char* CheckArray(uint32_t offset, uint32_t count, uint32_t recordSize, uint32_t size) {
    if (offset == 0) return count == 0 ? nullptr : "records without an offset";
    if (offset % kAlignment != 0) return "misaligned offset";
    const uint64_t end = uint64_t{offset} + uint64_t{count} * recordSize;
    if (offset > size || end > size) return "runs past the end of the image";
    return nullptr;
}

// A move that exists is played and tested: its hit-test bone must be one of
// the four. A move whose attacker animation is -1 is never read further.
// Animation indexes are the characters' state hashes, which take any 32-bit
// value, so they are not range-checked here; an unknown one plays nothing.
const char* CheckMove(const HthMove& move) {
    if (!move.Exists()) return nullptr;
    if (move.GetBone() >= kBoneCount) return "a move names a bone over 3";
    return nullptr;
}

}  // namespace

bool HthView::Open(const char* pName, const uint8_t* pImage, uint32_t size) {
    const char* name = pName != nullptr ? pName : "<unnamed>";
    if (pImage == nullptr || size < kHeaderSize)
        return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, kKind, name,
                                  "the image is shorter than its %u-byte header.", unsigned{kHeaderSize});
    const uint32_t comboOffset = LoadLE32(pImage + kComboOffsetField);
    const uint32_t comboCount = LoadLE32(pImage + kComboCountField);
    if (const char* what = CheckArray(comboOffset, comboCount, kComboSize, size))
        return Refuse(name, "combo array", 0, what);
    uint32_t attackOffset[kAttackTypeCount];
    uint32_t attackCount[kAttackTypeCount];
    for (uint32_t type = 0; type < kAttackTypeCount; ++type) {
        attackOffset[type] = LoadLE32(pImage + kAttackOffsetFields + 4 * type);
        attackCount[type] = LoadLE32(pImage + kAttackCountFields + 4 * type);
        if (const char* what = CheckArray(attackOffset[type], attackCount[type], kAttackSize, size))
            return Refuse(name, "attack array", type, what);
    }
    // Every array is inside the image now, so the moves can be read.
    for (uint32_t i = 0; i < comboCount; ++i) {
        const HthCombo combo(pImage + comboOffset + kComboSize * i);
        for (uint32_t n = 1; n <= HthCombo::kStrikeCount; ++n)
            if (const char* what = CheckMove(combo.GetStrike(n))) return Refuse(name, "combo", i, what);
        for (uint32_t n = 1; n <= HthCombo::kWindowCount; ++n)
            if (const char* what = CheckMove(combo.GetFinish(n))) return Refuse(name, "combo", i, what);
    }
    for (uint32_t type = 0; type < kAttackTypeCount; ++type)
        for (uint32_t i = 0; i < attackCount[type]; ++i) {
            const HthAttack attack(pImage + attackOffset[type] + kAttackSize * i);
            if (const char* what = CheckMove(attack.GetMove())) return Refuse(name, "attack array", type, what);
        }
    m_pImage = pImage;
    m_size = size;
    m_comboOffset = comboOffset;
    m_comboCount = comboCount;
    for (uint32_t type = 0; type < kAttackTypeCount; ++type) {
        m_attackOffset[type] = attackOffset[type];
        m_attackCount[type] = attackCount[type];
    }
    return true;
}

HthCombo HthView::GetCombo(uint32_t i) const {
    if (i >= m_comboCount) return HthCombo();
    return HthCombo(m_pImage + m_comboOffset + kComboSize * i);
}

uint32_t HthView::GetAttackCount(uint32_t type) const {
    return type < kAttackTypeCount ? m_attackCount[type] : 0;
}

HthAttack HthView::GetAttack(uint32_t type, uint32_t i) const {
    if (i >= GetAttackCount(type)) return HthAttack();
    return HthAttack(m_pImage + m_attackOffset[type] + kAttackSize * i);
}
