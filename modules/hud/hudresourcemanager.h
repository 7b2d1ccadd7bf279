#pragma once

// The handler of "HUD" resources: a layout of HUD elements, turned into the
// element tree the 2D display draws. The file holds a 4-byte header (magic
// 288, version 5) and one element record, the root, whose children follow it
// record by record (little-endian throughout; see hudresourcemanager.cpp).
//
// Every field is read on its own and bounds-checked. The elements are built
// in the resource's one block beside a copy of the data, into which their
// texts point, so a tree lives exactly as long as its resource. A loaded
// tree's names enter the 2D display's registry and its root becomes the
// display's root (replacing an earlier root, whose names stay); unloading
// removes the names, clears the display's root when it is this tree's, and
// frees the block.
//
// Failures: a wrong magic or version, an unknown record type, an element
// whose type id is not its record's, a text or child count that overruns,
// a text without its terminator, nesting deeper than kMaxNesting or bytes
// left over refuse the whole resource with a warning that names it: nothing
// is built, nothing is kept, and whatever was loaded before is untouched.
// Created with the game services' allocator; main thread only (the resource
// system's dispatch).

#include <cstdint>
#include <map>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class Display2DManager;
class HudElement;

enum : uint16_t {
    HUD_DATA_MAGIC = 288,
    HUD_DATA_VERSION = 5,
};

class HUDResourceManager : public CResourceHandler, public Singleton<HUDResourceManager> {
public:
    // Levels of elements a layout may nest, the root being the first.
    static constexpr uint32_t kMaxNesting = 32;

    // Registers for "HUD"; the allocator must be given (one reference held).
    explicit HUDResourceManager(IAllocator* pAllocator);
    // Unregisters; layouts still loaded are freed.
    ~HUDResourceManager() override;

    // The resource's block, or null when nothing was loaded (a size of 0 or
    // refused data). The handler data is the size.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    // True when the block was a loaded layout and is now freed.
    bool Unload(const char* pTypeName, void* pData) override;

    IAllocator* GetAllocator() const { return m_pAllocator; }
    // The root built in a loaded block, or null.
    HudElement* GetRoot(const void* pData) const;
    // A display made while layouts are loaded (the next level's, for a
    // layout that outlived the last) learns them as their loads would have
    // told it: every tree's names, oldest first, and the newest root.
    void RegisterLayouts(Display2DManager& display) const;

private:
    struct Layout {
        HudElement* pRoot;
        HudElement** ppElements;  // every element of the block, for teardown
        uint32_t count;
        uint32_t loadOrder;
    };

    void Release(void* pData, const Layout& layout);

    IAllocator* m_pAllocator;
    std::map<const void*, Layout> m_layouts;
    uint32_t m_loads = 0;
};
