// lumoasm: assembles the text form of action streams, or lists a stream.
//   lumoasm <source> <image out> <constant file out>
//   lumoasm -d <image> [start offset]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lumoasm/lumoasm.h"

namespace {

// Runs the assembler or the disassembler from the command line, reading the whole input into
// memory first. Assembling writes the image and then the constant file, and only after the source
// has assembled without error. The exit code is 0 on success, 1 for a file or source error and 2
// for wrong usage.
bool ReadFile(const char* path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    // Has to come before the argument count check: "-d image 16" also makes argc 4, and would
    // otherwise be taken as a source and two outputs.
    if (argc >= 3 && std::string(argv[1]) == "-d") {
        if (!ReadFile(argv[2], &text)) {
            std::fprintf(stderr, "lumoasm: cannot read %s\n", argv[2]);
            return 1;
        }
        // Base 0 accepts 0x20 as well as 32, so an offset can be copied from a listing.
        const uint32_t start = argc > 3 ? static_cast<uint32_t>(std::stoul(argv[3], nullptr, 0)) : 0;
        std::fputs(lumoasm::Disassemble(std::vector<uint8_t>(text.begin(), text.end()), start).c_str(), stdout);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: lumoasm <source> <image> <constants> | lumoasm -d <image> [start]\n");
        return 2;
    }
    if (!ReadFile(argv[1], &text)) {
        std::fprintf(stderr, "lumoasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> image, constants;
    std::string error;
    if (!lumoasm::AssembleText(text, &image, &constants, &error)) {
        std::fprintf(stderr, "lumoasm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WriteFile(argv[2], image) || !WriteFile(argv[3], constants)) {
        std::fprintf(stderr, "lumoasm: cannot write the output\n");
        return 1;
    }
    return 0;
}
