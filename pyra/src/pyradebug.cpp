// The library's warning sink.
#include "pyra/src/pyradebug.h"

#include <cstdarg>

#include "common/assert.h"
#include "common/report.h"

namespace Pyra {

// Sends warnings and notes out in builds without HALDEN_FINAL. The overload with a name unpacks it
// and goes through the printf-style one, which passes a record to the assert handler, while notes
// go straight to the default print.
void ReportWarning([[maybe_unused]] const char* format, ...) {
#if !defined(HALDEN_FINAL)
    IAssertHandler* handler = GetAssertHandler();
    // Without a handler the warning is dropped.
    if (handler == nullptr) return;
    AssertRecord record;
    AssertInfo(&record, "Warning", "pyra", 0, WARNING);
    va_list args;
    va_start(args, format);
    handler->ReportFormatV(&record, format, args);
    va_end(args);
#endif
}

void ReportWarning([[maybe_unused]] const char* text, [[maybe_unused]] const VFXGuid& name) {
#if !defined(HALDEN_FINAL)
    char nameText[VFXName::TEXTSIZE];
    VFXName::ToText(name, nameText);
    ReportWarning("Pyra: %s '%s'", text, nameText);
#endif
}

void ReportNote([[maybe_unused]] const char* text, [[maybe_unused]] const VFXGuid& name) {
#if !defined(HALDEN_FINAL)
    char nameText[VFXName::TEXTSIZE];
    VFXName::ToText(name, nameText);
    ReportDefaultPrintf("Pyra: %s '%s'\n", text, nameText);
#endif
}

}  // namespace Pyra
