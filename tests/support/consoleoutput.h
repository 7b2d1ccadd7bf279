#pragma once

// A console output that keeps what is printed through it as
// "{colour}text", piece by piece.

#include <cstdint>
#include <string>

#include "framework/modules/console/console.h"

namespace test {

struct ColouredOutput {
    ColouredOutput() : out(this, &ColouredOutput::Add) {}
    ColouredOutput(const ColouredOutput&) = delete;
    ColouredOutput& operator=(const ColouredOutput&) = delete;
    void Add(const char* piece, uint32_t colour) { text += "{" + std::to_string(colour) + "}" + piece; }

    ConsoleOutput out;
    std::string text;
};

}  // namespace test
