/*
 * Lays out header space, session bytes, zero padding and bank bytes in that order, then fills in
 * the header last, because the bank's offset is known only after padding.
 */
#include "tools/audiowriter/soundbankassetwriter.h"

namespace test {

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> SoundBankAssetWriter::Build() const {
    constexpr uint32_t kHeader = 20;
    std::vector<uint8_t> out(kHeader, 0);
    out.insert(out.end(), session.begin(), session.end());
    // The bank starts on a 4-byte boundary.
    while (out.size() % 4 != 0) out.push_back(0);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), bank.begin(), bank.end());
    Put32(out, 4, version);
    // Overrides change only the stored word, not the layout. A 5-byte session puts the bank at 28.
    Put32(out, 8, sessionSize.value_or(static_cast<uint32_t>(session.size())));
    Put32(out, 12, bankSize.value_or(static_cast<uint32_t>(bank.size())));
    Put32(out, 16, bankOffset.value_or(offset));
    return out;
}

}  // namespace test
