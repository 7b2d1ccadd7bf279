#pragma once

// Writes big-file archives for tests and the sample data: any of the three layouts, from a list
// of (name, bytes) entries, optionally ending the directory in a version
// stamp. The built image remembers where each field went, so a test can
// then damage it: cut it short, make the header lie about its size or
// count, point entries past the end, or leave a name unterminated.
//
// Layout of a built archive: the fixed header, the directory (entries in
// the order added, then the stamp), then each entry's bytes in the same
// order with no padding. All numbers are big-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {

enum class BigFileKind {
    Short,     // kind 1: 0xC0 0xFB, 16-bit header fields, 3-byte offsets and sizes
    BigF,      // kind 2: "BIGF", 4-byte offsets and sizes
    BigDigit,  // kind 3: "BIG" + a digit d, d - '0' byte offsets, sizes at most 4 bytes
    Shp,       // kind 2 under "Shp" + any fourth byte
};

struct BigFileEntryPlace {
    size_t fieldAt;    // where the entry's offset field starts in the archive
    size_t nameAt;     // first byte of its name
    size_t nameEnd;    // its terminating NUL
    uint64_t offset;   // where Build put its bytes
    uint32_t size;
};

struct BigFileImage {
    std::vector<uint8_t> bytes;
    BigFileKind kind = BigFileKind::BigF;
    int offsetWidth = 4;
    int sizeWidth = 4;
    uint32_t headerSize = 0;  // as written, including any stamp
    std::vector<BigFileEntryPlace> entries;

    // Damage. Each changes only the bytes it names.
    void Truncate(size_t size);
    void SetHeaderSize(uint32_t headerSize);   // kind 1 stores headerSize - 4
    void SetCount(uint32_t count);
    void SetEntryOffset(size_t entry, uint64_t offset);
    void SetEntrySize(size_t entry, uint32_t size);
    // Replaces the entry's NUL with `fill`, running its name into what follows.
    void UnterminateName(size_t entry, uint8_t fill = 'x');

    // Writes the bytes to a host file; false when that fails.
    bool WriteFile(const std::string& path) const;
};

class BigFileWriter {
public:
    // `fourth` is the digit of BigDigit or the fourth byte of Shp.
    explicit BigFileWriter(BigFileKind kind, char fourth = '4');

    BigFileWriter& Add(std::string name, std::vector<uint8_t> bytes);
    BigFileWriter& Add(std::string name, std::string_view text);
    // letter must be a letter and version 0 to 999 for readers to see a stamp.
    BigFileWriter& Stamp(char letter, uint32_t version, uint32_t word);

    BigFileImage Build() const;

private:
    struct Entry {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    BigFileKind m_kind;
    char m_fourth;
    std::vector<Entry> m_entries;
    bool m_stamped = false;
    char m_letter = 0;
    uint32_t m_version = 0;
    uint32_t m_word = 0;
};

// Writes `width` bytes of `value`, most significant first (leading zeros
// when width exceeds 8).
void PutBigEndian(std::vector<uint8_t>& out, size_t at, uint64_t value, int width);

}  // namespace test
