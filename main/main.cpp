// The program's entry point. The assert handler goes in first, before
// anything can report; then the global heap and the report channels.

#include "basaltcore/debug/abort.h"
#include "common/assert.h"
#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/macros/reportchannels.h"
#include "framework/core/memory/globalheapallocator.h"

int main(int /*argc*/, char** /*argv*/) {
    // Never removed and never destroyed: assertions may fail until the very end.
    SetAssertHandler(new AssertHandler());

    GetGlobalAllocator();
    InitReportChannels();
    // The core runtime's fatal messages go to the assert dialog, which may let the program go on.
    BASALT_setabortmessage(&RuntimeErrorHandler);

    ReportPrintf(REPORT_INFO, "main: start-up complete (assert handler installed, reporting set up)\n");
    ReportPrintf(REPORT_INFO, "main: nothing further to run yet; shutting down\n");

    ShutdownReportChannels();
    return 0;
}
