#pragma once

// Writes version-9 sound bank assets: a 20-byte header (a free word, the
// version, the session data size, the bank size and the bank's offset), the
// session data right after it, then the "BNKl" bank. Tests and tools build
// loadable assets with it; the header words can be overridden to corrupt one.

#include <cstdint>
#include <optional>
#include <vector>

namespace test {

struct SoundBankAssetWriter {
    std::vector<uint8_t> session;  // SessionWriter::Build()
    std::vector<uint8_t> bank;     // BankWriter::Build()
    uint32_t version = 9;
    std::optional<uint32_t> sessionSize, bankSize, bankOffset;

    std::vector<uint8_t> Build() const;
};

}  // namespace test
