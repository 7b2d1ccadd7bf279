#pragma once

// The file bindings over the core runtime: PathToBasalt6 reads whole files
// synchronously, PathToBasalt6Async starts the reads and lets the stream pass
// poll them. Both drive the stream pass from a periodic system task, added
// when the binding is made and removed with it.

#include "audio/orvane/ipathtobasalt.h"

namespace Path {

class PathToBasalt : public IPathToBasalt {};

class PathToBasalt6 : public PathToBasalt {
public:
    PathToBasalt6();
    ~PathToBasalt6() override;
    uint32_t GetTime() override;
    uint32_t GetStreamOverhead(uint32_t requests) override;
    // A size of 0 reads the whole file; a failed open or short read answers null.
    void* Load(const char* name, uintptr_t* request, uint32_t size) override;
    bool LoadStatus(uintptr_t request, void** block) override;
    bool Exists(const char* name) override;
    uint32_t GetFileSize(const char* name) override;
};

class PathToBasalt6Async : public PathToBasalt6 {
public:
    void* Load(const char* name, uintptr_t* request, uint32_t size) override;
    // Finished for a completed or unknown request; when no data arrived the
    // block is freed and *block becomes null.
    bool LoadStatus(uintptr_t request, void** block) override;
};

}  // namespace Path
