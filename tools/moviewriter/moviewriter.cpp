/*
 * Builds movie files in memory by appending tagged chunks to a byte vector. WriteMovie puts the
 * header chunk first and then the frames, all through AppendChunk, which pads each chunk and
 * stores the padded size. Interleave works on finished files: it finds the chunks of both by their
 * size words and copies them whole, without looking at tags. StfText stands apart and only joins
 * strings.
 */
#include "tools/moviewriter/moviewriter.h"

#include <cstddef>
#include <cstring>
#include <utility>


namespace vidratest {

namespace {

void PutLE(Bytes& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The byte ranges of the chunks of a chunk file, up to the first chunk that
// does not fit.
std::vector<std::pair<size_t, size_t>> ChunkRanges(const Bytes& file) {
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t at = 0; at + 8 <= file.size();) {
        const uint32_t size = static_cast<uint32_t>(file[at + 4]) | static_cast<uint32_t>(file[at + 5]) << 8 |
                              static_cast<uint32_t>(file[at + 6]) << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
        // A size below 8 could not cover its own tag and size word, and a zero would keep the loop
        // in place for ever. The subtraction cannot wrap, since the loop condition leaves at least
        // 8 bytes after `at`.
        if (size < 8 || size > file.size() - at) break;
        ranges.emplace_back(at, size);
        at += size;
    }
    return ranges;
}

}  // namespace

Bytes Interleave(const Bytes& movie, const Bytes& sound, size_t soundPerVideo) {
    const auto video = ChunkRanges(movie);
    const auto audio = ChunkRanges(sound);
    Bytes out;
    size_t next = 0;
    auto append = [&out](const Bytes& from, std::pair<size_t, size_t> r) {
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(r.first),
                   from.begin() + static_cast<std::ptrdiff_t>(r.first + r.second));
    };
    for (const auto& r : video) {
        append(movie, r);
        for (size_t i = 0; i < soundPerVideo && next < audio.size(); ++i) append(sound, audio[next++]);
    }
    while (next < audio.size()) append(sound, audio[next++]);
    return out;
}

void AppendChunk(Bytes& movie, const char* tag, const Bytes& payload, uint32_t align) {
    const size_t start = movie.size();
    size_t size = 8 + payload.size();
    // Rounds up: a 22-byte payload makes 30, then (30 + 127) / 128 * 128 = 128, while a 120-byte
    // one is already 128 and gains nothing. An align of 0 or 1 skips the division.
    if (align > 1) size = (size + align - 1) / align * align;
    movie.resize(start + size, 0);
    std::memcpy(movie.data() + start, tag, 4);
    PutLE(movie, start + 4, static_cast<uint32_t>(size), 4);
    if (!payload.empty()) std::memcpy(movie.data() + start + 8, payload.data(), payload.size());
}

Bytes MVhdPayload(uint16_t width, uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator) {
    Bytes payload(22, 0);
    // Subtracting 8 turns a chunk offset into a payload offset, since AppendChunk puts the tag and
    // size word in front.
    PutLE(payload, 12 - 8, width, 2);
    PutLE(payload, 14 - 8, height, 2);
    PutLE(payload, 24 - 8, rateNumerator, 4);
    PutLE(payload, 28 - 8, rateDenominator, 2);
    return payload;
}

Bytes WriteMovie(uint16_t width, uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                 const std::vector<Vp6Frame>& frames) {
    Bytes movie;
    AppendChunk(movie, "MVhd", MVhdPayload(width, height, rateNumerator, rateDenominator));
    for (const Vp6Frame& frame : frames) AppendChunk(movie, frame.key ? "MV0K" : "MV0F", frame.data);
    return movie;
}

std::string StfText(const std::vector<std::vector<std::string>>& lines, bool lastLineFeed) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t c = 0; c < lines[i].size(); ++c) {
            if (c != 0) text += '\t';
            text += lines[i][c];
        }
        if (i + 1 < lines.size() || lastLineFeed) text += '\n';
    }
    return text;
}

}  // namespace vidratest
