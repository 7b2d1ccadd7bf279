// The string-table check: one sweep over the offset words, each read once.
#include "common/stringtables.h"

#include <algorithm>

#include "common/byteorder.h"

namespace {

constexpr uint32_t kNone = UINT32_MAX;

}  // namespace

bool CheckStringTables(const uint8_t* image, uint64_t size, uint64_t slotsOffset,
                       StringTableSpan* tables, size_t tableCount, BadString* bad) {
    // A string is terminated inside the image exactly when it starts at or
    // before the image's last zero byte; find that once.
    uint64_t limit = 0;  // strings must start below this
    for (uint64_t i = size; i > 0; --i) {
        if (image[i - 1] == 0) {
            limit = i;
            break;
        }
    }

    // An offset word read through several tables must hold for the one whose
    // base is highest. Tables whose words share an alignment are swept
    // together in order of base; as the words of one table start after those
    // of every table of lower base, the highest base covering a word is the
    // latest table begun and not yet ended: a stack.
    auto start = [&](const StringTableSpan& t) { return t.base + slotsOffset; };
    auto end = [&](const StringTableSpan& t) { return start(t) + uint64_t(t.count) * 4; };
    std::sort(tables, tables + tableCount, [&](const StringTableSpan& a, const StringTableSpan& b) {
        if (start(a) % 4 != start(b) % 4) return start(a) % 4 < start(b) % 4;
        if (a.base != b.base) return a.base < b.base;
        return a.owner > b.owner;  // of equal tables the lowest owner ends on top
    });

    for (size_t group = 0; group < tableCount;) {
        size_t next = group;
        uint32_t top = kNone;
        uint64_t word = start(tables[group]);
        const uint64_t alignment = word % 4;
        for (;;) {
            while (next < tableCount && start(tables[next]) % 4 == alignment &&
                   start(tables[next]) <= word) {
                tables[next].below = top;
                top = static_cast<uint32_t>(next++);
            }
            while (top != kNone && end(tables[top]) <= word) top = tables[top].below;
            if (top == kNone) {
                if (next == tableCount || start(tables[next]) % 4 != alignment) break;
                word = start(tables[next]);
                continue;
            }
            const StringTableSpan& table = tables[top];
            const uint64_t at = table.base + LoadLE32(image + word);
            if (at >= limit) {
                *bad = {table.owner, static_cast<uint32_t>((word - start(table)) / 4), at >= size};
                return false;
            }
            word += 4;
        }
        group = next;
    }
    return true;
}
