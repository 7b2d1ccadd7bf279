#pragma once

// MPGadgetManager: names up to four gadgets of a multiplayer level (commands
// 0-3 of "MPGadgetManager", each the GUID of a gadget's creation packet).
// Their GUIDs go into one program-wide list, which the spawn objects ask to
// leave gadgets out when gadgets are switched off. The list belongs to no
// manager: building or destroying any gadget manager empties it, and GUIDs
// past the fourth are dropped. A command without its GUID is reported and
// skipped. Main thread only.

#include <cstdint>

#include "common/array.h"
#include "common/guid.h"
#include "framework/core/entity/base.h"

class MPGadgetManager : public Base {
public:
    static const ClassID s_classId;  // "MPGadgetManager"
    enum : uint32_t { MAX_GADGETS = 4 };

    explicit MPGadgetManager(const AttributePacket* pPacket);
    ~MPGadgetManager() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg&) override {}

    // Whether one of the listed GUIDs equals `guid`; false for an empty list.
    static bool IsGadget(const Guid& guid);

private:
    static StaticArray<Guid, MAX_GADGETS> s_gadgets;
};
