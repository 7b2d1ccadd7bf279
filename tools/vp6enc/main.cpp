// vp6enc WIDTH HEIGHT FRAMES Q OUT [HUFFMAN PROFILE FILTERMODE DEBLOCK]:
// writes a VP6 stream of the synthetic moving picture, each frame behind its
// 32-bit little-endian size.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/vp6enc/vp6enc.h"

// Parses the command line into encoder options, makes the synthetic pictures one by one and
// encodes each, then writes the joined frames in one go. The output file is opened only after all
// frames have encoded, so an encoding failure leaves an existing file untouched. The exit code is
// 2 for a wrong argument count and 1 for an encoding or write failure.
int main(int argc, char** argv) {
    if (argc != 6 && argc != 10) {
        std::fprintf(stderr, "usage: vp6enc WIDTH HEIGHT FRAMES Q OUT [HUFFMAN PROFILE FILTERMODE DEBLOCK]\n");
        return 2;
    }
    const uint32_t width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const uint32_t height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    vp6enc::Options options;
    options.q = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) & 63;
    if (argc == 10) {
        options.useHuffman = std::strtoul(argv[6], nullptr, 10) != 0;
        options.profile = std::strtoul(argv[7], nullptr, 10) != 0 ? 3 : 0;
        // Out-of-range choices wrap instead of failing: 4 becomes filter mode 1, just as a Q of 64
        // becomes 0 above.
        options.filterMode = static_cast<uint32_t>(std::strtoul(argv[8], nullptr, 10)) % 3;
        options.deblock = std::strtoul(argv[9], nullptr, 10) != 0;
    }
    vp6enc::Encoder encoder(options);
    std::vector<std::vector<uint8_t>> frames(count);
    std::string error;
    for (uint32_t i = 0; i < count; ++i)
        if (!encoder.Encode(vp6enc::MakeMovingPicture(width, height, i), frames[i], error)) {
            std::fprintf(stderr, "frame %u: %s\n", i, error.c_str());
            return 1;
        }
    const std::vector<uint8_t> stream = vp6enc::JoinFrames32(frames);
    std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // A failed open is caught here too, since the stream keeps its error state through the write.
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[5]);
        return 1;
    }
    return 0;
}
