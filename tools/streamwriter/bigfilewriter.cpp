/*
 * Collects named byte blocks and lays them out as one archive in two passes, because the data can
 * only be placed once the directory's length is known. The first pass records where each entry's
 * fields and name go; the second fills them in and appends the data. Building uses the same
 * setters that callers later use to damage the image, so both depend on the recorded positions and
 * field widths.
 */
#include "tools/streamwriter/bigfilewriter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace test {

// Fills the field from its last byte backwards, so a field that overruns the vector throws from
// at() before any byte changes. High bits that do not fit are dropped: 0x01020304 at width 3 is
// stored as 02 03 04.
void PutBigEndian(std::vector<uint8_t>& out, size_t at, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value);
        value = value >> 8;
    }
}

// A size past the end is ignored, so this never pads. The recorded places stay as built, and a
// later setter aimed at a cut-off field throws.
void BigFileImage::Truncate(size_t size) {
    if (size < bytes.size()) bytes.resize(size);
}

// Changes the stored field only; the headerSize member keeps the value Build computed.
void BigFileImage::SetHeaderSize(uint32_t size) {
    if (kind == BigFileKind::Short)
        PutBigEndian(bytes, 2, size - 4, 2);
    else
        PutBigEndian(bytes, 12, size, 4);
}

void BigFileImage::SetCount(uint32_t count) {
    if (kind == BigFileKind::Short)
        PutBigEndian(bytes, 4, count, 2);
    else
        PutBigEndian(bytes, 8, count, 4);
}

void BigFileImage::SetEntryOffset(size_t entry, uint64_t offset) {
    PutBigEndian(bytes, entries.at(entry).fieldAt, offset, offsetWidth);
}

void BigFileImage::SetEntrySize(size_t entry, uint32_t size) {
    PutBigEndian(bytes, entries.at(entry).fieldAt + static_cast<size_t>(offsetWidth), size,
                 sizeWidth);
}

void BigFileImage::UnterminateName(size_t entry, uint8_t fill) {
    bytes.at(entries.at(entry).nameEnd) = fill;
}

bool BigFileImage::WriteFile(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes the file even after a short write, and counts a failed close as failure because
    // buffered bytes may be lost there.
    return std::fclose(file) == 0 && written;
}

BigFileWriter::BigFileWriter(BigFileKind kind, char fourth) : m_kind(kind), m_fourth(fourth) {
    // The digit becomes a byte width by subtracting '0', so a lower character would give a
    // negative width.
    if (kind == BigFileKind::BigDigit && fourth < '0')
        throw std::invalid_argument("BigFileWriter: the digit of a BIG archive is below '0'");
}

BigFileWriter& BigFileWriter::Add(std::string name, std::vector<uint8_t> bytes) {
    m_entries.push_back({std::move(name), std::move(bytes)});
    return *this;
}

BigFileWriter& BigFileWriter::Add(std::string name, std::string_view text) {
    return Add(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

BigFileWriter& BigFileWriter::Stamp(char letter, uint32_t version, uint32_t word) {
    m_stamped = true;
    m_letter = letter;
    m_version = version;
    m_word = word;
    return *this;
}

BigFileImage BigFileWriter::Build() const {
    BigFileImage image;
    image.kind = m_kind;
    size_t first = 16;
    switch (m_kind) {
        case BigFileKind::Short:
            first = 6;
            image.offsetWidth = image.sizeWidth = 3;
            image.bytes = {0xC0, 0xFB};
            break;
        case BigFileKind::BigF:
            image.bytes = {'B', 'I', 'G', 'F'};
            break;
        case BigFileKind::BigDigit:
            // '3' gives 3-byte offsets and sizes; '6' gives 6-byte offsets but 4-byte sizes.
            image.offsetWidth = m_fourth - '0';
            image.sizeWidth = image.offsetWidth < 4 ? image.offsetWidth : 4;
            image.bytes = {'B', 'I', 'G', static_cast<uint8_t>(m_fourth)};
            break;
        case BigFileKind::Shp:
            image.bytes = {'S', 'h', 'p', static_cast<uint8_t>(m_fourth)};
            break;
    }
    image.bytes.resize(first, 0);

    // The directory first, to learn where the data begins.
    const size_t fields = static_cast<size_t>(image.offsetWidth + image.sizeWidth);
    size_t at = first;
    // With kind Short and one entry "a", the fields start at 6, the name at 12, its NUL is at 13
    // and the directory ends at 14.
    for (const Entry& entry : m_entries) {
        BigFileEntryPlace place{};
        place.fieldAt = at;
        place.nameAt = at + fields;
        place.nameEnd = place.nameAt + entry.name.size();
        place.size = static_cast<uint32_t>(entry.bytes.size());
        image.entries.push_back(place);
        at = place.nameEnd + 1;
    }
    if (m_stamped) at += 8;
    image.headerSize = static_cast<uint32_t>(at);
    // The setters below need these bytes to exist, and the zero fill also supplies each name's
    // NUL.
    image.bytes.resize(at, 0);

    uint64_t offset = at;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        BigFileEntryPlace& place = image.entries[i];
        place.offset = offset;
        offset += m_entries[i].bytes.size();
        image.SetEntryOffset(i, place.offset);
        image.SetEntrySize(i, place.size);
        const std::string& name = m_entries[i].name;
        std::copy(name.begin(), name.end(), image.bytes.begin() + static_cast<long>(place.nameAt));
        // Appending here keeps the image's end equal to the next entry's offset.
        image.bytes.insert(image.bytes.end(), m_entries[i].bytes.begin(), m_entries[i].bytes.end());
    }
    if (m_stamped) {
        // The stamp takes the last eight bytes of the directory: letter, three decimal digits
        // (version 45 becomes "045"), then the word.
        const size_t stamp = image.headerSize - 8;
        image.bytes[stamp] = static_cast<uint8_t>(m_letter);
        image.bytes[stamp + 1] = static_cast<uint8_t>('0' + m_version / 100 % 10);
        image.bytes[stamp + 2] = static_cast<uint8_t>('0' + m_version / 10 % 10);
        image.bytes[stamp + 3] = static_cast<uint8_t>('0' + m_version % 10);
        PutBigEndian(image.bytes, stamp + 4, m_word, 4);
    }
    image.SetHeaderSize(image.headerSize);
    image.SetCount(static_cast<uint32_t>(m_entries.size()));
    return image;
}

}  // namespace test
