// The texture find callback.
#include "framework/toolkits/debugtools/debugtool.h"

#include <gtest/gtest.h>

#include "common/hash.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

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
