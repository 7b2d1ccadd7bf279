// "UIE" entity tables read in place: every hash the table holds is looked
// up; the search stays inside the records whatever their order, and finds
// every hash of a sorted table.
#include <vector>

#include "common/byteorder.h"
#include "system/uientitytable.h"
#include "tests/fuzz/fuzzsupport.h"

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    UIEntityTable table;
    const bool taken = table.Set(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(size));
    if (taken != (size >= sizeof(EntityTableEntry))) fuzz::Fail("a table taken or refused against its size");
    if (!taken) return 0;
    if (table.GetCount() != size / sizeof(EntityTableEntry)) fuzz::Fail("a count that is not size / 20");
    bool sorted = true;
    for (uint32_t i = 1; i < table.GetCount() && sorted; ++i)
        sorted = LoadLE32(bytes.data() + (i - 1) * sizeof(EntityTableEntry)) <=
                 LoadLE32(bytes.data() + i * sizeof(EntityTableEntry));
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        Guid guid;
        const uint32_t hash = LoadLE32(bytes.data() + i * sizeof(EntityTableEntry));
        if (!table.Find(hash, &guid) && sorted) fuzz::Fail("a hash of a sorted table not found");
    }
    return 0;
}
