/*
 * Checks the record that holds the pending error, the formatters that turn codes into text, and
 * the macro that does both. Setting stores an error only while none is pending, and getting
 * returns it and clears the record. Codes come in two groups, basic ones with the top bit set and
 * core ones without, each with a formatter of its own. The record outlives the tests, so the
 * fixture drains it before each one.
 */
#include "vandre/src/plcore/qverror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvdoubles.h"

namespace {

// The top bit marks a basic code and makes it negative as a signed number. Core codes are small
// positive values. The values are pinned down at compile time.
static_assert(E_QV_BADENGINESTATE == static_cast<int32_t>(0x80000001u));
static_assert(E_QV_NOMEM == static_cast<int32_t>(0x80000013u));
static_assert(E_QX_MESHES_RANGES_OVERLAP == static_cast<int32_t>(0x8000001Du));
static_assert(E_QV_STRING_TRUNCATION == static_cast<int32_t>(0x8000001Eu));
static_assert(E_QV_READTEXMASK == 0x16 && E_QV_SYSTEMREQUEST == 24 && E_QV_ZEROLENGTH == 25);
static_assert(E_QX_INVALIDPRIMTYPE == 37 && E_QX_UNSATISFIED_REQUIREMENTS == 54);

bool Same(const QvError& error, uint32_t pluginId, int32_t code) {
    return error.pluginId == pluginId && error.errorCode == code;
}

class QvErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QvError drained;
        QvErrorGet(&drained);
    }

    test::RecordingEngineDebugHandler debug;
};

TEST_F(QvErrorTest, FirstErrorStaysUntilRead) {
    // The odd starting values show that a read fills in both fields even when nothing is pending.
    QvError error = {9, 9};
    ASSERT_EQ(QvErrorGet(&error), &error);
    EXPECT_TRUE(Same(error, 0, E_QV_NOERROR));
    QvErrorGet(&error);
    EXPECT_TRUE(Same(error, 0, E_QV_NOERROR));

    const QvError first = {1, E_QV_SYSTEMREQUEST};
    const QvError second = {1, E_QV_NULLP};
    EXPECT_EQ(QvErrorSet(&first), &first);
    // A second error still returns its argument as if it had been stored, so the result does not
    // tell the caller that it was discarded.
    EXPECT_EQ(QvErrorSet(&second), &second);
    QvErrorGet(&error);
    EXPECT_TRUE(Same(error, 1, E_QV_SYSTEMREQUEST));
    QvErrorGet(&error);
    EXPECT_TRUE(Same(error, 0, E_QV_NOERROR));
}

TEST_F(QvErrorTest, BasicErrorsAreStoredWithoutPluginId) {
    // The group of the code decides: E_QV_NOMEM has the top bit set, so id 5 is replaced by 0,
    // while E_QV_ZEROLENGTH is 25 and keeps it.
    const struct {
        QvError set;
        QvError stored;
    } cases[] = {
        {{5, E_QV_NOMEM}, {0, E_QV_NOMEM}},
        {{5, E_QV_ZEROLENGTH}, {5, E_QV_ZEROLENGTH}},
        {{0x40F, E_QV_BADWINDOW}, {0x40F, E_QV_BADWINDOW}},
    };
    for (const auto& c : cases) {
        QvError read;
        QvErrorSet(&c.set);
        QvErrorGet(&read);
        EXPECT_TRUE(Same(read, c.stored.pluginId, c.stored.errorCode)) << c.set.errorCode;
    }
}

TEST_F(QvErrorTest, NullRecordIsRefused) {
    EXPECT_EQ(QvErrorSet(nullptr), nullptr);
    EXPECT_EQ(QvErrorGet(nullptr), nullptr);
    if constexpr (test::kReportsChecks) {
        // Each refusal is reported under the name of the function called, with the failed
        // condition, code, after it.
        const auto asserts = debug.TextsOf(qvDEBUGASSERT);
        ASSERT_EQ(asserts.size(), 2u);
        EXPECT_NE(asserts[0].find(": QvErrorSet: code"), std::string::npos) << asserts[0];
        EXPECT_NE(asserts[1].find(": QvErrorGet: code"), std::string::npos) << asserts[1];
    }
}

TEST_F(QvErrorTest, FormattersGiveNameAndMessage) {
    // The arguments after the code fill the places in that code's text, so their number and types
    // have to suit it. Here 11 is printed in hexadecimal as 0xb.
    EXPECT_STREQ(_qvCoreErrorFormat(E_QV_SYSTEMREQUEST, 11),
                 "E_QV_SYSTEMREQUEST : A system request call has failed, request code : 0xb");
    EXPECT_STREQ(_qvCoreErrorFormat(E_QX_INVALIDPRIMTYPE, 7),
                 "E_QX_INVALIDPRIMTYPE : Unknown primitive type 7");
    EXPECT_STREQ(_qvCoreErrorFormat(E_QX_EMPTYPIPELINE),
                 "E_QX_EMPTYPIPELINE : QvPipeline2Execute cannot execute a pipeline with no nodes :)");
    EXPECT_STREQ(_qvCoreErrorFormat(E_QX_DEP_NULLCLUSTERDEF, "Node.csl", 3),
                 "E_QX_DEP_NULLCLUSTERDEF : Node Node.csl specified with QxClusterDefinition "
                 "pointer NULL for cluster of interest 3\n");
    EXPECT_STREQ(_qvPlCoreErrorFormat(E_QV_NOERROR), "E_QV_NOERROR : No Error");
    EXPECT_STREQ(_qvPlCoreErrorFormat(E_QV_NOMEM, 64),
                 "E_QV_NOMEM : Unable to allocate 64 bytes of memory");
    EXPECT_STREQ(_qvPlCoreErrorFormat(E_QV_STRING_TRUNCATION, "name", 4, 4, 'e'),
                 "E_QV_STRING_TRUNCATION : strlen(name) >= 4; truncating at character #4  == e");

    // Basic texts share the debug format buffer; core texts have their own.
    const char* basic = _qvPlCoreErrorFormat(E_QV_NULLP);
    // The second format call returns the same address, so it has overwritten the basic text. A
    // caller that needs the text longer has to copy it first.
    EXPECT_EQ(_qvDebugFormat("%d", 1), basic);
    EXPECT_NE(_qvCoreErrorFormat(E_QV_BADWINDOW), basic);
}

TEST_F(QvErrorTest, FormattedTextsAreBoundedAndUnknownCodesEmpty) {
    const std::string longName(2000, 'x');
    // Both formatters cut at 615 characters, so a long name cannot run past their buffers.
    EXPECT_EQ(std::strlen(_qvPlCoreErrorFormat(E_QV_BADOPEN, longName.c_str())), 615u);
    EXPECT_EQ(std::strlen(_qvCoreErrorFormat(E_QV_STREAMOPEN, longName.c_str())), 615u);

    // The first code past the core table, a basic code given to the core formatter, and the first
    // code past the basic table. Each gives an empty string, not null, and one assertion, which
    // makes the 3 below.
    EXPECT_STREQ(_qvCoreErrorFormat(static_cast<int32_t>(qvCOREERRORCOUNT)), "");
    EXPECT_STREQ(_qvCoreErrorFormat(E_QV_NOMEM), "");
    EXPECT_STREQ(_qvPlCoreErrorFormat(static_cast<int32_t>(0x80000000u | qvBASICERRORCOUNT)), "");
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 3u);
    }
}

TEST_F(QvErrorTest, RaisingSetsTheErrorAndReportsIt) {
    // This must stay directly above the two macros, which must stay next to each other, because
    // the reports are expected at line and line + 1.
    [[maybe_unused]] const int line = __LINE__ + 1;
    QVERROR(1, E_QV_SYSTEMREQUEST, 11);
    QVERROR(0x404, E_QV_NULLP);

    QvError error;
    // Both errors are reported, but the second does not replace the first in the record.
    QvErrorGet(&error);
    EXPECT_TRUE(Same(error, 1, E_QV_SYSTEMREQUEST));
    if constexpr (test::kReportsChecks) {
        const auto errors = debug.TextsOf(qvDEBUGERROR);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], std::string(__FILE__) + "(" + std::to_string(line) +
                                 "): ERROR: TestBody: E_QV_SYSTEMREQUEST : A system request call has "
                                 "failed, request code : 0xb");
        EXPECT_EQ(errors[1], std::string(__FILE__) + "(" + std::to_string(line + 1) +
                                 "): ERROR: TestBody: E_QV_NULLP : NULL pointer passed to library routine");
    } else {
        EXPECT_TRUE(debug.reports.empty());
    }
}

TEST_F(QvErrorTest, ErrorModuleKeepsItsRecordInItsSlice) {
    alignas(8) unsigned char globals[32];
    // The slice is bytes 8 to 15. The pattern around it shows at bytes 7 and 16 whether the module
    // writes outside.
    std::memset(globals, 0xAB, sizeof globals);

    // Opening forgets what was pending and starts the slice at "no error".
    const QvError early = {1, E_QV_DEVICEOPEN};
    QvErrorSet(&early);
    // A successful open returns the globals pointer it was given.
    ASSERT_EQ(_qvErrorOpen(globals, 8, 8), globals);
    QvError slice;
    // memcpy takes the record out of the raw bytes, so the buffer is not accessed through a
    // QvError pointer.
    std::memcpy(&slice, globals + 8, sizeof slice);
    EXPECT_TRUE(Same(slice, 0, E_QV_NOERROR));

    const QvError raised = {0x40F, E_QV_ENDOFSTREAM};
    QvErrorSet(&raised);
    std::memcpy(&slice, globals + 8, sizeof slice);
    EXPECT_TRUE(Same(slice, 0x40F, E_QV_ENDOFSTREAM));
    EXPECT_EQ(globals[7], 0xAB);
    EXPECT_EQ(globals[16], 0xAB);

    // Still readable after the module closed.
    EXPECT_EQ(_qvErrorClose(globals, 8, 8), globals);
    // With the slice wiped, the error read next can only come from a copy taken out of it at
    // closing.
    std::memset(globals, 0, sizeof globals);
    QvError read;
    QvErrorGet(&read);
    EXPECT_TRUE(Same(read, 0x40F, E_QV_ENDOFSTREAM));

    // A slice too small for the record fails the constructor.
    EXPECT_EQ(_qvErrorOpen(globals, 8, 4), nullptr);
}

}  // namespace
