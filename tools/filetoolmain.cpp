// The one-input, one-output command line shared by the encoders.
#include "tools/filetoolmain.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace filetool {

// Reads the whole input into memory, hands it to the caller's conversion and opens the output only
// after that has succeeded, so a failed conversion leaves an existing output file as it was.
int RunFileTool(int argc, char** argv, const char* usage, const Convert& convert) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s\n", usage);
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
    Output output;
    std::string error;
    if (!convert(image, output, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(output.bytes.data()), static_cast<std::streamsize>(output.bytes.size()));
    // Closing flushes what is still buffered, so a write that fails only at that point also marks
    // the stream; the test has to come after it.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    std::printf("%s: %s\n", argv[2], output.summary.c_str());
    return 0;
}

}  // namespace filetool
