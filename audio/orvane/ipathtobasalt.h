#pragma once

// The music library's view of its host: reports, the library clock and file
// loading. The game installs one object of this interface (the file binding);
// the library calls it from whichever thread holds its entry guard.
// Results: GetTime in ms; Load returns a block of the library's allocator or
// null; LoadStatus true once the request has finished.

#include <cstddef>
#include <cstdint>

namespace Path {

// printf-style report hook; null means "not set".
using ReportHook = int (*)(const char* format, ...);

class IPathToBasalt {
public:
    IPathToBasalt() = default;
    IPathToBasalt(const IPathToBasalt&) = delete;
    IPathToBasalt& operator=(const IPathToBasalt&) = delete;

    // Objects of the library live in the library's allocator.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual ~IPathToBasalt() = default;
    virtual void SetAbortHook(ReportHook hook) { m_abortHook = hook; }
    virtual void SetPrintHook(ReportHook hook) { m_printHook = hook; }
    virtual void SetTaggedHook(ReportHook hook) { m_taggedHook = hook; }
    virtual uint32_t GetTime() = 0;
    virtual uint32_t GetStreamOverhead(uint32_t requests) = 0;
    // The request handle is pointer-sized: it names a host file operation.
    virtual void* Load(const char* name, uintptr_t* request, uint32_t size) = 0;
    virtual bool LoadStatus(uintptr_t request, void** block) = 0;
    virtual bool Exists(const char* name) = 0;
    virtual uint32_t GetFileSize(const char* name) = 0;

    // Fatal reports: the abort hook when set, else nothing.
    void ReportAbort(const char* text);
    // Tagged reports: "%s  %s" (tag, text) through the tagged hook, else the
    // text through the print hook, else nothing.
    void ReportTagged(const char* text, const char* tag);

protected:
    ReportHook m_abortHook = nullptr;
    ReportHook m_printHook = nullptr;
    ReportHook m_taggedHook = nullptr;
};

}  // namespace Path
