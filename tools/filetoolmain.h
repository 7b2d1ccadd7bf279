#pragma once

// The command line of the tools that turn one input file into one output
// file: `usage` when the arguments are not IN and OUT, the input read whole,
// the conversion run on it, the output written (and removed when the write
// fails) and a summary line printed. Every failure names its file on stderr.
// Exit codes: 0 written, 1 a file or the conversion failed, 2 usage.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace filetool {

struct Output {
    std::vector<uint8_t> bytes;
    std::string summary;  // printed as "OUT: summary"
};

// Fills `out` from the input's bytes, or answers false with `error`, which is
// reported after the input's name.
using Convert = std::function<bool(const std::vector<uint8_t>& input, Output& out, std::string& error)>;

// `usage` is the line after "usage: ", as "tool IN OUT".
int RunFileTool(int argc, char** argv, const char* usage, const Convert& convert);

}  // namespace filetool
