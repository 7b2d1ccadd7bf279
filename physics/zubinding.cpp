// Binding data: entries sorted by bound-object hash and their search.

#include "physics/zubinding.h"

// Copies binding entries out of a record and finds them by hash; nothing here sorts, so the input
// must already be ascending.
ZuBinding::ZuBinding(const Record& record) {
    SetEntries(record.entries.As<BindingEntry>(), record.entries.size);
}

void ZuBinding::SetEntries(const BindingEntry* entries, int count) {
    if (entries == nullptr || count <= 0) {
        m_entries.clear();
        return;
    }
    m_entries.assign(entries, entries + count);
}

int ZuBinding::FindEntry(uint32_t hash) const {
    size_t lo = 0, hi = m_entries.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        // An equal hash lowers hi, so duplicates yield the first: in 10, 20, 20, 30, hash 20 gives
        // index 1.
        if (m_entries[mid].boundNameHash < hash) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < m_entries.size() && m_entries[lo].boundNameHash == hash ? int(lo) : -1;
}
