#pragma once

// The hand-to-hand manager: the handler of "HTH" resources (hand-to-hand
// data images) and the owner of the message iMsgHTHDefend. A loaded image
// keeps its bytes unchanged in a block from the manager's allocator; the
// object it answers holds the block and the validated view over it. An
// image that does not validate is reported (naming the resource) and
// loads as nothing. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "modules/sentient/handtohand/hthview.h"

// The id of the message a character receives when a hand-to-hand blow or
// grab engages it (no data).
inline CEventId iMsgHTHDefend;

class HandToHandManager : public CResourceHandler, public Singleton<HandToHandManager> {
public:
    static constexpr const char* kTypeName = "HTH";

    // Takes a reference on the allocator; registers the handler and the message.
    explicit HandToHandManager(IAllocator* pAllocator);
    ~HandToHandManager() override;

    // The loaded data (an HthView), or null; writes the size to the
    // handler-data word.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

    IAllocator* GetAllocator() const { return m_pAllocator; }
    // The data of the "HTH" resource the GUID names, or null (also when the
    // GUID names a resource of another type).
    const HthView* FindData(const Guid& guid) const;

private:
    IAllocator* m_pAllocator;
};
