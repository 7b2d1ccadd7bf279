#pragma once

// Guns: items that fire shots from a clip. So far the item a gun is: its
// class id and the kind and usage flags every gun carries. Main thread only.

#include "modules/item/item.h"

class Gun : public Item {
public:
    static constexpr const char* s_classId = "Gun";
    static constexpr uint32_t kKindFlags = 0x821;
    static constexpr uint32_t kUsageFlags = 0x3;

    explicit Gun(const AttributePacket* pPacket) : Item(pPacket) {
        AddKindFlags(kKindFlags);
        AddUsageFlags(kUsageFlags);
    }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId == s_classId) {
            *ppInterface = this;
            return true;
        }
        return Item::QueryInterface(classId, ppInterface);
    }
};
