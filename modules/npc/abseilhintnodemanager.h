#pragma once

// The abseil hint nodes of a level. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class AbseilHintNodeManager : public Singleton<AbseilHintNodeManager> {
public:
    explicit AbseilHintNodeManager(uint32_t capacity) : m_capacity(capacity) {}
    ~AbseilHintNodeManager() override = default;

    uint32_t GetCapacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
};
