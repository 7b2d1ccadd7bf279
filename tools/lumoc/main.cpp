// lumoc: compiles a UI movie's text form into a UI container.
//   lumoc <source> <container out>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lumoc/lumoc.h"

// Reads the whole source into memory, compiles it there and opens the output only after the
// compile succeeds, so a refused movie leaves an existing container as it was. Exits with 2 for a
// wrong argument count and 1 for a failure it reports.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumoc <source> <container>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumoc: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses round the first iterator keep this from parsing as a function
    // declaration.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> container;
    std::string error;
    if (!lumoc::Compile(source, argv[1], &container, &error)) {
        std::fprintf(stderr, "lumoc: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    // A failed open is caught here too: it sets the stream's fail bit, and the write then does
    // nothing.
    if (!out) {
        std::fprintf(stderr, "lumoc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
