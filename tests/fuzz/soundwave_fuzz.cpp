// WAVE files as the sample encoder meets them: parsed, then encoded into
// 0x69 blocks when they are mono. Seeds: BuildPcm16Wave images (mono and
// stereo, odd chunks) and captures written by SoundCapture::WriteWav.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzzsupport.h"
#include "tools/adpcm69enc/adpcm69enc.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    adpcm69enc::Encoded encoded;
    std::string error;
    adpcm69enc::EncodeWave(data, size, encoded, error);
    return 0;
}
