#pragma once

// Writes locale file images and "LHS" resources, little-endian, for tests,
// fuzz seeds and the sample data (the movie's subtitle texts), and keeps
// where each part went so that a test can damage one field.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

inline void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline size_t AppendZeros(std::vector<uint8_t>& out, size_t count) {
    size_t at = out.size();
    out.resize(at + count, 0);
    return at;
}

struct LocaleImage {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> tableOffsets;  // per language
    uint32_t indexOffset = 0;
};

// One list of strings per language. With `index` the index chunk is written
// (entries {id, number}, sorted here) and the flag set.
inline LocaleImage WriteLocaleFile(const std::vector<std::vector<std::string>>& languages,
                                   const std::vector<std::pair<uint16_t, uint16_t>>* index =
                                       nullptr) {
    LocaleImage image;
    std::vector<uint8_t>& out = image.bytes;
    AppendZeros(out, 16 + 4 * languages.size());
    PutU32(out, 0, 0x48434F4Cu);  // "LOCH"
    PutU32(out, 8, index ? 1u : 0u);
    PutU16(out, 12, static_cast<uint16_t>(languages.size()));

    if (index) {
        std::vector<std::pair<uint16_t, uint16_t>> entries = *index;
        std::sort(entries.begin(), entries.end());
        image.indexOffset = static_cast<uint32_t>(AppendZeros(out, 16 + 4 * entries.size()));
        PutU32(out, 4, image.indexOffset);
        PutU32(out, image.indexOffset + 8, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            PutU16(out, image.indexOffset + 16 + 4 * i, entries[i].first);
            PutU16(out, image.indexOffset + 18 + 4 * i, entries[i].second);
        }
    }

    for (size_t language = 0; language < languages.size(); ++language) {
        const std::vector<std::string>& strings = languages[language];
        const size_t table = AppendZeros(out, 16 + 4 * strings.size());
        image.tableOffsets.push_back(static_cast<uint32_t>(table));
        PutU32(out, 16 + 4 * language, static_cast<uint32_t>(table));
        PutU32(out, table + 12, static_cast<uint32_t>(strings.size()));
        for (size_t i = 0; i < strings.size(); ++i) {
            PutU32(out, table + 16 + 4 * i, static_cast<uint32_t>(out.size() - table));
            out.insert(out.end(), strings[i].begin(), strings[i].end());
            out.push_back(0);
        }
    }
    return image;
}

// `languages` languages that all share one table of `strings` one-letter
// strings: the shape that once made checking an image cost languages times
// strings times its length.
inline std::vector<uint8_t> WriteSharedTableFile(uint32_t languages, uint32_t strings) {
    std::vector<uint8_t> out;
    AppendZeros(out, 16 + 4 * size_t(languages));
    PutU32(out, 0, 0x48434F4Cu);  // "LOCH"
    PutU16(out, 12, static_cast<uint16_t>(languages));
    const size_t table = AppendZeros(out, 16 + 4 * size_t(strings));
    PutU32(out, table + 12, strings);
    for (uint32_t language = 0; language < languages; ++language)
        PutU32(out, 16 + 4 * size_t(language), static_cast<uint32_t>(table));
    for (uint32_t i = 0; i < strings; ++i) {
        PutU32(out, table + 16 + 4 * size_t(i), static_cast<uint32_t>(out.size() - table));
        out.push_back('s');
        out.push_back(0);
    }
    return out;
}

// An "LHS" resource: the header, the two key tables of {key, string id}
// (each sorted here; they must have one length), then the locale file.
inline std::vector<uint8_t> WriteLhs(const std::vector<uint8_t>& localeFile,
                                     std::vector<std::pair<uint32_t, uint16_t>> english,
                                     std::vector<std::pair<uint32_t, uint16_t>> keys,
                                     uint32_t version = 1) {
    std::sort(english.begin(), english.end());
    std::sort(keys.begin(), keys.end());
    const size_t n = english.size();
    std::vector<uint8_t> out;
    AppendZeros(out, 12 + 16 * n);
    PutU32(out, 0, static_cast<uint32_t>(out.size()));
    PutU32(out, 4, static_cast<uint32_t>(n));
    PutU32(out, 8, version);
    for (size_t i = 0; i < n; ++i) {
        PutU32(out, 12 + 8 * i, english[i].first);
        PutU16(out, 16 + 8 * i, english[i].second);
        PutU32(out, 12 + 8 * n + 8 * i, keys[i].first);
        PutU16(out, 16 + 8 * n + 8 * i, keys[i].second);
    }
    out.insert(out.end(), localeFile.begin(), localeFile.end());
    return out;
}

}  // namespace test
