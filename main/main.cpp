// The program's entry point. The assert handler goes in first, before
// anything can report; then the global heap and the report channels.

#include "basaltcore/debug/abort.h"
#include "common/assert.h"
#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "framework/core/macros/reportchannels.h"
#include "framework/core/memory/globalheapallocator.h"
#include "system/startup.h"

int main(int /*argc*/, char** /*argv*/) {
    // Never removed and never destroyed: assertions may fail until the very end.
    SetAssertHandler(new AssertHandler());

    GetGlobalAllocator();
    InitReportChannels();
    // The core runtime's fatal messages go to the assert dialog, which may let the program go on.
    BASALT_setabortmessage(&RuntimeErrorHandler);

    // The rendering engine over the global heap, with an 8 MB resource arena.
    VideoParams video = {640, 480, 32, 0};
    if (!Startup(nullptr, 8 * 1024 * 1024, &video, 0)) {
        ReportPrintf(REPORT_ERROR, "main: start-up failed\n");
        ShutdownReportChannels();
        return 1;
    }
    ReportPrintf(REPORT_INFO, "main: start-up complete (assert handler, reporting, engine started at %dx%dx%d)\n",
                 static_cast<int>(video.width), static_cast<int>(video.height),
                 static_cast<int>(video.depth));
    ReportPrintf(REPORT_INFO, "main: nothing further to run yet; shutting down\n");

    Shutdown();
    ShutdownReportChannels();
    return 0;
}
