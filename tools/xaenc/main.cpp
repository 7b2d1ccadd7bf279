// xaenc IN.wav OUT: writes the XA ADPCM blocks of a mono 16-bit WAVE file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/xaenc/xaenc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xaenc IN.wav OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    xaenc::Encoded encoded;
    std::string error;
    if (!xaenc::EncodeWave(image.data(), image.size(), encoded, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded.blocks.data()), static_cast<std::streamsize>(encoded.blocks.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    std::printf("%s: %zu frames at %u Hz in %zu blocks\n", argv[2], encoded.frames, encoded.rate,
                encoded.blocks.size() / 15);
    return 0;
}
