/*
 * Exercises the layered display list with callbacks that write what they are called with into one
 * global log string, so a test can compare the order of calls as text. Elements are added to a
 * layer with a priority, executed as often as wanted, and given back to a shared pool by a reset.
 * The fixture makes a fresh list on a started engine and records the reports, which the tests
 * compare with the expected warnings. Further tests cover the pool's overflow and the way cameras
 * point at a list they do not own.
 */
#include "framework/core/graphics/displaylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"

using namespace TOVU;

namespace {

// What the callbacks saw, in order: "x<data>" per execute, "r<data>" per
// release, "pre<layer>"/"post<layer>".
std::string g_log;
// The answer Execute gives. It is global like the log, because the callbacks are plain functions
// whose one argument is the element's data.
int32_t g_answer = 1;

// The data is a small number made into a pointer by Data(). It is turned back into that number for
// the log and is not dereferenced.
int32_t Execute(void* pData) {
    g_log += "x" + std::to_string(reinterpret_cast<uintptr_t>(pData)) + " ";
    return g_answer;
}
int32_t ExecuteFails(void* pData) {
    g_log += "f" + std::to_string(reinterpret_cast<uintptr_t>(pData)) + " ";
    return 0;
}
// Succeeds in the sense of being nonzero, yet shares no bit with 1: 1 & 2 is 0. It leaves no trace
// in the log.
int32_t ExecuteTwo(void*) { return 2; }
void Release(void* pData) { g_log += "r" + std::to_string(reinterpret_cast<uintptr_t>(pData)) + " "; }
int32_t Pre(uint32_t layer, void*) {
    g_log += "pre" + std::to_string(layer) + " ";
    return 1;
}
int32_t Post(uint32_t layer, void*) {
    g_log += "post" + std::to_string(layer) + " ";
    return 1;
}

void* Data(uintptr_t n) { return reinterpret_cast<void*>(n); }

class DisplayListTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpDisplayListPluginAttach()); }
    // The base starts the engine before the list is made. The log and the answer are globals that
    // outlive a test, so they are put back here.
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        g_log.clear();
        g_answer = 1;
        list = QpDisplayListCreate(15, 0, 4);
    }
    // The reset hands the elements back to the pool before the list itself goes, and both happen
    // while the engine still runs.
    void TearDown() override {
        QpDisplayListReset(list);
        QpDisplayListDestroy(list);
        test::StartedEngineTest::TearDown();
    }
    // The messages of the recorded reports, oldest first. They pile up over a test unless it
    // clears asserts.reports.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }
    QpDisplayList* list = nullptr;
    test::RecordingAssertHandler asserts;
};

TEST_F(DisplayListTest, SortedLayersOrderByPriorityThenAddressBothWays) {
    struct Case {
        uint32_t order;
        std::vector<uint32_t> priorities;
        std::string expected;  // the priorities as executed
    };
    // Duplicated priorities are in all the cases on purpose: they bring in the second sort key,
    // the element's address.
    const Case cases[] = {
        {QpDisplayListSortAsAdded, {5, 1, 5, 3}, "5 1 5 3 "},
        {QpDisplayListSortAscending, {5, 1, 5, 3}, "1 3 5 5 "},
        {QpDisplayListSortDescending, {5, 1, 5, 3}, "5 5 3 1 "},
        {QpDisplayListSortDescending, {1, 9, 3, 9, 9}, "9 9 9 3 1 "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QpDisplayListSetLayerSortOrder(list, 3, c.order));
        // The data is the element's index; executing logs it.
        for (size_t i = 0; i < c.priorities.size(); ++i)
            ASSERT_TRUE(QpDisplayListAddElement(list, Data(i), Execute, nullptr, 3, c.priorities[i]));
        // Drops the entries the previous case's execution left behind.
        g_log.clear();
        EXPECT_EQ(QpDisplayListExecute(list, 3), 1);
        std::string executed;
        // Walks entries such as "x1 x3 ": at + 1 skips the x, stoul stops at the space, and the
        // step lands on the next x. The loop ends when the position reaches the log's length, as
        // entries end in a space. Index 1 of {5, 1, 5, 3} becomes priority 1, index 3 becomes 3.
        for (size_t at = 0; at < g_log.size(); at = g_log.find(' ', at) + 1)
            executed += std::to_string(c.priorities[std::stoul(g_log.substr(at + 1))]) + " ";
        EXPECT_EQ(executed, c.expected) << "order " << c.order;
        // Equal priorities follow their element addresses in the same direction.
        const std::vector<QpDisplayListElement*>& e = list->pLayers[3].elements;
        // Comparing neighbours is enough, since sorting has put equal priorities side by side. The
        // as-added order is left out because it promises nothing about addresses.
        for (size_t i = 1; c.order != QpDisplayListSortAsAdded && i < e.size(); ++i) {
            if (e[i - 1]->priority == e[i]->priority) {
                EXPECT_EQ(e[i - 1] < e[i], c.order == QpDisplayListSortAscending) << "order " << c.order;
            }
        }
        // Without this the next case would add its elements to those still in layer 3.
        QpDisplayListReset(list);
    }
}

TEST_F(DisplayListTest, ExecuteAndsAnswersReportsFailuresAndRunsTheLayerOn) {
    QpDisplayListSetLayerPreExecuteCallback(list, 1, Pre, nullptr);
    QpDisplayListSetLayerPostExecuteCallback(list, 1, Post, nullptr);
    QpDisplayListAddElement(list, Data(1), Execute, Release, 1, 0);
    QpDisplayListAddElement(list, Data(2), ExecuteFails, Release, 1, 0);
    QpDisplayListAddElement(list, Data(3), Execute, Release, 1, 0);
    // The answers combine as 1 & 0 & 1 = 0. The failure in the middle does not end the layer: x3
    // and the post callback still appear in the log.
    EXPECT_EQ(QpDisplayListExecute(list, 1), 0);
    EXPECT_EQ(g_log, "pre1 x1 f2 x3 post1 ");
    EXPECT_EQ(Warnings(), test::Reported({"TOVU::QpDisplayListExecute: Element execute failed within layer 1"}));
    EXPECT_EQ(QpDisplayListGetLayerElementCount(list, 1), 3u);

    // The elements stay: a second execution draws them again; a reset
    // releases each in order and empties the layer, keeping the last count.
    g_log.clear();
    QpDisplayListExecute(list, 1);
    EXPECT_EQ(g_log, "pre1 x1 f2 x3 post1 ");
    g_log.clear();
    QpDisplayListReset(list);
    EXPECT_EQ(g_log, "r1 r2 r3 ");
    EXPECT_TRUE(list->pLayers[1].elements.empty());
    // The three elements went back to the pool, so it has none in use.
    EXPECT_EQ(QpDisplayListGetElementPool()->GetNumUsed(), 0u);
    g_log.clear();
    // An empty layer answers 1, the starting value of the AND, and its two callbacks still run.
    EXPECT_EQ(QpDisplayListExecute(list, 1), 1);
    EXPECT_EQ(g_log, "pre1 post1 ");
    // Running the empty layer has not brought the count down to 0 either.
    EXPECT_EQ(QpDisplayListGetLayerElementCount(list, 1), 3u);

    // An answer of 2 lowers the result to 0 bitwise, without a warning.
    asserts.reports.clear();
    QpDisplayListAddElement(list, Data(4), ExecuteTwo, nullptr, 0, 0);
    QpDisplayListAddElement(list, Data(5), Execute, nullptr, 0, 0);
    // 1 & 2 is 0, and the following 1 cannot raise it again. The warning goes with an element that
    // answers 0, which 2 is not.
    EXPECT_EQ(QpDisplayListExecute(list, 0), 0);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(DisplayListTest, RangesAndExecuteAllCoverFifteenLayers) {
    // Ten layers where the fixture's list has fifteen, so that the two limits can be told apart
    // below.
    QpDisplayList* small = QpDisplayListCreate(10, 0, 0);
    for (uint32_t layer = 0; layer < 10; ++layer)
        QpDisplayListAddElement(small, Data(layer), Execute, nullptr, layer, 0);
    // Both ends of the range are included: 2 to 4 runs three layers.
    EXPECT_EQ(QpDisplayListExecuteRange(small, 2, 4), 1);
    EXPECT_EQ(g_log, "x2 x3 x4 ");
    // A range whose start lies past its end runs nothing, answers 1 and reports nothing.
    EXPECT_EQ(QpDisplayListExecuteRange(small, 5, 4), 1);
    EXPECT_TRUE(Warnings().empty());
    g_log.clear();
    // Layers 0 to 9 run, then 10 to 14 are refused one by one. A refused layer answers 0, which
    // pulls the whole result to 0.
    EXPECT_EQ(QpDisplayListExecuteAll(small), 0);
    EXPECT_EQ(g_log, "x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 ");
    const std::vector<std::string> expected = {
        "TOVU::QpDisplayListExecute: Attempt to execute invalid layer 10",
        "TOVU::QpDisplayListExecute: Attempt to execute invalid layer 11",
        "TOVU::QpDisplayListExecute: Attempt to execute invalid layer 12",
        "TOVU::QpDisplayListExecute: Attempt to execute invalid layer 13",
        "TOVU::QpDisplayListExecute: Attempt to execute invalid layer 14"};
    EXPECT_EQ(Warnings(), test::Reported(expected));
    QpDisplayListReset(small);
    QpDisplayListDestroy(small);
}

TEST_F(DisplayListTest, RefusedCallsChangeNothing) {
    // With fifteen layers the valid indices are 0 to 14, so 15 is the first one refused.
    EXPECT_FALSE(QpDisplayListAddElement(list, Data(1), Execute, nullptr, 15, 0));
    EXPECT_EQ(Warnings(), test::Reported(std::vector<std::string>{
                              "TOVU::QpDisplayListAddElement: Layer input parameter (15) is greater than maximum "
                              "allowed (15)."}));
    // The refused element must not keep a pool entry, as no layer holds it and a reset would not
    // find it.
    EXPECT_EQ(QpDisplayListGetElementPool()->GetNumUsed(), 0u);
    EXPECT_FALSE(QpDisplayListSetLayerSortOrder(list, 15, 1));
    EXPECT_FALSE(QpDisplayListSetLayerPreExecuteCallback(list, 15, Pre, nullptr));
    EXPECT_FALSE(QpDisplayListSetLayerPostExecuteCallback(list, 15, Post, nullptr));
    EXPECT_EQ(QpDisplayListExecute(list, 15), 0);
}

TEST_F(DisplayListTest, OverflowGoesToTheHeapAndReportsEachNewHighWaterMarkOnce) {
    // An ASSERT that fails in here leaves the lambda, not the test that calls it.
    auto fill = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(QpDisplayListAddElement(list, Data(i), Execute, nullptr, 1, 0));
    };
    fill(QpDisplayListPoolEntries + 2);
    // The marks 2049 and 2050 are the first two counts past a pool of 2048 entries.
    const std::vector<std::string> marks = {"DisplayList FastPool high watermark: 2049",
                                            "DisplayList FastPool high watermark: 2050"};
    EXPECT_EQ(Warnings(), test::Reported(marks));
    EXPECT_EQ(GetDisplayListFailureHandler().GetOverflowCount(), 2u);
    g_log.clear();
    QpDisplayListExecute(list, 1);
    // The data are digits, so the number of x letters is the number of elements run, those on the
    // heap included.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), 'x'), int(QpDisplayListPoolEntries + 2));

    QpDisplayListReset(list);
    EXPECT_EQ(GetDisplayListFailureHandler().GetOverflowCount(), 0u);
    fill(QpDisplayListPoolEntries + 1);
    // The reset cleared the overflow count but not the mark. Reaching 2049 again is below 2050, so
    // the warnings are still the first two.
    EXPECT_EQ(Warnings(), test::Reported(marks));
}

TEST_F(DisplayListTest, CamerasHoldAListThatCopiesShare) {
    QvCamera* camera = QvCameraCreate();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(QpDisplayListFromCamera(camera), nullptr);
    QpDisplayListSetOnCamera(camera, list);
    EXPECT_EQ(QpDisplayListFromCamera(camera), list);
    // The list lies in the plug-in's data, at the offset the cameras gave it.
    const int32_t offset = QvCameraGetPluginOffset(QpDisplayListPluginId);
    ASSERT_GT(offset, 0);
    void* data = QpDisplayListGetCameraData(camera);
    EXPECT_EQ(data, reinterpret_cast<uint8_t*>(camera) + offset);
    // The list pointer is copied out of the plug-in's raw bytes, which checks what is stored there
    // without going through the accessor.
    QpDisplayList* held = nullptr;
    std::memcpy(&held, data, sizeof held);
    EXPECT_EQ(held, list);
    // A null camera gives null, not null plus the offset.
    EXPECT_EQ(QpDisplayListGetCameraData(static_cast<QvCamera*>(nullptr)), nullptr);
    QvCamera* copy = QvCameraClone(camera);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QpDisplayListFromCamera(copy), list);
    QvCameraDestroy(copy);
    QvCameraDestroy(camera);
    // Destroying both cameras left the list intact. They point at it without owning it, and
    // TearDown destroys it.
    EXPECT_EQ(list->numLayers, 15u);
}

}  // namespace
