// Animation and dictionary chunks as the toolkits read them from a stream.
// The first byte chooses the reader: even, one animation chunk (type 0x1B),
// which when accepted is also played forwards and backwards over its own node
// count, so that every link the reader let through is followed; odd, one
// dictionary chunk (type 0x2B) whose entries are animation chunks. The rest
// is the chunk, header included. Seeds: chunks written by
// QzAnimAnimationStreamWrite and QzDictStreamWrite from animations of the
// test schemes (tests/vandre/qzanimschemes), over one to three nodes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/animfuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/dict/qzdict.h"

namespace {

// Plays an accepted animation: every advance and rewind walks its links.
void Play(QzAnimAnimation* animation) {
    const int32_t numNodes = QzAnimAnimationGetNumNodes(animation);
    QzAnimInterpolator* interpolator =
        QzAnimInterpolatorCreate(numNodes, animation->interpInfo->interpKeyFrameSize);
    if (interpolator == nullptr) return;
    if (QzAnimInterpolatorSetCurrentAnim(interpolator, animation)) {
        for (float step : {0.1f, 0.7f, 3.5f}) QzAnimInterpolatorAddAnimTime(interpolator, step);
        QzAnimInterpolatorSubAnimTime(interpolator, 0.4f);
        QzAnimInterpolatorAddAnimTime(interpolator, 0.2f);
        QzAnimInterpolatorSubAnimTime(interpolator, 9.0f);
    }
    QzAnimInterpolatorDestroy(interpolator);
}

struct Toolkits {
    Toolkits() {
        // The vector module, which the quaternion operations of the schemes use.
        _qvVectorOpen(&vectors, 0, static_cast<int32_t>(sizeof vectors));
        const QzAnimInterpInfo scalar = test::ScalarScheme();
        const QzAnimInterpInfo rotTrans = test::RotTransScheme();
        QzAnimRegisterInterpolationScheme(&scalar);
        QzAnimRegisterInterpolationScheme(&rotTrans);
        QzDictSchemaInit(&schema);
    }
    test::EngineStreamModules modules;
    QvVectorGlobals vectors = {};
    QzDictSchema schema = fuzz::AnimDictSchema();
};

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Toolkits toolkits;
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;

    if (data[0] % 2 == fuzz::kAnimSelector) {
        if (QvStreamFindChunk(stream, qzID_ANIMANIMATION, nullptr, nullptr)) {
            if (QzAnimAnimation* animation = QzAnimAnimationStreamRead(stream)) {
                Play(animation);
                QzAnimAnimationDestroy(animation);
            }
        }
    } else if (QvStreamFindChunk(stream, fuzz::kAnimDictChunkId, nullptr, nullptr)) {
        if (QzDict* dict = QzDictSchemaStreamReadDict(&toolkits.schema, stream)) QzDictDestroy(dict);
    }
    QvStreamClose(stream, nullptr);
    return 0;
}
