#pragma once

// A started engine with the animation toolkit attached and the test schemes
// registered, and memory-stream helpers for animation chunks.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/anim/qzanim.h"

namespace test {

class AnimEngineTest : public StartedEngineTest {
protected:
    void SetUp() override {
        StartedEngineTest::SetUp();
        RegisterSchemes();
    }

    void RegisterExtensions() override { ASSERT_TRUE(QzAnimInitialize()); }

    static void RegisterSchemes() {
        const QzAnimInterpInfo scalar = ScalarScheme();
        const QzAnimInterpInfo rotTrans = RotTransScheme();
        ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&scalar));
        ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&rotTrans));
    }


    // Everything that write put into a memory stream.
    template <typename Write>
    static std::vector<uint8_t> Written(Write write) {
        QvMemoryBlock block = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return {};
        write(stream);
        QvStreamClose(stream, &block);
        std::vector<uint8_t> bytes(block.base, block.base + block.size);
        QvFree(block.base);
        return bytes;
    }

    // Opens bytes for reading, passes the stream to read and closes it.
    template <typename Read>
    static auto ReadFrom(std::vector<uint8_t> bytes, Read read) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        auto result = read(stream);
        QvStreamClose(stream, nullptr);
        return result;
    }

    static std::vector<uint8_t> ChunkOf(QzAnimAnimation* animation) {
        return Written([&](QvStream* s) { EXPECT_TRUE(QzAnimAnimationStreamWrite(animation, s)); });
    }

    // Reads an animation chunk, header included.
    static QzAnimAnimation* ReadChunk(const std::vector<uint8_t>& bytes) {
        return ReadFrom(bytes, [](QvStream* s) -> QzAnimAnimation* {
            if (!QvStreamFindChunk(s, qzID_ANIMANIMATION, nullptr, nullptr)) return nullptr;
            return QzAnimAnimationStreamRead(s);
        });
    }
};

}  // namespace test
