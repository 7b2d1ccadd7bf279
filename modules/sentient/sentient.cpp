// The character base.
#include "modules/sentient/sentient.h"

const ClassID Sentient::s_classId = "Sentient";

Sentient::Sentient(const AttributePacket* pPacket) : Animated(pPacket) {}

bool Sentient::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}
