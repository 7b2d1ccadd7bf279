#pragma once

// Writes MT bit streams for the tests and the fuzz seeds: fields least
// significant bit first as the decoder reads them, the excitation codes of
// both code states, byte-aligned markers and raw-sample patches.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

class MtBitWriter {
public:
    std::vector<uint8_t> bytes;

    // An n-bit field, least significant bit first.
    void Put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) Bit((v >> i) & 1u);
    }
    // Bits in reading order, as "1101".
    void Code(const std::string& bits) {
        for (char c : bits) Bit(c == '1');
    }
    void Align() {
        while (m_used != 0) Bit(0);
    }
    void Byte(uint8_t b) {
        Align();
        bytes.push_back(b);
    }
    void Big16(int v) {
        Byte(static_cast<uint8_t>((v >> 8) & 0xFF));
        Byte(static_cast<uint8_t>(v & 0xFF));
    }

    // The stream header: half rate, threshold field (threshold 32 - t), gain
    // field (first gain (g + 1) x 8) and growth field (1.04 + f / 1000).
    void Header(int halfrate, int t, int g, int f) {
        Put(halfrate, 1);
        Put(t, 4);
        Put(g, 4);
        Put(f, 6);
    }
    // Coefficient indices: k[0] from i0, k[1..3] at 0, k[4..11] at 0.
    void Coefficients(int i0, int k1 = 32) {
        Put(i0, 6);
        Put(k1, 6);
        Put(32, 6);
        Put(32, 6);
        for (int i = 0; i < 8; ++i) Put(16, 5);
    }
    void Subframe(int lag, int pg, int gain) {
        Put(lag - 108, 8);
        Put(pg, 4);
        Put(gain, 6);
        m_state = 0;
    }

    // Excitation codes; each updates the code state as the decoder does.
    void Value(int v) {
        const int m = v < 0 ? -v : v;
        const std::string sign = v < 0 ? "0" : "1";
        if (m_state == 0) {
            if (m <= 1) Code(v == 0 ? "00" : v < 0 ? "01" : "10");
            else Code("11" + std::string(m - 2, '1') + "0" + sign);
        } else {
            if (m == 0) Code("00");
            else if (m == 1) Code("01" + sign);
            else Code(std::string(m - 1, '1') + "0" + sign);
        }
        m_state = m >= 2 ? 1 : 0;
    }
    // +-c for c >= 7, with `ones` 1 bits (c - 7 unless given).
    void Escape(int v, int ones = -1) {
        const int c = v < 0 ? -v : v;
        Code(m_state == 0 ? "11111110" : "1111110");
        Code(std::string(ones >= 0 ? ones : c - 7, '1') + "0" + (v < 0 ? "0" : "1"));
        m_state = 1;
    }
    // r zeros, 7..70.
    void ZeroRun(int r) {
        Code(m_state == 0 ? "11111111" : "1111111");
        Put(r - 7, 6);
        m_state = 0;
    }
    // Zeros for `positions` positions (at least 7), in runs.
    void Zeros(int positions) {
        while (positions > 0) {
            const int r = positions > 70 ? 70 : positions < 7 ? 7 : positions;
            ZeroRun(r);
            positions -= r;
        }
    }
    // A block of zero coefficients and silent subframes.
    void SilentBlock(int positionsPerSubframe = 108) {
        Coefficients(0);
        for (int s = 0; s < 4; ++s) {
            Subframe(108, 0, 0);
            Zeros(positionsPerSubframe);
        }
    }

private:
    void Bit(uint32_t b) {
        if (m_used == 0) bytes.push_back(0);
        bytes.back() = static_cast<uint8_t>(bytes.back() | (b << m_used));
        m_used = (m_used + 1) % 8;
    }
    int m_used = 0;
    int m_state = 0;
};

}  // namespace test
