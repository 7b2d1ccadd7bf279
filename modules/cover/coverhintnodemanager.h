#pragma once

// The cover hint nodes of a level. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class CoverHintNodeManager : public Singleton<CoverHintNodeManager> {
public:
    explicit CoverHintNodeManager(uint32_t capacity) : m_capacity(capacity) {}
    ~CoverHintNodeManager() override = default;

    uint32_t GetCapacity() const { return m_capacity; }

private:
    uint32_t m_capacity;
};
