#pragma once

// The named members of every script object: an open-addressing table of
// {name, value} items. A name's home slot is its case-insensitive hash AND
// (size - 1); lookups and inserts probe only a 17-slot window around it,
// forward first, then backward, and stop at the first never-used slot. The
// `prototype` and `__proto__` links live outside the table, and the table
// tracks which clip-event handlers its owner defines (the action flags).
//
// Storage is allocated on the first insertion from the general pool manager,
// counted. A table whose window is full doubles; growth stops at
// kMaxTotalSize slots, where the insertion is refused with a report (names of
// equal hash would otherwise double the table until memory ran out).
// Player thread only.

#include <cstdint>

#include "lumo/string/zustring.h"

class LumoValue;

// A slot: never used (the key holds no string data), deleted (the key is the
// empty string) or live (a non-empty key and a value holding one reference).
struct HashItem {
    ZuString mKey;
    LumoValue* mValue;
};

class LumoNativeHash {
public:
    static constexpr int32_t kMaxTotalSize = 1 << 17;

    // At least 2 slots; no storage until the first insertion.
    explicit LumoNativeHash(int32_t capacity);
    ~LumoNativeHash();
    LumoNativeHash(const LumoNativeHash&) = delete;
    LumoNativeHash& operator=(const LumoNativeHash&) = delete;

    // Releases the links and every value, frees the keys; keeps the array.
    void Clear();
    // Releases the links and every value (keys kept) and clears the flags.
    void ReleaseValues();
    // Forgets every value unreleased, frees the keys and the array.
    void FreeStorage();

    LumoValue* Lookup(const ZuString* name) const;
    // The live item of the name in the table itself (the links are no
    // items); null when there is none. The item stays where it is until the
    // shape epoch moves.
    HashItem* FindItem(const ZuString* name) const { return name ? Find(*name) : nullptr; }
    // Replaces the value of a live item (no change of shape): the new value
    // gains its reference before the old one loses its own.
    static void ReplaceItemValue(HashItem* item, LumoValue* value);
    // Whether the name is one of the two link names.
    static bool IsLinkName(const ZuString& name);

    // Moves on every change of any table's shape: a name added or removed,
    // a link replaced, storage grown, cleared or freed (a value replaced
    // under a present name is no change of shape). A site that cached where
    // it found a name trusts the place while the epoch stays.
    static uint64_t ShapeEpoch() { return snShapeEpoch; }
    // Inserts or replaces; a null value removes. Returns false when the
    // insertion was refused (an empty name, or the size cap).
    bool Set(const ZuString* name, LumoValue* value);
    // The present value, else the result of inserting the value (null when refused).
    LumoValue* SetIfAbsent(const ZuString* name, LumoValue* value);

    // Live slots in slot order; null after the last.
    HashItem* FirstEntry() const;
    HashItem* NextEntry(HashItem* item) const;

    void VisitReferences(LumoValue* referrer) const;
    void VisitReferencesWithPrefix(LumoValue* referrer, const char* prefix) const;

    // Sets (or with remove clears) the clip-event bit of a handler name;
    // nothing for an instance handle's table.
    void UpdateActionFlag(const LumoValue* owner, const ZuString* name, bool remove);
    void SetActionFlags(uint32_t bits) { mnActionFlags |= bits; }
    void ClearActionFlags(uint32_t bits) { mnActionFlags &= ~bits; }
    uint32_t GetActionFlags() const { return mnActionFlags; }

    int32_t GetTotalSize() const { return mnTotalSize; }
    bool IsEmpty() const { return mpData == nullptr; }
    LumoValue* GetProtoLink() const { return mpProto; }
    LumoValue* GetPrototypeLink() const { return mpPrototype; }
    // Store a link: the new value (when not null) gains a reference before the old one loses its own.
    void SetProtoLink(LumoValue* value);
    void SetPrototypeLink(LumoValue* value);

private:
    struct Window {
        int32_t min;
        int32_t max;
    };
    Window WindowOf(int32_t home) const;
    int32_t HomeOf(uint16_t hash) const;
    HashItem* Find(const ZuString& name) const;
    HashItem* FindInline(const ZuString& name) const;
    // Find's home slot of equal hash, then the walk past it.
    HashItem* FindFromHome(const ZuString& name, uint16_t hash, int32_t home) const;
    // The probe walk of Find past the home slot, once the window is known
    // to hold a slot of the name's hash.
    HashItem* FindAroundHome(const ZuString& name, uint16_t hash, int32_t home, Window w) const;
    // The link of a link name; null for any other name.
    LumoValue* LinkValue(const ZuString& name) const;
    uint16_t* Hashes() const;
    bool AllocateData();
    bool Insert(const ZuString& name, LumoValue* value);
    bool Grow(const ZuString& name);
    void ReleaseLinks();
    void ReleaseItemValues();
    void FreeKeysAndData();

    static void ShapeChanged() { ++snShapeEpoch; }
    static uint64_t snShapeEpoch;

    int32_t mnTotalSize;
    HashItem* mpData = nullptr;
    LumoValue* mpProto = nullptr;
    LumoValue* mpPrototype = nullptr;
    uint32_t mnActionFlags = 0;
};

// Clip-event bits of the handler names, by event code - 200; -1 is none.
constexpr int32_t kSpriteEventCodeBase = 200;
extern const int32_t aSpriteGperfToActionFlag[19];

// Exact, case-sensitive keyword tables that turn member and property names
// into numeric codes.
struct LumoKeyword {
    const char* name;
    int32_t code;
};

class LumoKeywordTable {
public:
    template <uint32_t N>
    constexpr explicit LumoKeywordTable(const LumoKeyword (&entries)[N]) : mpEntries(entries), mnCount(N) {
        static_assert(N < kSlots / 2, "a keyword table keeps its index at most half full");
    }
    // The entry for exactly this name (length given), or null.
    const LumoKeyword* Lookup(const char* text, uint32_t length) const;
    const LumoKeyword* Lookup(const char* text) const;
    uint32_t Count() const { return mnCount; }
    const LumoKeyword& operator[](uint32_t i) const { return mpEntries[i]; }

private:
    // Every read of a clip's variable asks the movie-clip table first, so a
    // lookup is one probe of an index (entry + 1 by a hash of the length and
    // three letters) made at the first lookup, not a scan.
    static constexpr uint32_t kSlots = 256;
    static uint32_t Slot(const char* text, uint32_t length) {
        const auto at = [text](uint32_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); };
        return (length * 31u + at(0) * 7u + at(length - 1) * 3u + at(length / 2)) % kSlots;
    }
    void BuildIndex() const;

    const LumoKeyword* mpEntries;
    uint32_t mnCount;
    mutable bool mbIndexed = false;
    mutable uint8_t maSlots[kSlots] = {};
    mutable uint8_t maLengths[kSlots / 2] = {};
};

// Movie-clip properties, methods, global functions and events.
extern const LumoKeywordTable gLumoSpriteKeywords;
// Text-field properties.
extern const LumoKeywordTable gLumoTextFieldKeywords;
// Stage members.
extern const LumoKeywordTable gLumoStageKeywords;
// Date methods.
extern const LumoKeywordTable gLumoDateKeywords;
// The members of the Math, Key and LoadVars objects.
extern const LumoKeywordTable gLumoMathKeywords;
extern const LumoKeywordTable gLumoKeyKeywords;
extern const LumoKeywordTable gLumoLoadVarsKeywords;
// The Sound methods.
extern const LumoKeywordTable gLumoSoundKeywords;
// TextFormat properties.
extern const LumoKeywordTable gLumoTextFormatKeywords;
// XML node members (ids 1..16) and document members (100..112).
extern const LumoKeywordTable gLumoXmlKeywords;
