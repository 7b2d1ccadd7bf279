// The text resource handler: whole reads, an empty resource and a short one.
#include "framework/toolkits/txtresource/txtresource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvstream.h"

namespace {

class TxtResourceTest : public test::StartedEngineTest {
protected:
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    void TearDown() override {
        ReportInit();
        test::StartedEngineTest::TearDown();
    }
    // The length is passed apart from the text, so a test can ask for less or more than the stream
    // holds. The text is taken by value because the memory block needs writable bytes that last
    // until the stream is closed.
    void* Load(std::string text, uint32_t length, uint32_t* out) {
        QvMemoryBlock block = {reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        void* data = handler.Load("intro", CTxtResource::TypeName, "text\\", stream, length, out);
        QvStreamClose(stream, nullptr);
        return data;
    }
    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    CTxtResource handler;
};

TEST_F(TxtResourceTest, ReadsTheWholeResourceAndGivesItsLength) {
    // The handler is a fixture member that no test registers, so its construction has made it
    // findable by type.
    EXPECT_EQ(CResourceHandler::FindHandler("TEXT"), &handler);
    uint32_t out = 0;
    void* data = Load("hello, world", 5, &out);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
    EXPECT_TRUE(handler.Unload("TEXT", data));

    // A value other than zero shows that Load writes the length itself. An empty resource gives
    // null without any report or assert.
    out = 7;
    EXPECT_EQ(Load("abc", 0, &out), nullptr);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(reports.Text(), "");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TxtResourceTest, AShortReadKeepsNothingAndNamesTheResource) {
    uint32_t out = 0;
    // The stream holds three of the ten bytes asked for, so the partial data is discarded and the
    // length is given as 0.
    EXPECT_EQ(Load("abc", 10, &out), nullptr);
    EXPECT_EQ(out, 0u);
    EXPECT_NE(reports.Text().find("TEXT intro (text\\): 10 bytes cannot be read"), std::string::npos) << reports.Text();
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

}  // namespace
