// The debug tool dispatcher: one tool per key, replaced by key, a full table,
// and the tools still held going with the dispatcher; the texture find
// callback.
#include "framework/toolkits/debugtools/debugtool.h"

#include <gtest/gtest.h>

#include "common/hash.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

// Counts its own deletions.
class CountedTool : public DebugTool {
public:
    explicit CountedTool(int* pDeleted) : m_pDeleted(pDeleted) {}
    ~CountedTool() override { ++*m_pDeleted; }

private:
    int* m_pDeleted;
};

TEST(DebugToolDispatcherTest, ReplacesByKeyRefusesWhenFullAndDeletesWhatItHoldsLast) {
    test::RecordingAllocator heap;
    int deleted = 0;
    auto* dispatcher = new DebugToolDispatcher(&heap, 2);
    auto* first = new CountedTool(&deleted);
    auto* second = new CountedTool(&deleted);
    auto* third = new CountedTool(&deleted);
    EXPECT_EQ(dispatcher->RegisterTool(first, KeyBinding(14, 0, 0)), nullptr);
    EXPECT_EQ(dispatcher->RegisterTool(second, KeyBinding(14, 0, 0)), first);
    EXPECT_EQ(dispatcher->FindTool(14), second);
    delete first;
    EXPECT_EQ(dispatcher->RegisterTool(first = new CountedTool(&deleted), KeyBinding(15, 0, 0)), nullptr);
    // Two keys held: a third key is refused and the tool handed back.
    EXPECT_EQ(dispatcher->RegisterTool(third, KeyBinding(16, 0, 0)), third);
    EXPECT_EQ(dispatcher->FindTool(16), nullptr);
    delete third;
    EXPECT_EQ(deleted, 2);
    delete dispatcher;
    EXPECT_EQ(deleted, 4);
}

TEST(DebugToolDispatcherTest, ATextWindowIsRegisteredWhileItLives) {
    test::RecordingAllocator heap;
    DebugToolDispatcher dispatcher(&heap, 32);
    {
        DebugTextWindow window(&heap, KeyBinding(25, 0, 0), nullptr, 60000, 7, 256, 8, 32768, 512);
        EXPECT_TRUE(window.IsRegistered());
        EXPECT_EQ(dispatcher.FindTool(25), &window);
    }
    EXPECT_EQ(dispatcher.FindTool(25), nullptr);
}

class TextureFindCallBackTest : public test::StartedEngineTest {};

TEST_F(TextureFindCallBackTest, ReadsTakeATextureOfAnyDictionaryByNameOrNameHash) {
    QvTexDictionary* current = QvTexDictionaryCreate();
    QvTexDictionary* other = QvTexDictionaryCreate();
    QvTexture* moss = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
    QvTextureSetName(moss, "moss");
    QvTexDictionaryAddTexture(other, moss);
    QvTexDictionarySetCurrent(current);
    // The engine's own lookup stops at the current dictionary.
    EXPECT_EQ(QvTextureRead("moss", nullptr), nullptr);
    PendingError();

    InstallTextureFindCallBack();
    InstallTextureFindCallBack();  // twice: still one lookup, never through itself
    EXPECT_EQ(QvTextureRead("moss", nullptr), moss);
    QvTextureDestroy(moss);  // the read's reference
    char byHash[8] = {1, 0, 0, 0};
    const uint32_t hash = CommonHash("moss");
    for (int i = 0; i < 4; ++i) byHash[4 + i] = static_cast<char>(hash >> (8 * i));
    EXPECT_EQ(QvTextureRead(byHash, nullptr), moss);
    QvTextureDestroy(moss);
    EXPECT_EQ(QvTextureRead("sand", nullptr), nullptr);
    PendingError();

    QvTexDictionarySetCurrent(nullptr);
    QvTexDictionaryDestroy(current);
    QvTexDictionaryDestroy(other);
}

}  // namespace
