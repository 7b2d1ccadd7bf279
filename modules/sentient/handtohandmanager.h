#pragma once

// Hand-to-hand fights between characters. So far only its place among the
// level services. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"

// The id of the message a character receives when a hand-to-hand blow or
// grab engages it (no data).
inline CEventId iMsgHTHDefend;

class HandToHandManager : public Singleton<HandToHandManager> {
public:
    explicit HandToHandManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {}
    ~HandToHandManager() override = default;

    IAllocator* GetAllocator() const { return m_pAllocator; }
    // The hand-to-hand data of the resource the GUID names, or null. No
    // resource holds any yet.
    const void* FindData(const Guid& /*guid*/) const { return nullptr; }

private:
    IAllocator* m_pAllocator;
};
