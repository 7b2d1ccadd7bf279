// Lays out and writes hand-to-hand data images.
#include "tools/streamwriter/hthwriter.h"

#include <bit>
#include <cstring>

#include "tools/streamwriter/lebytes.h"

namespace test {

namespace {

// Appends records to a growing byte vector and patches the header at its front once each array's
// position is known. Build reserves a zeroed header, pads to 16, then for every non-empty array
// stores the current size as its offset, stores its count and appends the records. The append
// order is the file format, so the Put calls must keep their sequence.
void PutFloat(std::vector<uint8_t>& out, float value) { PutLE32(out, std::bit_cast<uint32_t>(value)); }

void PutMove(std::vector<uint8_t>& out, const HthWriter::Move& move) {
    PutFloat(out, move.damage);
    PutLE32(out, move.flags);
    PutLE32(out, move.bone);
    PutLE32(out, static_cast<uint32_t>(move.attackerAnim));
    PutLE32(out, static_cast<uint32_t>(move.surviveAnim));
    PutLE32(out, static_cast<uint32_t>(move.deathAnim));
}

void Align16(std::vector<uint8_t>& out) {
    while (out.size() % 16 != 0) out.push_back(0);
}

// Overwrites four bytes in place without growing `out`, so the field must already exist.
void SetLE32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    std::vector<uint8_t> word;
    PutLE32(word, value);
    std::memcpy(out.data() + at, word.data(), word.size());
}

}  // namespace

std::vector<uint8_t> HthWriter::Build() const {
    std::vector<uint8_t> out(60, 0);
    Align16(out);
    if (!combos.empty()) {
        // The offset is taken before any record is appended and after padding, so it is aligned:
        // 64 for the combos, right after the padded header.
        SetLE32(out, ComboOffsetField(), static_cast<uint32_t>(out.size()));
        SetLE32(out, 8, static_cast<uint32_t>(combos.size()));
        for (const Combo& combo : combos) {
            PutFloat(out, combo.weight);
            PutLE32(out, combo.situation);
            for (int i = 0; i < 4; ++i) PutLE32(out, 0);  // reserved
            for (float f : combo.chainOpen) PutFloat(out, f);
            for (float f : combo.finishOpen) PutFloat(out, f);
            for (float f : combo.finishClose) PutFloat(out, f);
            for (const Move& move : combo.strikes) PutMove(out, move);
            for (const Move& move : combo.finishes) PutMove(out, move);
            PutLE32(out, 0);
            PutLE32(out, 0);
        }
        Align16(out);
    }
    for (uint32_t type = 0; type < attacks.size(); ++type) {
        // An empty type keeps zero for both its offset and its count.
        if (attacks[type].empty()) continue;
        SetLE32(out, AttackOffsetField(type), static_cast<uint32_t>(out.size()));
        SetLE32(out, AttackCountField(type), static_cast<uint32_t>(attacks[type].size()));
        for (const Attack& attack : attacks[type]) {
            PutFloat(out, attack.weight);
            PutLE32(out, attack.situation);
            for (int i = 0; i < 4; ++i) PutLE32(out, 0);  // reserved
            PutMove(out, attack.move);
        }
        // Padding here keeps the next array's offset aligned.
        Align16(out);
    }
    return out;
}

}  // namespace test
