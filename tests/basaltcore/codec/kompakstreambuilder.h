#pragma once

// Builds Kompak streams command by command, straight from the format's
// command table, and keeps the output each command must produce beside it.
// Decoders are checked against that output.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace test {

class KompakStreamBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    // A literal run: 4 to 112 bytes, a multiple of 4.
    KompakStreamBuilder& Run(const Bytes& bytes) {
        Require(bytes.size() >= 4 && bytes.size() <= 112 && bytes.size() % 4 == 0, "run size");
        body.push_back(static_cast<uint8_t>(0xE0 + bytes.size() / 4 - 1));
        Append(bytes);
        return *this;
    }

    // A command of `form` bytes (2, 3 or 4) with 0 to 3 literals and a match.
    KompakStreamBuilder& Match(const Bytes& literals, uint32_t length, uint32_t distance,
                               int form) {
        const uint32_t lit = static_cast<uint32_t>(literals.size());
        const uint32_t d = distance - 1;
        Require(lit <= 3 && distance >= 1, "literals or distance");
        if (form == 2) {
            Require(length >= 3 && length <= 10 && distance <= 1024, "2-byte command range");
            body.push_back(static_cast<uint8_t>(((d >> 8) << 5) | ((length - 3) << 2) | lit));
            body.push_back(static_cast<uint8_t>(d & 0xFF));
        } else if (form == 3) {
            Require(length >= 4 && length <= 67 && distance <= 16384, "3-byte command range");
            body.push_back(static_cast<uint8_t>(0x80 + length - 4));
            body.push_back(static_cast<uint8_t>((lit << 6) | (d >> 8)));
            body.push_back(static_cast<uint8_t>(d & 0xFF));
        } else {
            Require(length >= 5 && length <= 1028 && distance <= 131072, "4-byte command range");
            body.push_back(
                static_cast<uint8_t>(0xC0 | ((d >> 16) << 4) | (((length - 5) >> 8) << 2) | lit));
            body.push_back(static_cast<uint8_t>((d >> 8) & 0xFF));
            body.push_back(static_cast<uint8_t>(d & 0xFF));
            body.push_back(static_cast<uint8_t>((length - 5) & 0xFF));
        }
        Append(literals);
        // The match is valid only over output that exists; a builder asked for
        // more writes the command but leaves the expected output alone.
        if (distance <= expected.size())
            for (uint32_t i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - distance]);
        return *this;
    }

    KompakStreamBuilder& End(const Bytes& literals = {}) {
        Require(literals.size() <= 3, "end literals");
        body.push_back(static_cast<uint8_t>(0xFC + literals.size()));
        Append(literals);
        return *this;
    }

    // Header with flags 0x10, 0x11, 0x90 or 0x91 and the declared size (the
    // expected output's unless given), then the commands.
    Bytes Stream(uint8_t flags = 0x10, int64_t declared = -1) const {
        const uint32_t size =
            declared < 0 ? static_cast<uint32_t>(expected.size()) : static_cast<uint32_t>(declared);
        const int width = (flags & 0x80) ? 4 : 3;
        Bytes out = {flags, 0xFB};
        auto put = [&](uint32_t value) {
            for (int i = width - 1; i >= 0; --i)
                out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        if (flags & 0x01) put(static_cast<uint32_t>(2 + 2 * width + body.size()));
        put(size);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    Bytes body;
    Bytes expected;

private:
    void Append(const Bytes& bytes) {
        body.insert(body.end(), bytes.begin(), bytes.end());
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    static void Require(bool ok, const char* what) {
        if (!ok) throw std::invalid_argument(what);
    }
};

}  // namespace test
