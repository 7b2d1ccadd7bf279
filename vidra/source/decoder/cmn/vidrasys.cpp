/*
 * Forwards the library's allocations and frees to the installed hooks, giving null or doing
 * nothing while a hook is absent, and formats failed checks for the core runtime.
 */
#include "vidra/source/decoder/cmn/vidrasys.h"

#include "basaltcore/debug/abort.h"

namespace Vidra {

// Starts without hooks, so allocations made before they are installed return null.
VidraSystem vidra_sys;

void* VidraSystem::Alloc(const char* tag, uint32_t size, uint32_t alignment, uint32_t alignmentOffset,
                         uint32_t flags) {
    if (m_AllocHook == nullptr) return nullptr;
    return m_AllocHook(tag, size, alignment, alignmentOffset, flags);
}

void VidraSystem::Free(void* block) {
    if (block == nullptr || m_FreeHook == nullptr) return;
    m_FreeHook(block);
}

void VidraAssertFailed(const char* file, int32_t line, const char* expression, const char* message) {
    BASALT_abortmessage("VIDRA_ASSERT in %s at %d \n %s \n %s\n ", file, static_cast<int>(line), expression,
                        message);
}

}  // namespace Vidra
