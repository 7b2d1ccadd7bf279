// The members scripts read and write on arrays: `length`, the thirteen
// methods (shared native function values made on first use), numeric names
// as elements, and the sorts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumo/dogmaallocator.h"
#include "lumo/lumoarray.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"

namespace {

// The values index both g_methods and kCallbacks, so the order here and the order of kCallbacks
// must stay the same: kConcat is 2 and Concat is entry 2. kMemberEnd sizes both tables and has to
// stay last.
enum ArrayMember {
    kLength = 1, kConcat, kJoin, kPop, kPush, kShift, kUnshift, kReverse, kSort, kSplice, kSlice, kSortOn,
    kToString, kMemberEnd
};

// The shortest name has 3 letters (pop) and the longest 8 (toString). GetNativeMember skips the
// lookup for lengths outside that range, so a shorter or longer name added here needs its bounds
// widened too.
constexpr LumoKeyword kArrayKeywords[] = {
    {"length", kLength}, {"concat", kConcat}, {"join", kJoin},       {"pop", kPop},         {"push", kPush},
    {"shift", kShift},   {"unshift", kUnshift}, {"reverse", kReverse}, {"sort", kSort},     {"splice", kSplice},
    {"slice", kSlice},   {"sortOn", kSortOn},   {"toString", kToString},
};
const LumoKeywordTable gArrayKeywords(kArrayKeywords);

// Filled one slot at a time by GetNativeMember and emptied by ReleaseStatics. The kToString slot
// stays null, because that name is served from the kJoin slot.
LumoNativeFunction* g_methods[kMemberEnd] = {};

// The first argument lies on top of the stack, so argument i is i places down. Anything pushed
// during a method shifts these positions; fetch the arguments before pushing.
LumoValue* Arg(int32_t i, int32_t n) { return i < n ? gLumoActionInterpreter.stack.Peek(i) : nullptr; }
// The fallback stands in for a missing argument alone. An undefined value that was passed goes
// through ToNumber like any other.
int32_t IntArg(int32_t i, int32_t n, int32_t fallback) {
    LumoValue* value = Arg(i, n);
    return value ? value->ToNumber() : fallback;
}

LumoArray* AsArray(LumoValue* value) { return value && value->isArray() ? static_cast<LumoArray*>(value) : nullptr; }

// The leading decimal integer of a name (white space, a sign, digits), 0
// without digits; whole tells whether nothing follows the digits.
int32_t LeadingInteger(const char* text, bool* whole) {
    // strtol leaves end at the start of the text when it finds no digits, so for an empty name
    // *end is 0 as well. The separate walk over white space and sign finds out whether digits were
    // there. "12" gives 12 and whole, "12ab" gives 12 and not whole, "-" gives 0 and not whole.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const char* digits = text;
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) ++digits;
    if (*digits == '+' || *digits == '-') ++digits;
    const bool hasDigits = *digits >= '0' && *digits <= '9';
    if (whole) *whole = hasDigits && end && *end == 0;
    // Where long has 64 bits, "99999999999" parses in full and would lose its upper bits in the
    // cast; clamped, it becomes INT32_MAX.
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The slot is emptied before the release, so whatever the release sets off finds an unset slot and
// not a pointer to a dying value.
void Clear(LumoArray* array, int32_t i) {
    LumoValue*& slot = array->Slots()[i];
    LumoValue* old = slot;
    slot = nullptr;
    if (old) old->Release();
}

// Array arguments are flattened by one level and other values are pushed whole: [1].concat([2,
// [3]], 4) gives [1, 2, [3], 4]. The result is a new array, so passing the source as its own
// argument does not grow the array being read.
LumoValue* Concat(LumoValue* self, int32_t n) {
    LumoArray* source = AsArray(self);
    if (!source) return gpUndefinedValue;
    LumoArray* result = CreateArray();
    const auto append = [result](LumoArray* from) {
        for (int32_t i = 0; i < from->GetLength(); ++i) result->Push(from->GetElement(i));
    };
    append(source);
    for (int32_t i = 0; i < n; ++i) {
        LumoValue* arg = Arg(i, n);
        if (LumoArray* inner = AsArray(arg)) append(inner);
        else result->Push(arg);
    }
    return result;
}

// Also answers toString, so both names build the same text. The comma stands when no argument is
// given.
LumoValue* Join(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    ZuString separator(",");
    if (n > 0) Arg(0, n)->ToText(&separator);
    LumoValue* text = LumoNewString();
    if (!text) return gpUndefinedValue;
    array->Join(&static_cast<LumoString*>(text)->GetTextRef(), separator.c_str());
    return text;
}

// The removed value keeps the array's reference: the method call hands it
// over (undefined holds no count to hand).
LumoValue* HandOver(LumoValue* removed) { return removed ? removed : gpUndefinedValue; }

LumoValue* Pop(LumoValue* self, int32_t) {
    LumoArray* array = AsArray(self);
    if (!array || array->GetLength() < 1) return gpUndefinedValue;
    const int32_t last = array->GetLength() - 1;
    LumoValue* value = array->Slots()[last];
    // The reference moves from the slot to the caller without a change of count. Emptying the slot
    // before the length falls leaves the array no pointer to a value it has given away.
    array->Slots()[last] = nullptr;
    array->SetLength(last);
    return HandOver(value);
}

LumoValue* Shift(LumoValue* self, int32_t) {
    LumoArray* array = AsArray(self);
    if (!array || array->GetLength() < 1) return gpUndefinedValue;
    LumoValue* value = array->Slots()[0];
    const int32_t length = array->GetLength() - 1;
    LumoValue** slots = array->Slots();
    // Pointers move without touching counts. For [a, b, c] two pointers move down and leave b, c,
    // c; the last slot is then a second pointer with no count behind it, which is why it is nulled
    // and not released.
    std::memmove(slots, slots + 1, sizeof(LumoValue*) * static_cast<size_t>(length));
    slots[length] = nullptr;
    array->SetLength(length);
    return HandOver(value);
}

LumoValue* Push(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    for (int32_t i = 0; i < n; ++i) array->Push(Arg(i, n));
    // The new length is the result; without arguments it is the current length.
    return LumoNewInteger(array->GetLength());
}

// Opens k unset slots at start, moving the slots above up; false (nothing
// changed) when the array would pass its limit.
bool OpenGap(LumoArray* array, int32_t start, int32_t k) {
    const int32_t length = array->GetLength();
    if (k <= 0) return true;
    // The sum is formed in 64 bits, so it cannot wrap before it is compared with the limit. Both
    // tests come before any slot moves, which keeps the array unchanged on failure.
    if (int64_t{length} + k > LumoArray::kMaxLength || !array->Reserve(length + k)) {
        LUMO_REPORT("the array would exceed the array limit");
        return false;
    }
    // Read after Reserve, so that the pointer belongs to storage with room for length + k slots.
    LumoValue** slots = array->Slots();
    std::memmove(slots + start + k, slots + start, sizeof(LumoValue*) * static_cast<size_t>(length - start));
    // The gap still holds copies of pointers that now live higher up together with their counts.
    // They are overwritten with null, not released. With [a, b, c], start 1 and k 2, b and c land
    // in slots 3 and 4, slots 1 and 2 become null and the length is 5.
    std::fill(slots + start, slots + start + k, nullptr);
    array->SetLength(length + k);
    return true;
}

LumoValue* Unshift(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    // Argument 0 ends up in slot 0, so the arguments keep their order in front of the old
    // elements. If the gap cannot be opened, the unchanged length is returned.
    if (OpenGap(array, 0, n))
        for (int32_t i = 0; i < n; ++i) array->SetElement(i, Arg(i, n));
    return LumoNewInteger(array->GetLength());
}

LumoValue* Reverse(LumoValue* self, int32_t) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    // Swaps the pointers in place; no count changes, and the same array is the result.
    std::reverse(array->Slots(), array->Slots() + array->GetLength());
    return array;
}

// Works in two stages, removing count elements at start and then inserting the arguments from the
// third on. Removed elements are released and the changed array itself is returned. With length 5,
// splice(-2, 1, x) gives start 3 and count 1: slot 3 is cleared, the old element 4 moves down,
// then a gap opened at 3 takes x and the length is 5 again.
LumoValue* Splice(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array || n < 1) return gpUndefinedValue;
    const int64_t length = array->GetLength();
    int64_t start = IntArg(0, n, 0);
    if (start < 0) start += length;
    // Still before the first element: from the first; past the end: appended.
    start = std::clamp<int64_t>(start, 0, length);
    // A single argument removes everything from start on. A negative count becomes 0, and one that
    // is too large stops at the end of the array.
    int64_t count = n >= 2 ? IntArg(1, n, 0) : length - start;
    count = std::clamp<int64_t>(count, 0, length - start);
    LumoValue** slots = array->Slots();
    for (int64_t i = start; i < start + count; ++i) Clear(array, static_cast<int32_t>(i));
    if (count > 0) {
        // The slots from start to start + count are already null here, so the move overwrites no
        // counted pointer. The fill then clears the leftover copies at the tail before the length
        // drops.
        std::memmove(slots + start, slots + start + count, sizeof(LumoValue*) * static_cast<size_t>(length - start - count));
        std::fill(slots + length - count, slots + length, nullptr);
        array->SetLength(static_cast<int32_t>(length - count));
    }
    // With one argument k is -1 and with two it is 0, so neither call reaches the insertion.
    const int32_t k = n - 2;
    if (k > 0 && OpenGap(array, static_cast<int32_t>(start), k))
        for (int32_t j = 0; j < k; ++j) array->SetElement(static_cast<int32_t>(start) + j, Arg(j + 2, n));
    return array;
}

LumoValue* Slice(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    const int64_t length = array->GetLength();
    int64_t s = IntArg(0, n, 0);
    if (s < 0) s += length;
    int64_t e = length;
    if (n >= 2) {
        e = IntArg(1, n, 0);
        if (e < 0) e += length;
        else e = std::min(e, length);
    }
    // A start still negative after adding the length is not raised to 0 as in Splice: with length
    // 3, slice(-5) gives s = -2 and the result is undefined, as it is for slice(4). slice(2, 2)
    // passes and gives an empty array.
    if (s > e || s < 0 || e < 0) return gpUndefinedValue;
    LumoArray* result = CreateArray();
    for (int64_t i = s; i < e; ++i) result->Push(array->GetElement(static_cast<int32_t>(i)));
    return result;
}

// One sort: a counted copy of the elements, an order over it and how two
// entries compare. The array itself is written only at the end, so a
// comparator that changes or sorts the array meets no freed slot.
class SortRun {
public:
    explicit SortRun(LumoArray* array) : mnCount(array->GetLength()) {
        // One block holds the value pointers, the order and the scratch order, with the pointers
        // first because they need the strictest alignment. Three elements with 8-byte pointers
        // take 24 + 12 + 12 = 48 bytes.
        const uint32_t bytes = Bytes();
        mpBlock = bytes && gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(bytes) : nullptr;
        if (!mpBlock) {
            // Without a block the count becomes 0, so Sort, WriteBack and the destructor have
            // nothing to loop over and the array keeps its order.
            mnCount = 0;
            return;
        }
        LumoMemStats::CountAlloc(bytes);
        mpValues = static_cast<LumoValue**>(mpBlock);
        mpOrder = reinterpret_cast<int32_t*>(mpValues + mnCount);
        mpScratch = mpOrder + mnCount;
        for (int32_t i = 0; i < mnCount; ++i) {
            mpValues[i] = array->GetElement(i);
            // These references keep the elements alive while a comparator removes them from the
            // array, and while WriteBack overwrites slots whose old values it has yet to store
            // elsewhere.
            mpValues[i]->AddRef();
            mpOrder[i] = i;
        }
    }
    ~SortRun() {
        // The values are released before the block goes back, since the pointers to them lie
        // inside it. Bytes() gives the allocated size again because mnCount is fixed after
        // construction.
        for (int32_t i = 0; i < mnCount; ++i) mpValues[i]->Release();
        if (mpBlock) {
            gpNonGCPoolManager->Deallocate(mpBlock, Bytes());
            LumoMemStats::CountFree(Bytes());
        }
    }
    SortRun(const SortRun&) = delete;
    SortRun& operator=(const SortRun&) = delete;

    int32_t Count() const { return mnCount; }
    LumoValue* Value(int32_t i) const { return mpValues[i]; }

    // A merge sort: it stays within its buffers whatever a comparator answers.
    template <typename Compare>
    void Sort(Compare compare) {
        // Merges runs of 1, then 2, then 4 entries and so on; five elements take three passes. The
        // indices move while mpValues stays put, so compare receives original positions and
        // callers can use them to index their own key tables.
        for (int32_t width = 1; width < mnCount; width *= 2) {
            for (int32_t lo = 0; lo < mnCount; lo += 2 * width) {
                const int32_t mid = std::min(lo + width, mnCount), hi = std::min(lo + 2 * width, mnCount);
                // The right entry goes first when it compares strictly below the left one, so
                // equal entries keep their original order. The two loops after the merge copy
                // whichever run has entries left.
                int32_t a = lo, b = mid, out = lo;
                while (a < mid && b < hi) mpScratch[out++] = compare(mpOrder[b], mpOrder[a]) < 0 ? mpOrder[b++] : mpOrder[a++];
                while (a < mid) mpScratch[out++] = mpOrder[a++];
                while (b < hi) mpScratch[out++] = mpOrder[b++];
            }
            // The merged pass becomes the input of the next one. Both buffers lie in the same
            // block, so it does not matter to the destructor which pointer ends up where.
            std::swap(mpOrder, mpScratch);
        }
    }

    // Stores the sorted elements over the first slots of the array.
    void WriteBack(LumoArray* array) const {
        for (int32_t i = 0; i < mnCount; ++i) array->SetElement(i, mpValues[mpOrder[i]]);
    }

private:
    uint32_t Bytes() const {
        return static_cast<uint32_t>(mnCount) * static_cast<uint32_t>(sizeof(LumoValue*) + 2 * sizeof(int32_t));
    }

    int32_t mnCount;
    void* mpBlock = nullptr;
    LumoValue** mpValues = nullptr;
    int32_t* mpOrder = nullptr;
    int32_t* mpScratch = nullptr;
};

// Compares as unsigned bytes, and the shorter text goes first when one begins with the other: "10"
// before "9", "Z" before "a", "ab" before "abc".
int32_t CompareBytes(const ZuString& a, const ZuString& b) {
    const uint32_t la = a.GetLength(), lb = b.GetLength();
    const int32_t c = std::memcmp(a.c_str(), b.c_str(), std::min(la, lb));
    if (c != 0) return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Texts taken once per element for the orders that compare texts.
struct SortKeys {
    // The trailing parentheses zero the flags, so an element counts as having no key until SortOn
    // marks it.
    explicit SortKeys(int32_t count)
        : texts(new ZuString[Size(count)]), present(new bool[Size(count)]()) {}
    ~SortKeys() {
        delete[] texts;
        delete[] present;
    }
    SortKeys(const SortKeys&) = delete;
    SortKeys& operator=(const SortKeys&) = delete;
    static size_t Size(int32_t count) { return static_cast<size_t>(count > 0 ? count : 0); }
    ZuString* texts;
    bool* present;
};

LumoValue* SortByComparator(LumoArray* array, LumoValue* comparator) {
    SortRun run(array);
    LumoActionInterpreter& in = gLumoActionInterpreter;
    // The comparator runs on the clip its function belongs to, if it has one, and otherwise on
    // undefined. The range test on the kind has to precede the cast, because GetCIH exists for
    // script functions only.
    LumoValue* owner = gpUndefinedValue;
    const uint32_t kind = comparator->getVtblIndex();
    if (kind >= LumoVFT_ScriptFunction1 && kind <= LumoVFT_ScriptFunctionByteCode)
        if (LumoValue* cih = static_cast<LumoScriptFunction*>(comparator)->GetCIH()) owner = cih;
    // The comparator may drop the last other hold on any of the three.
    array->AddRef();
    comparator->AddRef();
    owner->AddRef();
    run.Sort([&](int32_t a, int32_t b) {
        LumoActionsInfo record{owner, comparator, "LumoArraySortScriptFunction", 0x1000000};
        // The stack depth before the call is the level restored after every comparison. It also
        // tells whether the call left a result: without one, the answer is 0 and the two entries
        // keep their order.
        const int32_t base = in.stack.GetSize();
        LumoValue** mark = in.BeginNamedActions(record);
        int32_t result = 0;
        // Pushed in reverse, so that a lies on top and becomes the comparator's first argument. If
        // a push fails the call is skipped, and the pop below takes off whatever was pushed.
        if (in.Push(run.Value(b)) && in.Push(run.Value(a))) {
            in.CallFunction(owner, comparator, 2);
            if (in.stack.GetSize() > base) result = in.stack.Top()->ToNumber();
        }
        in.EndNamedActions(mark, record);
        if (in.stack.GetSize() > base) in.PopN(in.stack.GetSize() - base);
        return result;
    });
    run.WriteBack(array);
    owner->Release();
    comparator->Release();
    array->Release();
    return gpUndefinedValue;
}

LumoValue* Sort(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array) return gpUndefinedValue;
    if (n > 0) return SortByComparator(array, Arg(0, n));
    SortRun run(array);
    SortKeys keys(run.Count());
    // Each element is turned into text once, at its original position, and not again for every
    // comparison. Numbers therefore sort as text: [10, 9, 1] becomes 1, 10, 9.
    for (int32_t i = 0; i < run.Count(); ++i) run.Value(i)->ToText(&keys.texts[i]);
    run.Sort([&](int32_t a, int32_t b) { return CompareBytes(keys.texts[a], keys.texts[b]); });
    run.WriteBack(array);
    return gpUndefinedValue;
}

LumoValue* SortOn(LumoValue* self, int32_t n) {
    LumoArray* array = AsArray(self);
    if (!array || n < 1) return gpUndefinedValue;
    ZuString field;
    Arg(0, n)->ToText(&field);
    // The one argument serves two kinds of element: objects are sorted by the member of that name,
    // inner arrays by the element at that number. For inner arrays a name without digits means
    // element 0.
    const int32_t index = LeadingInteger(field.c_str(), nullptr);
    SortRun run(array);
    SortKeys keys(run.Count());
    // 1 for a plain object, 2 for an array; only two of a kind compare.
    uint8_t* kinds = new uint8_t[static_cast<size_t>(run.Count())]();
    for (int32_t i = 0; i < run.Count(); ++i) {
        LumoValue* value = run.Value(i);
        if (value->getVtblIndex() == LumoVFT_Object) {
            kinds[i] = 1;
            if (LumoValue* member = static_cast<LumoObject*>(value)->GetOwnMember(&field)) {
                member->ToText(&keys.texts[i]);
                keys.present[i] = true;
            }
        } else if (LumoArray* inner = AsArray(value)) {
            kinds[i] = 2;
            inner->GetElement(index)->ToText(&keys.texts[i]);
            keys.present[i] = true;
        }
    }
    bool reported = false;
    run.Sort([&](int32_t a, int32_t b) {
        // Elements of different kinds, or of neither kind, compare as equal, so the merge leaves
        // the left one first. The flag limits the report to one per sort however many such pairs
        // come up.
        if (kinds[a] != kinds[b] || kinds[a] == 0) {
            if (!reported) LUMO_REPORT("NOT_REACHED");
            reported = true;
            return 0;
        }
        // An object without the member compares equal to whatever it meets.
        if (!keys.present[a] || !keys.present[b]) return 0;
        return CompareBytes(keys.texts[a], keys.texts[b]);
    });
    delete[] kinds;
    run.WriteBack(array);
    return gpUndefinedValue;
}

// Indexed by ArrayMember. Entry 0 belongs to no member, and kLength is null because the length is
// answered as a number and not as a method.
constexpr LumoNativeCallback kCallbacks[kMemberEnd] = {
    nullptr, nullptr, Concat, Join, Pop, Push, Shift, Unshift, Reverse, Sort, Splice, Slice, SortOn, Join,
};

}  // namespace

LumoValue* LumoArray::GetNativeMember(LumoValue* context, const ZuString* name) {
    if (!name) return nullptr;
    const uint32_t length = name->GetLength();
    if (const LumoKeyword* keyword = length >= 3 && length <= 8 ? gArrayKeywords.Lookup(name->c_str(), length) : nullptr) {
        if (keyword->code == kLength) return LumoNewInteger(mnLength);
        // toString is join under a second name: one cached function answers both.
        const int32_t slot = keyword->code == kToString ? kJoin : keyword->code;
        LumoNativeFunction* method = LumoCachedMethod(g_methods[slot], kCallbacks[slot]);
        // These statics point at functions owned by g_methods and hold no reference of their own,
        // which is why ReleaseStatics nulls them before it lets the functions go.
        if (keyword->code == kPop) spPopMethod = method;
        if (keyword->code == kShift) spShiftMethod = method;
        return method;
    }
    // Reached when no exact name matched. A name that differs only in case is reported, but the
    // search still goes on to elements and own members.
    for (const LumoKeyword& k : kArrayKeywords) {
        if (!name->EqualsNoCase(k.name)) continue;
        LumoDebugPrintf(0, "LumoArray: Incorrect case for '%s'.\n", name->c_str());
        LUMO_ASSERT_MSG(0, "0");
        break;
    }
    bool whole = false;
    const int32_t index = LeadingInteger(name->c_str(), &whole);
    // Elements are read from the context when that is an array, otherwise from this object. "2"
    // reads element 2, while "2x" is not whole and is looked up as an own member.
    LumoArray* array = AsArray(context) ? static_cast<LumoArray*>(context) : this;
    if (whole) return array->GetElement(index);
    return GetOwnMember(name);
}

bool LumoArray::SetNativeMember(const ZuString* name, LumoValue* value) {
    if (!name) return false;
    const int32_t index = LeadingInteger(name->c_str(), nullptr);
    // A leading integer of 0 can also mean that there were no digits, so 0 is accepted only when
    // the name begins with the character 0. "abc" returns false and writes nothing; "0" writes
    // element 0.
    if (index == 0 && name->c_str()[0] != '0') return false;
    SetElement(index, value ? value : gpUndefinedValue);
    return true;
}

void LumoArray::ReleaseStatics() {
    spPopMethod = nullptr;
    spShiftMethod = nullptr;
    LumoReleaseCachedMethods(g_methods, kMemberEnd);
}
