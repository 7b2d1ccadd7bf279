// The member table of script objects: probing, insertion, growth, removal,
// iteration and the reference walk.
#include "lumo/lumonativehash.h"

#include <emmintrin.h>

#include <cstring>
#include <iterator>
#include <utility>

#include "lumo/dogmaallocator.h"
#include "lumo/lumogc.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoslot.h"
#include "lumo/lumovalue.h"

namespace {

// Half the window: a home slot's window reaches 8 slots either side.
constexpr int32_t kWindowReach = 8;
constexpr int32_t kWindowSpan = 2 * kWindowReach + 1;
constexpr uint16_t kPrototypeHash = 1689;
constexpr uint16_t kProtoHash = 27581;
constexpr uint32_t kLinkNameLength = 9;

bool IsNeverUsed(const HashItem& item) { return !item.mKey.IsValid(); }
// Live keys are never empty, so an empty key marks a deleted slot.
bool IsDeleted(const HashItem& item) { return item.mKey.IsValid() && item.mKey.GetLength() == 0; }

// The name's hash is taken once per probe sequence.
bool KeysEqual(const ZuString& key, const ZuString& name, uint16_t nameHash) {
    if (key.c_str() == name.c_str()) return true;
    return key.GetHashValue() == nameHash && key.GetLength() == name.GetLength() && key.EqualsNoCase(name);
}

bool IsLinkName(const ZuString& name, uint16_t hash, const char* text) {
    return name.GetHashValue() == hash && name.GetLength() == kLinkNameLength && name.EqualsNoCase(text);
}

// Whether any of hashes[first..last] equals the hash: eight at a time while
// eight remain inside the range, then one at a time, with one branch at the end.
bool AnyHashInRange(const uint16_t* hashes, int32_t first, int32_t last, uint16_t hash) {
    const __m128i wanted = _mm_set1_epi16(static_cast<int16_t>(hash));
    __m128i equal = _mm_setzero_si128();
    int32_t i = first;
    for (; i + 7 <= last; i += 8)
        equal = _mm_or_si128(equal, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes + i)), wanted));
    bool any = _mm_movemask_epi8(equal) != 0;
    for (; i <= last; ++i) any |= hashes[i] == hash;
    return any;
}

bool IsPrototypeName(const ZuString& name) { return IsLinkName(name, kPrototypeHash, "prototype"); }
bool IsProtoName(const ZuString& name) { return IsLinkName(name, kProtoHash, "__proto__"); }

// The items, then one 16-bit hash per slot (0 unless the slot is live), so
// probes compare hashes without following each key to its text record.
uint32_t DataBytes(int32_t slots) { return static_cast<uint32_t>(slots) * (sizeof(HashItem) + sizeof(uint16_t)); }

// Replaces a counted link: the new value gains its reference before the old
// loses one. Every member store takes this, so counts change in place where
// the value's kind counts plainly.
void ReplaceLink(LumoValue*& link, LumoValue* value) {
    if (value) LumoSlots::AddRef(LumoSlots::OfValue(value));
    LumoValue* old = link;
    link = value;
    if (old) LumoSlots::Release(LumoSlots::OfValue(old));
}

}  // namespace

uint64_t LumoNativeHash::snShapeEpoch = 0;

void LumoNativeHash::ReplaceItemValue(HashItem* item, LumoValue* value) { ReplaceLink(item->mValue, value); }

bool LumoNativeHash::IsLinkName(const ZuString& name) { return IsPrototypeName(name) || IsProtoName(name); }

LumoNativeHash::LumoNativeHash(int32_t capacity) : mnTotalSize(capacity) {
    LUMO_ASSERT(capacity >= 2);
    if (capacity < 2) mnTotalSize = 2;
}

LumoNativeHash::~LumoNativeHash() {
    ShapeChanged();
    ReleaseLinks();
    ReleaseItemValues();
    FreeKeysAndData();
    mnActionFlags = 0;
}

void LumoNativeHash::Clear() {
    ShapeChanged();
    ReleaseLinks();
    ReleaseItemValues();
    if (!mpData) return;
    for (int32_t i = 0; i < mnTotalSize; ++i)
        if (!IsNeverUsed(mpData[i])) mpData[i].mKey.Detach();
    std::memset(Hashes(), 0, static_cast<size_t>(mnTotalSize) * sizeof(uint16_t));
    mnActionFlags = 0;
}

void LumoNativeHash::ReleaseValues() {
    ShapeChanged();
    ReleaseLinks();
    ReleaseItemValues();
    mnActionFlags = 0;
}

void LumoNativeHash::FreeStorage() {
    // The collector frees the values itself; the links are forgotten alike.
    ShapeChanged();
    mpProto = nullptr;
    mpPrototype = nullptr;
    if (mpData)
        for (int32_t i = 0; i < mnTotalSize; ++i) mpData[i].mValue = nullptr;
    FreeKeysAndData();
}

void LumoNativeHash::ReleaseLinks() {
    ReplaceLink(mpProto, nullptr);
    ReplaceLink(mpPrototype, nullptr);
}

void LumoNativeHash::ReleaseItemValues() {
    if (!mpData) return;
    for (int32_t i = 0; i < mnTotalSize; ++i) {
        LumoValue* value = mpData[i].mValue;
        mpData[i].mValue = nullptr;
        if (value) value->Release();
    }
}

void LumoNativeHash::FreeKeysAndData() {
    if (!mpData) return;
    for (int32_t i = 0; i < mnTotalSize; ++i)
        if (!IsNeverUsed(mpData[i])) mpData[i].mKey.Detach();
    gpNonGCPoolManager->Deallocate(mpData, DataBytes(mnTotalSize));
    LumoMemStats::CountFree(DataBytes(mnTotalSize));
    mpData = nullptr;
}

LumoNativeHash::Window LumoNativeHash::WindowOf(int32_t home) const {
    Window w;
    if (home - kWindowReach < 0) {
        w = {0, mnTotalSize - 1 < kWindowSpan - 1 ? mnTotalSize - 1 : kWindowSpan - 1};
    } else {
        w = {home - kWindowReach, home + kWindowReach};
        if (w.max > mnTotalSize - 1) {
            w.max = mnTotalSize - 1;
            w.min = mnTotalSize - kWindowSpan > 0 ? mnTotalSize - kWindowSpan : 0;
        }
    }
    LUMO_ASSERT(w.min >= 0);
    LUMO_ASSERT(w.max < mnTotalSize);
    LUMO_ASSERT(w.min < w.max);
    return w;
}

int32_t LumoNativeHash::HomeOf(uint16_t hash) const {
    return static_cast<int32_t>(hash & static_cast<uint32_t>(mnTotalSize - 1));
}

uint16_t* LumoNativeHash::Hashes() const { return reinterpret_cast<uint16_t*>(mpData + mnTotalSize); }

HashItem* LumoNativeHash::Find(const ZuString& name) const { return FindInline(name); }

// Look-ups run it in place, without a call.
[[gnu::always_inline]] inline HashItem* LumoNativeHash::FindInline(const ZuString& name) const {
    if (!mpData) return nullptr;
    const uint16_t hash = name.GetHashValue();
    const uint16_t* hashes = Hashes();
    const int32_t home = HomeOf(hash);
    // Only a live slot of equal hash is compared (a slot's hash is 0 unless
    // it is live, and no name hashes to 0), so the home slot's item is read
    // only when its hash matches or it may be never used, which ends the
    // search. Every look-up passes here: what needs more goes to a call of
    // its own, so this part keeps to a few registers.
    const uint16_t homeHash = hashes[home];
    if (homeHash == hash) return FindFromHome(name, hash, home);
    if (homeHash == 0 && IsNeverUsed(mpData[home])) return nullptr;
    // A table grows only when a window is full, so a small table is often
    // full and a name absent from it would walk the whole window: with no
    // equal hash in the window the walk could find nothing.
    // A table of no more slots than a window spans is one window whatever the home.
    const Window w = mnTotalSize <= kWindowSpan ? Window{0, mnTotalSize - 1} : WindowOf(home);
    if (!AnyHashInRange(hashes, w.min, w.max, hash)) return nullptr;
    return FindAroundHome(name, hash, home, w);
}

[[gnu::noinline]] HashItem* LumoNativeHash::FindFromHome(const ZuString& name, uint16_t hash, int32_t home) const {
    if (KeysEqual(mpData[home].mKey, name, hash)) return &mpData[home];
    return FindAroundHome(name, hash, home, WindowOf(home));
}

[[gnu::noinline]] HashItem* LumoNativeHash::FindAroundHome(const ZuString& name, uint16_t hash, int32_t home, Window w) const {
    // Forward, then backward; a never-used slot ends the whole search.
    const uint16_t* hashes = Hashes();
    for (int32_t step : {1, -1}) {
        for (int32_t i = home + step; i >= w.min && i <= w.max; i += step) {
            if (IsNeverUsed(mpData[i])) return nullptr;
            if (hashes[i] == hash && KeysEqual(mpData[i].mKey, name, hash)) return &mpData[i];
        }
    }
    return nullptr;
}

LumoValue* LumoNativeHash::Lookup(const ZuString* name) const {
    LUMO_CHECK_MSG(name != nullptr, nullptr, "pKey != NULL");
    if (HashItem* item = FindInline(*name)) return item->mValue;
    // Most names that the table lacks are no link name either, as their hash shows.
    const uint16_t hash = name->GetHashValue();
    if (hash != kPrototypeHash && hash != kProtoHash) return nullptr;
    return LinkValue(*name);
}

[[gnu::noinline]] LumoValue* LumoNativeHash::LinkValue(const ZuString& name) const {
    if (IsPrototypeName(name)) return mpPrototype;
    if (IsProtoName(name)) return mpProto;
    return nullptr;
}

bool LumoNativeHash::AllocateData() {
    LUMO_ASSERT(IsEmpty());
    void* block = gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(DataBytes(mnTotalSize)) : nullptr;
    LUMO_CHECK_MSG(block != nullptr, false, "mpData != NULL");
    LumoMemStats::CountAlloc(DataBytes(mnTotalSize));
    std::memset(block, 0, DataBytes(mnTotalSize));
    mpData = static_cast<HashItem*>(block);
    return true;
}

bool LumoNativeHash::Insert(const ZuString& name, LumoValue* value) {
    if (!mpData && !AllocateData()) return false;
    for (;;) {
        const uint16_t hash = name.GetHashValue();
        const int32_t home = HomeOf(hash);
        int32_t deleted = -1;
        // Returns true when the slot settled the insertion.
        auto visit = [&](int32_t i) {
            HashItem& item = mpData[i];
            if (IsNeverUsed(item)) {
                ShapeChanged();
                item.mKey.InitShared(name);
                item.mValue = value;
                Hashes()[i] = hash;
                value->AddRef();
                return true;
            }
            if (IsDeleted(item)) {
                if (deleted < 0) deleted = i;
                return false;
            }
            if (Hashes()[i] != hash || !KeysEqual(item.mKey, name, hash)) return false;
            ReplaceLink(item.mValue, value);
            return true;
        };
        if (visit(home)) return true;
        const Window w = WindowOf(home);
        for (int32_t step : {1, -1})
            for (int32_t i = home + step; i >= w.min && i <= w.max; i += step)
                if (visit(i)) return true;
        if (deleted >= 0) {
            ShapeChanged();
            mpData[deleted].mKey = name;
            mpData[deleted].mValue = value;
            Hashes()[deleted] = hash;
            value->AddRef();
            return true;
        }
        if (!Grow(name)) return false;
    }
}

bool LumoNativeHash::Grow(const ZuString& name) {
    if (mnTotalSize > kMaxTotalSize / 2) {
        LumoDebugPrintf(0, "[LUMO] Member table full at %d slots; the member '%s' was not stored.\n",
                        mnTotalSize, name.c_str());
        LUMO_REPORT("mnTotalSize * 2 <= LumoNativeHash::kMaxTotalSize");
        return false;
    }
    LumoNativeHash bigger(mnTotalSize * 2);
    for (HashItem* item = FirstEntry(); item; item = NextEntry(item))
        if (!bigger.Insert(item->mKey, item->mValue)) return false;  // bigger gives its references back
    ShapeChanged();
    std::swap(mpData, bigger.mpData);
    std::swap(mnTotalSize, bigger.mnTotalSize);
    return true;  // bigger now releases the old array's references and frees it
}

bool LumoNativeHash::Set(const ZuString* name, LumoValue* value) {
    LUMO_CHECK_MSG(name != nullptr, false, "pKey != NULL");
    if (name->IsEmpty()) return false;
    if (!value || IsLinkName(*name)) ShapeChanged();
    if (!value) {
        if (HashItem* item = Find(*name)) {
            LUMO_CHECK_MSG(item->mValue != nullptr, false, "pHashItem->mValue != NULL");
            item->mKey.Clear();
            Hashes()[item - mpData] = 0;
            LumoValue* old = item->mValue;
            item->mValue = nullptr;
            old->Release();
        } else if (IsPrototypeName(*name)) {
            ReplaceLink(mpPrototype, nullptr);
        } else if (IsProtoName(*name)) {
            ReplaceLink(mpProto, nullptr);
        }
        return true;
    }
    if (IsPrototypeName(*name)) {
        ReplaceLink(mpPrototype, value);
        return true;
    }
    if (IsProtoName(*name)) {
        ReplaceLink(mpProto, value);
        return true;
    }
    return Insert(*name, value);
}

void LumoNativeHash::SetProtoLink(LumoValue* value) {
    ShapeChanged();
    ReplaceLink(mpProto, value);
}
void LumoNativeHash::SetPrototypeLink(LumoValue* value) {
    ShapeChanged();
    ReplaceLink(mpPrototype, value);
}

LumoValue* LumoNativeHash::SetIfAbsent(const ZuString* name, LumoValue* value) {
    if (LumoValue* present = Lookup(name)) return present;
    return Set(name, value) ? value : nullptr;
}

HashItem* LumoNativeHash::FirstEntry() const {
    if (!mpData) return nullptr;
    for (int32_t i = 0; i < mnTotalSize; ++i)
        if (!IsNeverUsed(mpData[i]) && !IsDeleted(mpData[i]) && mpData[i].mValue) return &mpData[i];
    return nullptr;
}

HashItem* LumoNativeHash::NextEntry(HashItem* item) const {
    LUMO_CHECK_MSG(mpData && item >= &mpData[0] && item < &mpData[mnTotalSize], nullptr,
                   "(pItem >= &mpData[0]) && (pItem < &mpData[mnTotalSize])");
    for (HashItem* next = item + 1; next < &mpData[mnTotalSize]; ++next)
        if (!IsNeverUsed(*next) && !IsDeleted(*next) && next->mValue) return next;
    return nullptr;
}

void LumoNativeHash::VisitReferences(LumoValue* referrer) const { VisitReferencesWithPrefix(referrer, nullptr); }

void LumoNativeHash::VisitReferencesWithPrefix(LumoValue* referrer, const char* prefix) const {
    if (mpProto) LumoVisitReference(referrer, mpProto, "__proto__");
    if (mpPrototype) LumoVisitReference(referrer, mpPrototype, "prototype");
    for (HashItem* item = FirstEntry(); item; item = NextEntry(item)) {
        if (!prefix) {
            LumoVisitReference(referrer, item->mValue, item->mKey.c_str());
            continue;
        }
        const ZuString full = ZuString(prefix) + item->mKey;
        LumoVisitReference(referrer, item->mValue, full.c_str());
    }
}

void LumoNativeHash::UpdateActionFlag(const LumoValue* owner, const ZuString* name, bool remove) {
    if (!name || (owner && owner->isCIH(true))) return;
    // Every event name begins with "on" (checked beside the keyword table).
    if (name->GetLength() < 2 || name->c_str()[0] != 'o' || name->c_str()[1] != 'n') return;
    const LumoKeyword* keyword = gLumoSpriteKeywords.Lookup(name->c_str(), name->GetLength());
    if (!keyword || keyword->code < kSpriteEventCodeBase) return;
    const int32_t index = keyword->code - kSpriteEventCodeBase;
    LUMO_CHECK_MSG(index >= 0 && index < static_cast<int32_t>(std::size(aSpriteGperfToActionFlag)), ,
                   "nTableIndex >= 0 && nTableIndex < LUMO_ARRAYSIZE(aSpriteGperfToActionFlag)");
    const int32_t mask = aSpriteGperfToActionFlag[index];
    if (mask == -1) return;
    if (remove)
        ClearActionFlags(static_cast<uint32_t>(mask));
    else
        SetActionFlags(static_cast<uint32_t>(mask));
}
