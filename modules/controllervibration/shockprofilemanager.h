#pragma once

// The resource handler of "SHK" vibration profiles: reads the block, checks
// it whole and hands its view to the shock manager. A bad or short file is
// refused with a report naming the resource and the field; a wrong version
// is reported and stays loaded but unregistered. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class ShockProfileManager : public CResourceHandler, public Singleton<ShockProfileManager> {
public:
    explicit ShockProfileManager(Zu::Allocator::IAllocator* pAllocator);
    ~ShockProfileManager() override;

    // Answers the profile's view (or null) and writes the size to the handler-data word.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

private:
    Zu::Allocator::IAllocator* m_pAllocator;
};
