#pragma once

// The effects library's warnings: reports of the warning kind through the
// program's assert handler; and its notes of what went as it should, at
// information level. Development builds carry the texts; the Final build
// reports nothing.

#include "pyra/shared/vfxguid.h"

namespace Pyra {

void ReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Pyra: <text> '<name>'", the name unpacked to text.
void ReportWarning(const char* text, const VFXGuid& name);
// The same line, "Pyra: <text> '<name>'", as an information report.
void ReportNote(const char* text, const VFXGuid& name);

}  // namespace Pyra
