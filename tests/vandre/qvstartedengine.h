#pragma once

// A started engine for the life of one test: the recording memory table and
// debug handler, then init (with the given resource arena size), open and
// start. Stopped, closed and terminated again in reverse order; the pending
// error is cleared at both ends, and the processor's control word put back.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace test {

class StartedEngineTest : public ::testing::Test {
protected:
    explicit StartedEngineTest(uint32_t arenaSize = 0) : m_arenaSize(arenaSize) {}

    void SetUp() override {
        m_mxcsr = _mm_getcsr();
        PendingError();
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineInit(&memory.table, 0, m_arenaSize));
        RegisterExtensions();
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
        debug.reports.clear();
    }

    void TearDown() override {
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
        PendingError();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
        // Opening the device set flush-to-zero on this thread.
        _mm_setcsr(m_mxcsr);
    }

    // Between init and open: the place for a test's own plug-ins.
    virtual void RegisterExtensions() {}

    static QvError PendingError() {
        QvError error;
        QvErrorGet(&error);
        return error;
    }

    // The pending error as "plug-in id/code" in hex, or "none"; clears it.
    static std::string PendingErrorText() {
        const QvError error = PendingError();
        if (error.errorCode == E_QV_NOERROR) return "none";
        char text[32];
        std::snprintf(text, sizeof text, "%X/%X", error.pluginId,
                      static_cast<unsigned>(error.errorCode));
        return text;
    }

    std::vector<std::string> Asserts() const { return debug.TextsOf(qvDEBUGASSERT); }
    std::vector<std::string> Messages() const { return debug.TextsOf(qvDEBUGMESSAGE); }
    std::vector<std::string> Errors() const { return debug.TextsOf(qvDEBUGERROR); }

    // True when exactly one report of the kind was made and it ends in text;
    // in Final, which makes no reports, when none at all was made.
    bool OnlyReport(int32_t type, const std::string& text) const {
        if constexpr (!kReportsChecks) return debug.reports.empty();
        const std::vector<std::string> texts = debug.TextsOf(type);
        return texts.size() == 1 && texts[0].size() >= text.size() &&
               texts[0].compare(texts[0].size() - text.size(), text.size(), text) == 0;
    }

    RecordingMemoryTable memory;
    RecordingEngineDebugHandler debug;

private:
    uint32_t m_arenaSize;
    unsigned m_mxcsr = 0;
};

}  // namespace test
