// physgen: physics data between XML and binary, and the sample assets.
//   physgen tobinary <in.xml> <out.hko>
//   physgen toxml <in.hko> <out.xml>
//   physgen samples <directory>   (each sample as <name>.xml and <name>.hko)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/physics/kitbase.h"
#include "tools/physgen/physgen.h"

namespace {

// False when the file cannot be opened; an empty file gives true and empty bytes, left for Convert
// to judge.
bool ReadFile(const std::string& path, physgen::Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const physgen::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one test covers both.
    return bool(out);
}

// Returns the exit code: 0 when done, 1 when reading, converting or writing fails, 2 with the
// usage text when the command is unknown or has the wrong number of arguments.
int Run(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "tobinary" || command == "toxml") && argc == 4) {
        physgen::Bytes in, out;
        if (!ReadFile(argv[2], in)) {
            std::fprintf(stderr, "physgen: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string error;
        // The whole result is made in memory before the output is opened, so refused input leaves
        // an existing output file as it was.
        if (!physgen::Convert(in, command == "tobinary" ? 1 : 0, argv[2], out, error)) {
            std::fprintf(stderr, "physgen: %s\n", error.c_str());
            return 1;
        }
        if (!WriteFile(argv[3], out)) {
            std::fprintf(stderr, "physgen: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (command == "samples" && argc == 3) {
        std::error_code ec;
        // With the error code no filesystem error is thrown; a directory that could not be made
        // shows up as a failed write below.
        std::filesystem::create_directories(argv[2], ec);
        for (const physgen::Sample& sample : physgen::BuildSamples()) {
            const std::string stem = std::string(argv[2]) + "/" + sample.name;
            physgen::Bytes binary;
            std::string error;
            // Converts first, so a sample that does not convert has neither file written; those
            // before it stay on disk.
            if (!physgen::Convert(sample.xml, 1, sample.name.c_str(), binary, error) ||
                !WriteFile(stem + ".xml", sample.xml) || !WriteFile(stem + ".hko", binary)) {
                std::fprintf(stderr, "physgen: sample %s: %s\n", sample.name.c_str(), error.c_str());
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: physgen tobinary <in.xml> <out>\n"
                 "       physgen toxml <in> <out.xml>\n"
                 "       physgen samples <directory>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    PhysicsKit::BaseSystem::Init();
    const int result = Run(argc, argv);
    PhysicsKit::BaseSystem::Quit();
    return result;
}
