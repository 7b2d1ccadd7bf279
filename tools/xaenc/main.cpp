// xaenc IN.wav OUT: writes the XA ADPCM blocks of a mono 16-bit WAVE file.
#include <string>
#include <utility>

#include "tools/filetoolmain.h"
#include "tools/xaenc/xaenc.h"

int main(int argc, char** argv) {
    return filetool::RunFileTool(
        argc, argv, "xaenc IN.wav OUT",
        [](const std::vector<uint8_t>& image, filetool::Output& out, std::string& error) {
            xaenc::Encoded encoded;
            if (!xaenc::EncodeWave(image.data(), image.size(), encoded, error)) return false;
            out.summary = std::to_string(encoded.frames) + " frames at " + std::to_string(encoded.rate) + " Hz in " +
                          std::to_string(encoded.blocks.size() / 15) + " blocks";
            out.bytes = std::move(encoded.blocks);
            return true;
        });
}
