#pragma once

// Effect files (version 11, big-endian): a 56-byte header of the identifier,
// the version and each network's filter and connection counts, then for each
// network of 1..6 output channels its filter records and its connections.
// Shared by the tests, the fuzz seeds and tools/.

#include <cstdint>
#include <string>
#include <vector>

namespace test::audio {

// One filter record: its kind (0..9), output tag (a splitter's low and high
// nibble each a tag) and up to three parameters (records of kinds 1, 4, 5
// and 7 carry all three, the others only the first).
struct FxFilter {
    uint8_t kind = 0;
    uint8_t tag = 0;
    int16_t p2 = 0;
    int16_t p4 = 0;
    int16_t p6 = 0;
};

// Output `out` of filter `from` feeds input `in` of filter `to` (indices in
// the network's filter list).
struct FxConnection {
    uint32_t from = 0;
    uint32_t to = 0;
    uint8_t out = 1;
    uint8_t in = 1;
};

class FxFileWriter {
public:
    // The network for `channels` outputs (1..6), replacing an earlier one.
    // Throws std::invalid_argument for a gain the mixer's float check would
    // stop on: a gain, one-pole or resonator gain above unity, an echo
    // feedback at or above unity or a resonator of no or negative
    // bandwidth (they grow without bound).
    FxFileWriter& Network(int32_t channels, const std::vector<FxFilter>& filters,
                          const std::vector<FxConnection>& connections);
    // Writes any gain (for tests of what the float check does).
    FxFileWriter& Unchecked();
    FxFileWriter& Version(uint8_t version);

    std::vector<uint8_t> Build() const;

    // The record size of a kind (4 for a kind that does not exist).
    static uint32_t RecordBytes(uint8_t kind);

private:
    struct Net {
        std::vector<FxFilter> filters;
        std::vector<FxConnection> connections;
    };
    Net m_networks[6];
    uint8_t m_version = 11;
    bool m_checked = true;
};

// A one-echo effect: source -> echo (feedback p2, delay in ms) -> gain
// `gain` (256 = 1.0) on tag 1, a 1-channel network.
std::vector<uint8_t> OneEchoEffect(int16_t feedback, int16_t milliseconds, int16_t gain = 256);

}  // namespace test::audio
