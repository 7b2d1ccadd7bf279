#pragma once

// Writes hand-to-hand data images ("HTH") for tests, fuzz seeds and sample
// data: the 60-byte header, then the combos, then the six attack arrays in
// type order, each array 16-aligned. Fields are written as given, so a test
// can build a broken image on purpose (and patch the header afterwards).

#include <array>
#include <cstdint>
#include <vector>

namespace test {

class HthWriter {
public:
    struct Move {
        float damage = 0.0f;
        uint32_t flags = 0;  // 1: grab
        uint32_t bone = 0;   // 0-3
        int32_t attackerAnim = -1;
        int32_t surviveAnim = -1;
        int32_t deathAnim = -1;
    };
    struct Attack {
        float weight = 1.0f;
        uint32_t situation = 0x3FF;
        Move move;
    };
    struct Combo {
        float weight = 1.0f;
        uint32_t situation = 0x3FF;
        std::array<float, 2> chainOpen{};
        std::array<float, 2> finishOpen{};
        std::array<float, 2> finishClose{};
        std::array<Move, 3> strikes{};
        std::array<Move, 2> finishes{};
    };

    std::vector<Combo> combos;
    std::array<std::vector<Attack>, 6> attacks;

    std::vector<uint8_t> Build() const;

    // Header field offsets, for tests that patch them.
    static uint32_t ComboOffsetField() { return 4; }
    static uint32_t AttackOffsetField(uint32_t type) { return 12 + 4 * type; }
    static uint32_t AttackCountField(uint32_t type) { return 36 + 4 * type; }
};

}  // namespace test
