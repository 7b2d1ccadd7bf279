#pragma once

// The shape library's two program-wide hooks: the allocator every shape block
// comes from and the error handler every failed check and error report goes to.

#include <cstdarg>
#include <cstdint>

#include "common/allocator.h"

namespace Trellis {

class GraphObject {
public:
    // Installs the library's allocator (not owned). The first call into the
    // library: nothing that allocates works before it.
    static void SetAllocator(IAllocator* allocator);
    static IAllocator* GetAllocator();
};

class MemObject {
public:
    // `size` bytes from the library's allocator with a parameter chain of
    // name, alignment, alignment offset, tag, file and line (in that order);
    // block + alignmentOffset is checked to be a multiple of the alignment.
    // Null without an allocator or when the allocator refuses.
    static void* sAlloc(const char* name, uint32_t size, uint32_t alignment,
                        uint32_t alignmentOffset, uint32_t tag, const char* file, uint32_t line);
    // Gives a block back with size 0; null is ignored.
    static void sFree(void* block);
};

// Receives the library's error texts as a format and its arguments.
using ErrorHandler = void (*)(const char* format, va_list args);

// The handler in place until another is set: formats the text into 512 bytes,
// writes it to the debug output and stops in the debugger.
void DefaultErrorHandler(const char* format, va_list args);
// Null restores the default.
void SetErrorHandler(ErrorHandler handler);
ErrorHandler GetErrorHandler();

void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Assert: <file>:<line> <message> (<expression>)" to the error handler.
void ReportFailedCheck(const char* file, uint32_t line, const char* message,
                       const char* expression);

}  // namespace Trellis

// A library check: true when `cond` holds; otherwise reports `message` with
// the condition's text and yields false, so the caller can answer its failure
// value. The Final configuration checks without a report.
#if defined(HALDEN_FINAL)
#define TRELLIS_CHECK(cond, message) (static_cast<bool>(cond))
#else
#define TRELLIS_CHECK(cond, message)                                                          \
    (static_cast<bool>(cond)                                                                  \
         ? true                                                                               \
         : (::Trellis::ReportFailedCheck(__FILE__, __LINE__, message, #cond "\n"), false))
#endif

#define TRELLIS_ALLOC(name, size, alignment, offset, tag)                                     \
    ::Trellis::MemObject::sAlloc(name, size, alignment, offset, tag, __FILE__, __LINE__)
