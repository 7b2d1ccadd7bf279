// Quiet handlers for the fuzz targets.
#include "tests/fuzz/fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "basaltcore/debug/abort.h"
#include "common/assert.h"
#include "platform/debugmon/debugmon.h"

namespace fuzz {

namespace {

class QuietMonitor : public platform::debugmon::Monitor {
public:
    void OutputString(const char*) override {}
    bool IsDebuggerPresent() override { return false; }
    void Break() override {}
    void Halt() override { Fail("a fatal stop was reached"); }
};

class QuietAssertHandler : public IAssertHandler {
public:
    uint32_t ReportFormat(const AssertRecord*, const char*, ...) override { return 0; }
    uint32_t ReportFormatV(const AssertRecord*, const char*, va_list) override { return 0; }
    uint32_t ReportExpression(const AssertRecord*, const char*) override { return 0; }
};

void QuietAbort(const char*, ...) {}

QuietMonitor g_monitor;
QuietAssertHandler g_asserts;

// Targets that hand their input to a reader by file name write it first: on
// a disk, each rewrite costs a flush that dwarfs the read.
void KeepTemporaryFilesInMemory() {
    std::error_code ignored;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ignored))
        setenv("TMPDIR", "/dev/shm", 0);
}

}  // namespace

void InstallQuietHandlers() {
    KeepTemporaryFilesInMemory();
    platform::debugmon::Install(&g_monitor);
    SetAssertHandler(&g_asserts);
    BASALT_setabortmessage(&QuietAbort);
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
