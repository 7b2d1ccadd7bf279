// The ragdoll callbacks' root path and allocator.
#include "rt_cct/ragdollcct.h"

#include <cstdio>

namespace RagdollCCT {

namespace {
struct Root {
    char path[ROOT_PATH_SIZE + 1] = {};
    IAllocator* allocator = nullptr;
};
Root g_root;
}  // namespace

void SetRoot(const char* bootPath, IAllocator* allocator) {
    if (bootPath == nullptr || allocator == nullptr) return;
    // The new reference comes before the release of the old one, so passing the allocator already
    // held cannot drop its last reference.
    allocator->AddRef();
    if (g_root.allocator != nullptr) g_root.allocator->Release();
    g_root.allocator = allocator;
    // The precision cuts longer paths at 1024 characters; with the terminator that just fills the
    // 1025-byte array.
    std::snprintf(g_root.path, sizeof g_root.path, "%.1024s", bootPath);
}

const char* GetRootPath() { return g_root.path; }

IAllocator* GetAllocator() { return g_root.allocator; }

void ClearRoot() {
    if (g_root.allocator != nullptr) g_root.allocator->Release();
    g_root = Root{};
}

}  // namespace RagdollCCT
