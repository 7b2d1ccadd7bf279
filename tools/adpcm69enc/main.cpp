// adpcm69enc IN.wav OUT: writes the 0x69 ADPCM blocks of a mono 16-bit WAVE file.
#include <string>
#include <utility>

#include "tools/adpcm69enc/adpcm69enc.h"
#include "tools/filetoolmain.h"

int main(int argc, char** argv) {
    return filetool::RunFileTool(
        argc, argv, "adpcm69enc IN.wav OUT",
        [](const std::vector<uint8_t>& image, filetool::Output& out, std::string& error) {
            adpcm69enc::Encoded encoded;
            if (!adpcm69enc::EncodeWave(image.data(), image.size(), encoded, error)) return false;
            out.summary = std::to_string(encoded.frames) + " frames at " + std::to_string(encoded.rate) + " Hz in " +
                          std::to_string(encoded.blocks.size() / 36) + " blocks";
            out.bytes = std::move(encoded.blocks);
            return true;
        });
}
