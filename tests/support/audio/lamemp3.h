#pragma once

// MP3s for the ZuLayer3 tests: a generated 16-bit signal written as a WAVE
// file and encoded by the packaged lame's command line in a scratch
// directory. Tests skip when lame is not installed.

#include <cstdint>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test {

inline bool LameAvailable() { return std::system("command -v lame >/dev/null 2>&1") == 0; }

// `interleaved` frames of `channels` at `rate`, encoded with lame's
// `options`; empty when lame fails.
inline std::vector<uint8_t> LameEncode(const std::vector<int16_t>& interleaved, uint32_t rate, int channels,
                                       const std::string& options) {
    namespace fs = std::filesystem;
    // A directory of its own: test programs running side by side encode at
    // the same time.
    std::string scratch = (fs::temp_directory_path() / "halden_lame_XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) return {};
    const fs::path dir = scratch;
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto data = static_cast<uint32_t>(interleaved.size() * 2);
    const auto ch = static_cast<uint32_t>(channels);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(ch);
    u32(rate);
    u32(rate * 2 * ch);
    u16(2 * ch);
    u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int16_t v : interleaved) u16(static_cast<uint16_t>(v));
    const fs::path wav = dir / "in.wav";
    const fs::path mp3 = dir / "out.mp3";
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    const std::string command = "lame --quiet " + options + " '" + wav.string() + "' '" + mp3.string() + "'";
    std::vector<uint8_t> out;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(mp3, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return out;
}

}  // namespace test
