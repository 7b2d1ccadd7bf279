#pragma once

// An abseil hint node: a place where an NPC can hook on and abseil down. So
// far the mark that an NPC has taken it, which the NPC's knowledge sets when
// it holds the node. Main thread only.

#include "framework/core/entity/base.h"

class AbseilHintNode : public Base {
public:
    static const ClassID s_classId;  // "AbseilHintNode"

    explicit AbseilHintNode(const AttributePacket* pPacket) : Base(pPacket) {}
    ~AbseilHintNode() override = default;

    bool InUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }

private:
    bool m_inUse = false;
};
