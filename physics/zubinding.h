#pragma once

// The binding data of a physics resource: which bound physics object (by name
// hash) hangs on which bone, with its flags and its offset from the bone.
// Entries are kept sorted by ascending boundNameHash, so an object is found by
// a binary search. Stored in physics resources under the class "ZuBinding".
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "platform/physics/kitserial.h"

struct BindingEntry {
    uint32_t boundNameHash;
    uint32_t boneNameHash;
    uint32_t flags;
    uint32_t reserved;
    PhysicsKit::Transform transform;
};
static_assert(sizeof(BindingEntry) == 80, "a binding entry is 80 bytes in the data");

class ZuBinding : public PhysicsKit::ReferencedObject {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassBaseClass)
public:
    // The structure record of one entry, for the entries array's members.
    static const PhysicsKit::ClassInfo s_entryClass;

    struct Record {
        PhysicsKit::RecordArray entries;  // BindingEntry
    };

    ZuBinding() = default;
    explicit ZuBinding(const Record& record);

    // The first entry whose boundNameHash is not below `hash` (unsigned
    // order), when its hash is `hash`; else -1.
    int FindEntry(uint32_t hash) const;

    const std::vector<BindingEntry>& GetEntries() const { return m_entries; }
    void SetEntries(const BindingEntry* entries, int count);
    // Whether the entries' transforms have been converted to bone space (in
    // memory only; clear when read), and the view scale that conversion used.
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    float GetConvertedScale() const { return m_convertedScale; }
    // The entries, writable for the one conversion to bone space.
    std::vector<BindingEntry>& GetEntriesForConversion() { return m_entries; }
    void SetConverted(float scale) {
        m_flag = true;
        m_convertedScale = scale;
    }

private:
    std::vector<BindingEntry> m_entries;
    bool m_flag = false;
    float m_convertedScale = 1.0f;
};
