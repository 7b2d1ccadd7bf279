// The constant name table and the interning of string constants.
#include "lumo/string/stringpool.h"

#include <climits>
#include <cstring>

#include "lumo/dogmaallocator.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovalue.h"
#include "lumo/lumovaluepools.h"

namespace {

// The order here must match the StringPoolConstant enum entry by entry, since Init copies text i
// to constant i. It must also rise strictly when letter case is ignored, which CheckContent tests.
const char* const kConstantTexts[SC_NumConstants] = {
    "__proto__", "_alpha", "_currentframe", "_down", "_droptarget", "_focusrect", "_framesloaded", "_global",
    "_height", "_highquality", "_left", "_name", "_quality", "_right", "_rotation", "_soundbuftime",
    "_target", "_totalframes", "_type", "_up", "_url", "_visible", "_width", "_x",
    "_xmouse", "_xscale", "_y", "_ymouse", "_yscale", "aa", "ab", "abs",
    "acos", "Array", "asin", "atan", "atan2", "ba", "bb", "boolean",
    "ceil", "center", "charAt", "charCodeAt", "Color", "concat", "contentType", "controller",
    "cos", "Date", "Error", "exp", "false", "floor", "fromCharCode", "function",
    "fXAxisValue", "fYAxisValue", "ga", "gb", "getBytesLoaded", "getBytesTotal", "getDate", "getDay",
    "getFullYear", "getHours", "getMilliseconds", "getMinutes", "getMonth", "getRGB", "getSeconds", "getTime",
    "getTimezoneOffset", "getTransform", "getUTCDate", "getUTCDay", "getUTCFullYear", "getUTCHours", "getUTCMilliseconds", "getUTCMinutes",
    "getUTCMonth", "getUTCSeconds", "getYear", "indexOf", "join", "lastIndexOf", "left", "length",
    "load", "loaded", "LoadVars", "log", "max", "min", "movieclip", "NodeName",
    "NodeValue", "none", "null", "number", "object", "onData", "onDragOut", "onDragOver",
    "onEnterFrame", "onKeyDown", "onKeyUp", "onLoad", "onMouseDown", "onMouseMove", "onMouseUp", "onMouseWheel",
    "onPress", "onRelease", "onReleaseOutside", "onRollOut", "onRollOver", "onUnload", "pop", "pow",
    "prototype", "push", "ra", "random", "rb", "reverse", "right", "round",
    "send", "sendAndLoad", "setDate", "setFullYear", "setHours", "setMilliseconds", "setMinutes", "setMonth",
    "setRGB", "setSeconds", "setTime", "setTransform", "setUTCDate", "setUTCFullYear", "setUTCHours", "setUTCMilliseconds",
    "setUTCMinutes", "setUTCMonth", "setUTCSeconds", "setYear", "shift", "sin", "slice", "sort",
    "sortOn", "Sound", "splice", "split", "sqrt", "string", "substr", "substring",
    "super", "tan", "target", "TextFormat", "this", "toLowerCase", "toString", "toUpperCase",
    "true", "undefined", "undefKey", "unshift", "UTC", "xMax", "xMin", "XML",
    "yMax", "yMin",
};

void RaisePeak(int32_t value, int32_t& peak) {
    if (value > peak) peak = value;
}

// A text record's block rounded as the general allocator rounds it.
int32_t RoundedRecord(uint32_t length, uint32_t extra) { return static_cast<int32_t>((length + extra) & ~3u); }

// Init and Shutdown both take the table's size from here, so the allocator gets back the same byte
// count it handed out.
uint32_t TableBytes(int32_t buckets) { return static_cast<uint32_t>(buckets) * sizeof(LumoString*); }

}  // namespace

ZuString StringPool::saConstant[SC_NumConstants];
// Each bucket heads a chain of entries linked through NextInterned. The pointer is null until Init
// succeeds and again after Shutdown, and Intern and Release test it for that reason.
LumoString** StringPool::spBuckets = nullptr;
int32_t StringPool::snBuckets = 0;
int32_t StringPool::sCurrentMemorySaved = 0;
// The saved total goes negative with the first entry, so a peak starting at 0 would never show
// that value.
int32_t StringPool::sPeakMemorySaved = INT32_MIN;
int32_t StringPool::sNumEntries = 0;
int32_t StringPool::sPeakEntries = 0;
// Counts successful Intern calls less Release calls, including uses of saturated entries whose own
// root count no longer moves.
int32_t StringPool::sNumReferences = 0;
int32_t StringPool::sPeakReferences = 0;

// What one separate copy of the text would cost. For length 5 it is (15 & ~3) + 8 = 20.
int32_t StringPool::CopySize(uint32_t length) { return RoundedRecord(length, 10) + 8; }

// The difference between a plain copy and a pooled entry, always negative: -12 when length mod 4
// is 0 or 1, else -8. For length 5 it is 12 - 16 - 8 = -12. Interning such a text twice therefore
// gives -12 + 20 = 8 bytes saved.
int32_t StringPool::EntryOverhead(uint32_t length) {
    return RoundedRecord(length, 10) - RoundedRecord(length, 12) - 8;
}

// The constants are assigned before the table is allocated, so they are usable even when the
// allocation fails; Intern then returns null.
void StringPool::Init(int32_t bucketCount) {
    // The counters describe one player's life: a new start begins them again.
    sCurrentMemorySaved = 0;
    sPeakMemorySaved = INT32_MIN;
    sNumEntries = sPeakEntries = 0;
    sNumReferences = sPeakReferences = 0;
    for (ZuString& constant : saConstant) constant.Clear();
    for (int32_t i = 0; i < SC_NumConstants; ++i) saConstant[i] = kConstantTexts[i];
    LUMO_ASSERT(CheckContent());
    LUMO_CHECK(bucketCount > 0 && spBuckets == nullptr, );
    void* table = gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(TableBytes(bucketCount)) : nullptr;
    LUMO_CHECK(table != nullptr, );
    LumoMemStats::CountAlloc(TableBytes(bucketCount));
    // A null head marks an empty chain, so the table must be zeroed before the first lookup.
    std::memset(table, 0, TableBytes(bucketCount));
    spBuckets = static_cast<LumoString**>(table);
    snBuckets = bucketCount;
}

const ZuString& StringPool::GetString(int32_t eSC) {
    // Returned for an index out of range. It is static so that the reference outlives the call.
    static const ZuString sNone;
    LUMO_CHECK_MSG(eSC >= 0 && eSC < SC_NumConstants, sNone, "eSC < SC_NumConstants");
    LUMO_ASSERT(saConstant[eSC].IsEmpty() == false);
    return saConstant[eSC];
}

// A linear scan in which the length test avoids most text comparisons. The result points into
// saConstant, so its address tells which constant matched.
const ZuString* StringPool::FindConstant(const char* text) {
    LUMO_CHECK(text != nullptr, nullptr);
    const size_t length = std::strlen(text);
    for (const ZuString& constant : saConstant)
        if (constant.GetLength() == length && constant.EqualsNoCase(text)) return &constant;
    return nullptr;
}

bool StringPool::CheckContent() {
    for (int32_t i = 0; i < SC_NumConstants; ++i) {
        if (saConstant[i].IsEmpty()) return false;
        // Demanding a strict rise also rejects two names that differ only in case. Comparison
        // folds to lower case, where '_' (0x5F) sorts before 'a' (0x61), so the names with a
        // leading underscore come first.
        if (i + 1 < SC_NumConstants && saConstant[i].CompareNoCase(saConstant[i + 1]) >= 0) return false;
    }
    return true;
}

// The hash ignores case but the match does not: "Foo" and "foo" land in the same bucket as two
// entries. Each successful call needs one matching Release.
LumoString* StringPool::Intern(const char* text) {
    LUMO_CHECK(text != nullptr && spBuckets != nullptr, nullptr);
    const uint16_t uHash = ZuString::HashText(text);
    // A reference to the bucket slot itself, so assigning to head below changes the table.
    LumoString*& head = spBuckets[uHash % snBuckets];
    ++sNumReferences;
    RaisePeak(sNumReferences, sPeakReferences);
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    for (LumoString* entry = head; entry; entry = entry->NextInterned()) {
        const ZuString& str = entry->GetText();
        if (str.GetHashValue() != uHash || !str.Equals(text)) continue;
        // At MAX_GCROOT the count stops, and from then on it no longer tells how many users there
        // are. The saved copy is still counted.
        if (entry->getGCRoot() != MAX_GCROOT) entry->AddGCRoot();
        sCurrentMemorySaved += CopySize(length);
        RaisePeak(sCurrentMemorySaved, sPeakMemorySaved);
        return entry;
    }
    LumoString* pString = LumoString::New();
    if (!pString) {
        // Takes back the use counted above, as the caller receives no entry to release.
        --sNumReferences;
        return nullptr;
    }
    pString->SetText(text);
    LUMO_ASSERT(uHash == pString->GetText().GetHashValue());
    pString->NextInterned() = head;
    head = pString;
    // This is the pool's own reference. The last Release or Shutdown drops it, apart from the root
    // count that stands for the users.
    pString->AddRef();
    LUMO_ASSERT(pString->getGCRoot() == 0);
    pString->SetGCRoot(1);
    sCurrentMemorySaved += EntryOverhead(length);
    RaisePeak(sCurrentMemorySaved, sPeakMemorySaved);
    ++sNumEntries;
    RaisePeak(sNumEntries, sPeakEntries);
    return pString;
}

// The bucket is found again from the entry's text, so that text must not change while the entry is
// in the table.
void StringPool::Release(LumoString* entry) {
    LUMO_CHECK(entry != nullptr && spBuckets != nullptr, );
    // Walks the links rather than the entries, so that unlinking works alike for the head and for
    // a later entry.
    LumoString** link = &spBuckets[entry->GetText().GetHashValue() % snBuckets];
    while (*link && *link != entry) link = &(*link)->NextInterned();
    const bool bFound = *link != nullptr;
    LUMO_CHECK(bFound, );
    --sNumReferences;
    const uint32_t length = entry->GetText().GetLength();
    const uint32_t root = entry->getGCRoot();
    // A saturated count cannot show which release is the last, so the entry stays in the table and
    // only the statistics change.
    if (root == MAX_GCROOT) {
        sCurrentMemorySaved -= CopySize(length);
    } else if (root > 1) {
        entry->RemoveGCRoot();
        sCurrentMemorySaved -= CopySize(length);
    } else {
        entry->SetGCRoot(0);
        sCurrentMemorySaved -= EntryOverhead(length);
        --sNumEntries;
        *link = entry->NextInterned();
        // The entry leaves the chain completely before the pool's reference goes, since that
        // release may free it.
        entry->NextInterned() = nullptr;
        entry->Release();
    }
    // Dropping an entry subtracts a negative overhead, so the total can rise here, by 12 for a
    // text of length 5, and set a new peak.
    RaisePeak(sCurrentMemorySaved, sPeakMemorySaved);
}

void StringPool::Shutdown() {
    // Without a table snBuckets is 0 and the loop does nothing. Only saturated entries may be left
    // at this point; the assertions below catch a missing Release.
    for (int32_t b = 0; b < snBuckets; ++b) {
        if (!spBuckets[b]) continue;
        while (LumoString* pString = spBuckets[b]) {
            LUMO_ASSERT(pString->getGCRoot() == MAX_GCROOT);
            LUMO_ASSERT(pString->getRefCount() == 1);
            // Balanced uses of a saturated entry left its overhead and one copy
            // too few counted: the release that would have freed it took a copy.
            const uint32_t length = pString->GetText().GetLength();
            // For a text of length 5 used n times, the total holds -12 + 20(n - 1) - 20n = -32,
            // and this adds 20 + 12 = 32 to bring it back to 0.
            sCurrentMemorySaved += CopySize(length) - EntryOverhead(length);
            spBuckets[b] = pString->NextInterned();
            pString->NextInterned() = nullptr;
            pString->SetGCRoot(0);
            --sNumEntries;
            pString->Release();
        }
        if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
    }
    LUMO_ASSERT(sCurrentMemorySaved == 0);
    if (spBuckets) {
        gpNonGCPoolManager->Deallocate(spBuckets, TableBytes(snBuckets));
        LumoMemStats::CountFree(TableBytes(snBuckets));
    }
    spBuckets = nullptr;
    snBuckets = 0;
    for (ZuString& constant : saConstant) {
        // A count above 1 means a string elsewhere still shares the constant's record. The shared
        // empty record has many holders and is exempt.
        LUMO_ASSERT(constant.GetRefCount() == 1 || constant.IsEmpty());
        constant.Clear();
    }
}
