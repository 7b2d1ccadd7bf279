#pragma once

// The player of the NPC benchmarks: a character on the player's layer,
// hostile to every NPC, answering the class id "Player".

#include <cstring>

#include "modules/sentient/sentient.h"

namespace bench {

class HostilePlayer : public Sentient {
public:
    explicit HostilePlayer(const AttributePacket* pPacket) : Sentient(pPacket) { SetCollisionFilter(2, 0x53E, 0x10000); }
    bool QueryInterface(ClassID classId, void** ppInterface) override {
        if (classId != nullptr && std::strcmp(classId, "Player") == 0) {
            *ppInterface = this;
            return true;
        }
        return Sentient::QueryInterface(classId, ppInterface);
    }
};

}  // namespace bench
