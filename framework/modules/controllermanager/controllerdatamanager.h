#pragma once

// The resource handler of "CEC" controller event configurations. A load
// reads the block, checks it whole, builds the configuration object beside
// it and registers that with the controller manager; a bad or short file is
// refused with a report naming the resource and the field, and nothing
// already loaded changes. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class ControllerEventConfig;

class ControllerDataManager : public CResourceHandler, public Singleton<ControllerDataManager> {
public:
    explicit ControllerDataManager(Zu::Allocator::IAllocator* pAllocator);
    ~ControllerDataManager() override;

    // Writes the size rounded up to 64 to the handler-data word; answers the
    // configuration, or null for a size of 0 or a refused file.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // A configuration still on a port's stack is reported, then taken off
    // every stack before it is freed.
    bool Unload(const char* pTypeName, void* pObject) override;

    // Checks a whole block and builds its configuration; null (reported under
    // `pName`) when a field is bad. Shared by Load and the fuzz target.
    static ControllerEventConfig* Decode(const char* pName, const uint8_t* block, uint32_t size);

private:
    Zu::Allocator::IAllocator* m_pAllocator;
};
