// zul3pack IN.mp3 OUT: writes the ZuLayer3 records of a layer III file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/zul3pack/zul3pack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zul3pack IN.mp3 OUT\n");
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
    zul3pack::Packed packed;
    std::string error;
    if (!zul3pack::Pack(image.data(), image.size(), packed, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.records.data()), static_cast<std::streamsize>(packed.records.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    std::printf("%s: %zu records, %d channel(s) at %u Hz, %zu bytes\n", argv[2], packed.granules, packed.channels,
                packed.rate, packed.records.size());
    return 0;
}
