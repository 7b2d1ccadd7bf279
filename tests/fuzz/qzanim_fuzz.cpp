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

#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/dict/qzdict.h"

namespace {

constexpr uint32_t dictChunkId = 0x2B;

// A dictionary entry: an animation with a reference count.
struct Held {
    QzAnimAnimation* animation;
    int32_t refs;
};

void* AddRef(void* entry) {
    ++static_cast<Held*>(entry)->refs;
    return entry;
}

void* Release(void* entry) {
    Held* held = static_cast<Held*>(entry);
    if (--held->refs == 0) {
        QzAnimAnimationDestroy(held->animation);
        delete held;
    }
    return nullptr;
}

const char* Name(void*) { return ""; }
int32_t Size(void* entry) { return QzAnimAnimationStreamGetSize(static_cast<Held*>(entry)->animation); }

void* Read(QvStream* stream) {
    QzAnimAnimation* animation = QzAnimAnimationStreamRead(stream);
    return animation != nullptr ? new Held{animation, 1} : nullptr;
}

void* Write(void* entry, QvStream* stream) {
    return QzAnimAnimationStreamWrite(static_cast<Held*>(entry)->animation, stream) ? entry : nullptr;
}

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
    QzDictSchema schema = {"UVAnim", dictChunkId, qzID_ANIMANIMATION, 0x36000, nullptr, nullptr,
                           AddRef, Release, Name, Size, Read, nullptr, Write};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Toolkits toolkits;
    if (size < 1 || size - 1 > UINT32_MAX) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;

    if (data[0] % 2 == 0) {
        if (QvStreamFindChunk(stream, qzID_ANIMANIMATION, nullptr, nullptr)) {
            if (QzAnimAnimation* animation = QzAnimAnimationStreamRead(stream)) {
                Play(animation);
                QzAnimAnimationDestroy(animation);
            }
        }
    } else if (QvStreamFindChunk(stream, dictChunkId, nullptr, nullptr)) {
        if (QzDict* dict = QzDictSchemaStreamReadDict(&toolkits.schema, stream)) QzDictDestroy(dict);
    }
    QvStreamClose(stream, nullptr);
    return 0;
}
