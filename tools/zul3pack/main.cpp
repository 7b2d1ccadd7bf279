// zul3pack IN.mp3 OUT: writes the ZuLayer3 records of a layer III file.
#include <string>
#include <utility>

#include "tools/filetoolmain.h"
#include "tools/zul3pack/zul3pack.h"

int main(int argc, char** argv) {
    return filetool::RunFileTool(
        argc, argv, "zul3pack IN.mp3 OUT",
        [](const std::vector<uint8_t>& image, filetool::Output& out, std::string& error) {
            zul3pack::Packed packed;
            // A refusal returns before out is touched, with the message Pack left in error.
            if (!zul3pack::Pack(image.data(), image.size(), packed, error)) return false;
            out.summary = std::to_string(packed.granules) + " records, " + std::to_string(packed.channels) +
                          " channel(s) at " + std::to_string(packed.rate) + " Hz, " +
                          std::to_string(packed.records.size()) + " bytes";
            // The move comes last because it empties packed.records, whose size the summary above
            // still had to read.
            out.bytes = std::move(packed.records);
            return true;
        });
}
