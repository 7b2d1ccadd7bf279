// Parsing and building 16-bit PCM WAVE images.
#include "platform/sound/wavefile.h"

#include <cstdio>
#include <cstring>

namespace platform::sound {

namespace {

// Turns WAVE images into 16-bit samples and back, byte by byte, so the host's byte order does not
// matter. Parsing walks the chunks once, takes the format from the fmt chunk and stops at the
// first data chunk. Building writes a fixed 44-byte header and then the samples, and the file
// writer stores that image. Nothing is shared between calls.
constexpr uint16_t kFormatPcm = 1;
constexpr uint32_t kFmtBytes = 16;
constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint32_t kChunkHeaderBytes = 8;

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Load32(const uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Store16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Store32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void StoreTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

bool Fail(std::string& error, const char* text) {
    error = text;
    return false;
}

}  // namespace

// On failure `wave` keeps its old contents and `error` gets the reason; on success `error` is left
// alone.
bool ParsePcm16Wave(const uint8_t* bytes, size_t size, Pcm16Wave& wave, std::string& error) {
    if (bytes == nullptr || size < kRiffHeaderBytes) return Fail(error, "too short for a RIFF header");
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    uint16_t channels = 0;
    uint32_t rate = 0;
    size_t at = kRiffHeaderBytes;
    // Here `at` never exceeds `size`, so the subtraction cannot wrap. Fewer than 8 bytes left over
    // end the walk.
    while (size - at >= kChunkHeaderBytes) {
        const uint8_t* chunk = bytes + at;
        const uint64_t length = Load32(chunk + 4);
        at += kChunkHeaderBytes;
        // Compared with the bytes that remain, so a huge length cannot overflow a sum.
        if (length > size - at) {
            return Fail(error, std::memcmp(chunk, "data", 4) == 0
                                   ? "data chunk runs past the end of the file"
                                   : "chunk runs past the end of the file");
        }
        const uint8_t* body = bytes + at;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A longer fmt chunk is accepted and its extra bytes are skipped.
            if (length < kFmtBytes) return Fail(error, "fmt chunk too short");
            if (Load16(body) != kFormatPcm) return Fail(error, "not PCM (format tag is not 1)");
            channels = Load16(body + 2);
            rate = Load32(body + 4);
            if (Load16(body + 14) != 16) return Fail(error, "not 16 bits per sample");
            if (channels == 0) return Fail(error, "no channels");
            if (rate == 0) return Fail(error, "sample rate 0");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(error, "data chunk before the fmt chunk");
            const uint64_t frameBytes = 2ull * channels;
            // Stereo frames take 4 bytes, so a length of 10 is refused.
            if (length % frameBytes != 0) return Fail(error, "data chunk is not whole frames");
            wave.channels = channels;
            wave.rate = rate;
            wave.samples.resize(length / 2);
            for (size_t i = 0; i < wave.samples.size(); ++i)
                wave.samples[i] = static_cast<int16_t>(Load16(body + 2 * i));
            return true;
        }
        // Chunks are padded to an even length.
        at += length + (length & 1);
        // A final odd chunk without its pad byte leaves `at` one past `size`, and the loop's
        // subtraction would then wrap.
        if (at > size) break;
    }
    return Fail(error, haveFormat ? "no data chunk" : "no fmt chunk");
}

std::vector<uint8_t> BuildPcm16Wave(uint16_t channels, uint32_t rate, const int16_t* samples,
                                    size_t frames) {
    std::vector<uint8_t> out;
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * 2;
    // An empty result means refusal. Zero frames still give a 44-byte image, so the two cannot be
    // confused.
    if (channels == 0 || rate == 0 || (samples == nullptr && frames != 0) ||
        dataBytes > UINT32_MAX - (kRiffHeaderBytes + 2 * kChunkHeaderBytes + kFmtBytes))
        return out;
    out.reserve(kRiffHeaderBytes + 2 * kChunkHeaderBytes + kFmtBytes + dataBytes);
    StoreTag(out, "RIFF");
    // Counts everything after this field: two stereo frames make 8 data bytes, 44 here and 52 in
    // the whole image.
    Store32(out, static_cast<uint32_t>(4 + 2 * kChunkHeaderBytes + kFmtBytes + dataBytes));
    StoreTag(out, "WAVE");
    StoreTag(out, "fmt ");
    Store32(out, kFmtBytes);
    Store16(out, kFormatPcm);
    Store16(out, channels);
    Store32(out, rate);
    Store32(out, rate * channels * 2u);
    Store16(out, static_cast<uint16_t>(channels * 2));
    Store16(out, 16);
    StoreTag(out, "data");
    Store32(out, static_cast<uint32_t>(dataBytes));
    for (uint64_t i = 0; i < dataBytes / 2; ++i) Store16(out, static_cast<uint16_t>(samples[i]));
    return out;
}

bool WritePcm16Wave(const std::string& path, uint16_t channels, uint32_t rate,
                    const int16_t* samples, size_t frames) {
    const std::vector<uint8_t> image = BuildPcm16Wave(channels, rate, samples, frames);
    if (image.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // Closed even after a short write. Buffered bytes may reach the disk only now, so a failed
    // close counts as a failed write.
    const bool closed = std::fclose(file) == 0;
    // No partial file stays behind, but a file already at this path was truncated by the open and
    // is lost too.
    if (!(written && closed)) std::remove(path.c_str());
    return written && closed;
}

}  // namespace platform::sound
