#pragma once

// The video library's system object: every object of the library is
// allocated and freed through the two hooks that the video manager installs
// once, before the first movie, and every allocation names what it is for
// with a tag text. Also the library's diagnostic report, VIDRA_ASSERT, which
// prints through the core runtime's abort path and lets the caller go on.
//
// One thread (the one that plays movies) uses the library; nothing locks.

#include <cstdint>
#include <new>
#include <utility>

namespace Vidra {

// (tag, size, alignment, alignment offset, flags): the block or null. An
// alignment of 0 asks for the hook's own; a non-zero offset names the place
// inside the block that must be aligned.
typedef void* (*VidraAllocHook)(const char* tag, uint32_t size, uint32_t alignment, uint32_t alignmentOffset,
                                uint32_t flags);
typedef void (*VidraFreeHook)(void* block);

// The flags word every allocation of the library passes.
constexpr uint32_t kVidraAllocFlags = 0;

class VidraSystem {
public:
    VidraSystem() = default;
    virtual ~VidraSystem() = default;

    // True only when both hooks are installed.
    bool IsInited() const { return m_AllocHook != nullptr && m_FreeHook != nullptr; }
    // Null without an alloc hook or when the hook refuses.
    void* Alloc(const char* tag, uint32_t size, uint32_t alignment, uint32_t alignmentOffset, uint32_t flags);
    // Nothing for null or without a free hook.
    void Free(void* block);

    VidraAllocHook m_AllocHook = nullptr;
    VidraFreeHook m_FreeHook = nullptr;
};

extern VidraSystem vidra_sys;

// An object of the library built in a block of vidra_sys (alignment and
// offset 0, the library's flags); null when the block is refused. Classes
// built so free themselves through VidraDelete or a class operator delete
// that calls vidra_sys.Free.
template <class T, class... Args>
T* VidraNew(const char* tag, Args&&... args) {
    void* block = vidra_sys.Alloc(tag, static_cast<uint32_t>(sizeof(T)), 0, 0, kVidraAllocFlags);
    if (block == nullptr) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}
template <class T>
void VidraDelete(T* object) {
    if (object == nullptr) return;
    object->~T();
    vidra_sys.Free(object);
}

// The report of a failed check: source file, line, expression and message.
void VidraAssertFailed(const char* file, int32_t line, const char* expression, const char* message);

}  // namespace Vidra

// VIDRA_ASSERT reports a failed condition and goes on; VIDRA_CHECK does the
// same and answers the condition, so the caller can return its failure value
// where going on would pass a null pointer or an end. Final builds keep the
// conditions and drop the texts.
#if defined(HALDEN_FINAL)
#define VIDRA_ASSERT(condition, message) ((void)(condition))
#define VIDRA_CHECK(condition, message) (static_cast<bool>(condition))
#define VIDRA_REPORT(expression, message) ((void)(expression), (void)(message))
#else
#define VIDRA_ASSERT(condition, message) \
    ((condition) ? (void)0 : ::Vidra::VidraAssertFailed(__FILE__, __LINE__, #condition, (message)))
#define VIDRA_CHECK(condition, message) \
    ((condition) ? true : (::Vidra::VidraAssertFailed(__FILE__, __LINE__, #condition, (message)), false))
// A report whose expression text is given rather than taken from code.
#define VIDRA_REPORT(expression, message) ::Vidra::VidraAssertFailed(__FILE__, __LINE__, (expression), (message))
#endif
