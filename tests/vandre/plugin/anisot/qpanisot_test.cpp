/*
 * These tests check the anisotropy value that the plug-in keeps with each texture: its starting
 * value, its stream form, its copying and its effect on device filtering. The fixture attaches the
 * plug-in in its extension hook, creates the textures and holds them until tear-down. Stream tests
 * go through the texture registry's chunk functions and memory streams, so they see the exact
 * bytes. The last test binds textures and reads the stage states back from the device after a
 * cache flush.
 */
#include "vandre/plugin/anisot/qpanisot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvtexturemodule.h"

namespace {

using Bytes = std::vector<uint8_t>;

class AnisotTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpAnisotPluginAttach()); }

    // The held textures are destroyed while the engine is still up, so this has to come before the
    // base class's tear-down.
    void TearDown() override {
        for (QvTexture* texture : held) QvTextureDestroy(texture);
        StartedEngineTest::TearDown();
    }

    // The fixture owns the result through held, so a test must not destroy it as well. Without a
    // raster the texture is created over null.
    QvTexture* Texture(bool withRaster = true) {
        QvRaster* raster = withRaster ? QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888) : nullptr;
        QvTexture* texture = QvTextureCreate(raster);
        EXPECT_NE(texture, nullptr);
        held.push_back(texture);
        return texture;
    }

    // The texture's extension chunk as written.
    static Bytes Extension(const QvTexture* texture) {
        return test::WrittenBytes([&](QvStream* s) { _qvPluginRegistryWriteDataChunks(&textureTKList, s, texture); });
    }

    // Reads an extension chunk holding one anisotropy sub-chunk with this payload.
    static bool ReadPayload(const Bytes& payload, QvTexture* texture) {
        // Each header takes 12 bytes, so the extension's length is the payload plus the sub-chunk
        // header. A 4-byte payload gives 16 there and 28 bytes in all.
        Bytes bytes = test::WrittenBytes([&](QvStream* s) {
            _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, static_cast<uint32_t>(payload.size() + 12), 0x37002, 0x2D);
            _qvStreamWriteVersionedChunkHeader(s, qpANISOTPLUGINID, static_cast<uint32_t>(payload.size()), 0x37002, 0x2D);
            QvStreamWrite(s, payload.data(), static_cast<uint32_t>(payload.size()));
        });
        // The block only points at bytes, which therefore has to outlive the stream opened on it.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        const bool read = _qvPluginRegistryReadDataChunks(&textureTKList, stream, texture) != nullptr;
        QvStreamClose(stream, nullptr);
        return read;
    }

    std::vector<QvTexture*> held;
};

TEST_F(AnisotTest, ValueStartsAtOneAndOnlyOtherValuesAreWritten) {
    QvTexture* texture = Texture();
    EXPECT_EQ(QpAnisotGetMaxSupportedMaxAnisotropy(), 4);
    EXPECT_EQ(QpAnisotTextureGetMaxAnisotropy(texture), 1);
    const Bytes empty = Extension(texture);
    EXPECT_EQ(empty.size(), 12u);  // the extension header alone

    ASSERT_EQ(QpAnisotTextureSetMaxAnisotropy(texture, 4), texture);
    const Bytes four = Extension(texture);
    // 12 bytes of extension header, 12 of sub-chunk header and 4 of payload. The sub-chunk's id
    // starts at byte 12, its length at 16 and its payload at 24, with the low byte first.
    ASSERT_EQ(four.size(), 28u);
    EXPECT_EQ(four[12], 0x27);
    EXPECT_EQ(four[13], 0x01);
    EXPECT_EQ(four[16], 4);  // payload length
    EXPECT_EQ(Bytes(four.begin() + 24, four.end()), (Bytes{4, 0, 0, 0}));

    // A texture without raster writes nothing whatever its value.
    QvTexture* bare = Texture(false);
    // 3 differs from the starting value, so it is the missing raster alone that keeps the
    // sub-chunk out.
    QpAnisotTextureSetMaxAnisotropy(bare, 3);
    EXPECT_EQ(Extension(bare).size(), 12u);
}

TEST_F(AnisotTest, CopiesAndNullTextures) {
    QvTexture* source = Texture();
    QvTexture* copy = Texture();
    QpAnisotTextureSetMaxAnisotropy(source, 3);
    // The copy held 1 until here, so reading 3 afterwards shows that the registry copy carried the
    // value across.
    _qvPluginRegistryCopyObject(&textureTKList, copy, source);
    EXPECT_EQ(QpAnisotTextureGetMaxAnisotropy(copy), 3);

    EXPECT_EQ(QpAnisotTextureGetMaxAnisotropy(nullptr), 0);
    EXPECT_EQ(QpAnisotTextureSetMaxAnisotropy(nullptr, 2), nullptr);
}

TEST_F(AnisotTest, StreamValuesAreReadAndClamped) {
    struct Case {
        Bytes payload;
        bool read;
        int8_t value;
    };
    // In {3, 1, 0, 0} the whole word would be 259 and clamp to 4, so the expected 3 shows that the
    // low byte is taken first and clamped afterwards. Payloads of the wrong length fail the read
    // and leave the starting value of 1.
    const Case cases[] = {
        {{2, 0, 0, 0}, true, 2},
        {{4, 0, 0, 0}, true, 4},
        {{9, 0, 0, 0}, true, 4},       // beyond what the driver filters with
        {{0, 0, 0, 0}, true, 1},       // none is no anisotropic filtering
        {{3, 1, 0, 0}, true, 3},       // only the low byte counts
        {{4, 0, 0, 0, 0, 0, 0, 0}, false, 1},  // not 4 bytes long
        {{4, 0}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.size());
        // A new texture for each case keeps a value read earlier from passing as this one's
        // result.
        QvTexture* texture = Texture();
        EXPECT_EQ(ReadPayload(c.payload, texture), c.read);
        EXPECT_EQ(QpAnisotTextureGetMaxAnisotropy(texture), c.value);
    }
}

TEST_F(AnisotTest, WrittenValueReadsBack) {
    QvTexture* source = Texture();
    QpAnisotTextureSetMaxAnisotropy(source, 2);
    Bytes bytes = Extension(source);
    QvTexture* target = Texture();
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    EXPECT_NE(_qvPluginRegistryReadDataChunks(&textureTKList, stream, target), nullptr);
    QvStreamClose(stream, nullptr);
    EXPECT_EQ(QpAnisotTextureGetMaxAnisotropy(target), 2);
}

TEST_F(AnisotTest, ABoundTextureFiltersWithItsAnisotropy) {
    namespace gfx = platform::gfx;
    for (int32_t stage : {0, 1}) {
        SCOPED_TRACE(stage);
        QvTexture* plain = Texture();
        // Both textures get the same filter mode, so that a difference in the stage states can
        // come only from the anisotropy.
        QvTextureSetFilterMode(plain, 2);  // linear
        QvTexture* anisotropic = Texture();
        QvTextureSetFilterMode(anisotropic, 2);
        QpAnisotTextureSetMaxAnisotropy(anisotropic, 4);
        const uint32_t deviceStage = static_cast<uint32_t>(stage);

        // A draw sends the cached states to the device first.
        QvXboxRenderStateSetTexture(anisotropic, stage);
        _qvXbFlushCacheBuffer();
        EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(deviceStage, gfx::D3DTSS_MINFILTER), gfx::D3DTEXF_ANISOTROPIC);
        EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(deviceStage, gfx::D3DTSS_MAXANISOTROPY), 4u);
        // Binding the plain texture on the same stage checks the way back: both the filter and the
        // anisotropy of 4 must be replaced, or they would carry over to the next texture.
        QvXboxRenderStateSetTexture(plain, stage);
        _qvXbFlushCacheBuffer();
        EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(deviceStage, gfx::D3DTSS_MINFILTER), gfx::D3DTEXF_LINEAR);
        EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(deviceStage, gfx::D3DTSS_MAXANISOTROPY), 1u);
    }
    // Both stages let go of their textures before tear-down destroys them.
    QvXboxRenderStateSetTexture(nullptr, 0);
    QvXboxRenderStateSetTexture(nullptr, 1);
}

}  // namespace
