// This console's multitexture effects and their platform data in streams.
#include "vandre/plugin/matfx/xbox/multitexxbox.h"

#include <cstring>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"

namespace {

// Memory hint given with both allocations of an effect, the effect itself and its stage array.
constexpr uint32_t xboxEffectHint = 0x30000 | qpXBOXMULTITEXTUREPLUGINID;
// 136 / 4 = 34 words: 18 single fields and the 16 floats of the matrix. The assertion below stops
// the build if the record gains a field or padding, which would break the stream layout.
constexpr uint32_t stageWords = qpXBOXMTSTAGESIZE / 4;
static_assert(sizeof(QpXboxMTStage) == qpXBOXMTSTAGESIZE);

// The common part must stay first. The rest of the plug-in holds a QpMTEffect pointer, which
// QpXboxMTEffectGetConfig casts back to this struct and _qpMatFXXboxMaterialDestroy frees as the
// whole block.
struct XboxMTEffect {
    QpMTEffect common;
    QpXboxMTEffectConfig config;
};

// The count is in words and the stream call takes bytes, so 34 words become 136.
QvStream* WriteWords(QvStream* stream, const uint32_t* words, uint32_t count) {
    return QvStreamWriteInt32(stream, reinterpret_cast<const int32_t*>(words), count * 4);
}

QvStream* ReadWords(QvStream* stream, uint32_t* words, uint32_t count) {
    return QvStreamReadInt32(stream, reinterpret_cast<int32_t*>(words), count * 4);
}

// The stage's fields in stream order.
void StageToWords(const QpXboxMTStage& stage, uint32_t words[stageWords]) {
    // This order is the file format. StageFromWords lists the same fields in the same order, so a
    // change to one list must be made in the other, and existing streams would then no longer read
    // correctly. Note that bumpEnvMat11 comes before bumpEnvMat10.
    const uint32_t fields[18] = {stage.colorOp, stage.colorArg0, stage.colorArg1, stage.colorArg2,
                                 stage.alphaOp, stage.alphaArg0, stage.alphaArg1, stage.alphaArg2,
                                 stage.resultArg, stage.textureTransformFlags, stage.colorSign, stage.alphaKill,
                                 stage.bumpEnvMat00, stage.bumpEnvMat01, stage.bumpEnvMat11, stage.bumpEnvMat10,
                                 stage.texCoordIndex, stage.borderColor};
    std::memcpy(words, fields, sizeof fields);
    // The matrix follows at word 18. Copying the bytes keeps the exact bits of the floats, with no
    // conversion to integers.
    std::memcpy(words + 18, stage.textureMatrix, sizeof stage.textureMatrix);
}

void StageFromWords(QpXboxMTStage& stage, const uint32_t words[stageWords]) {
    uint32_t* fields[18] = {&stage.colorOp, &stage.colorArg0, &stage.colorArg1, &stage.colorArg2,
                            &stage.alphaOp, &stage.alphaArg0, &stage.alphaArg1, &stage.alphaArg2,
                            &stage.resultArg, &stage.textureTransformFlags, &stage.colorSign, &stage.alphaKill,
                            &stage.bumpEnvMat00, &stage.bumpEnvMat01, &stage.bumpEnvMat11, &stage.bumpEnvMat10,
                            &stage.texCoordIndex, &stage.borderColor};
    for (uint32_t i = 0; i < 18; ++i) *fields[i] = words[i];
    std::memcpy(stage.textureMatrix, words + 18, sizeof stage.textureMatrix);
}

// A half-read effect goes altogether, out of the dictionary it joined.
QpMTEffect* Discard(QpMTEffect* effect) {
    // Removal comes before destruction, so that the dictionary is not left pointing at freed
    // memory.
    QpMTEffectDictRemoveEffect(effect);
    QpMTEffectDestroy(effect);
    return nullptr;
}

}  // namespace

// Builds a zeroed effect with its stage array, and hands it to the common code only once the
// configuration is complete. Both failures after the range check report the number of bytes that
// could not be had.
QpMTEffect* QpXboxMTEffectCreate(uint32_t numStages) {
    QVCHECK(numStages <= MAXXBOXSTAGES, nullptr);
    auto* effect = static_cast<XboxMTEffect*>(QvMalloc(sizeof(XboxMTEffect), xboxEffectHint));
    if (effect == nullptr) {
        QVERROR(qpMATFXPLUGINID, E_QV_NOMEM, static_cast<int32_t>(sizeof(XboxMTEffect)));
        return nullptr;
    }
    std::memset(static_cast<void*>(effect), 0, sizeof(XboxMTEffect));
    // With no stages the pointer stays null from the memset above; _qpMatFXXboxMaterialDestroy
    // relies on numStages to tell whether there is an array to free.
    if (numStages > 0) {
        const uint32_t bytes = numStages * qpXBOXMTSTAGESIZE;
        effect->config.stages = static_cast<QpXboxMTStage*>(QvMalloc(bytes, xboxEffectHint));
        if (effect->config.stages == nullptr) {
            // The effect has not been through _qpMTEffectInit yet, so a plain free is enough.
            QvFree(effect);
            QVERROR(qpMATFXPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
            return nullptr;
        }
        std::memset(static_cast<void*>(effect->config.stages), 0, bytes);
    }
    effect->config.numStages = numStages;
    return _qpMTEffectInit(&effect->common, qvID_XBOX);
}

// The platform test guards the cast: only an effect made by QpXboxMTEffectCreate has a
// configuration behind its common part. The pointer leads into the effect and lasts as long as it
// does.
QpXboxMTEffectConfig* QpXboxMTEffectGetConfig(QpMTEffect* effect) {
    QVCHECK(effect != nullptr && effect->platformID == qvID_XBOX, nullptr);
    return &reinterpret_cast<XboxMTEffect*>(effect)->config;
}

QpMTEffect* QpMatFXSetXboxMaterialUserData(QpMTEffect* effect, uint32_t data) {
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    if (config == nullptr) return nullptr;
    config->userData = data;
    return effect;
}

// The configuration lies inside the effect, so the stage array is freed first. The effect's own
// block is freed even when no configuration was found.
void _qpMatFXXboxMaterialDestroy(QpMTEffect* effect) {
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    if (config != nullptr && config->numStages != 0) QvFree(config->stages);
    QvFree(effect);
}

uint32_t MatFXXboxMaterialStreamGetSize(const QpMTEffect* effect) {
    const QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(const_cast<QpMTEffect*>(effect));
    // The 16 bytes are the stage count (4) and the tail of two blend factors and the texture
    // factor (12). Two stages give 16 + 272 = 288. This must match what the writer below puts out.
    return config != nullptr ? 16 + qpXBOXMTSTAGESIZE * config->numStages : 0;
}

const QpMTEffect* MatFXXboxMaterialStreamWrite(const QpMTEffect* effect, QvStream* stream) {
    const QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(const_cast<QpMTEffect*>(effect));
    // The count goes first because the reader needs it to allocate the stages.
    if (config == nullptr || WriteWords(stream, &config->numStages, 1) == nullptr) return nullptr;
    for (uint32_t i = 0; i < config->numStages; ++i) {
        uint32_t words[stageWords];
        StageToWords(config->stages[i], words);
        if (WriteWords(stream, words, stageWords) == nullptr) return nullptr;
    }
    const uint32_t tail[3] = {config->finalBlend.srcBlend, config->finalBlend.dstBlend, config->miscState};
    return WriteWords(stream, tail, 3) != nullptr ? effect : nullptr;
}

QpMTEffect* MatFXXboxMaterialStreamRead(QvStream* stream, uint32_t, uint32_t, uint32_t) {
    uint32_t numStages = 0;
    if (ReadWords(stream, &numStages, 1) == nullptr) return nullptr;
    // The count comes from the file, so it is checked before anything is allocated or any stage is
    // read.
    if (numStages > MAXXBOXSTAGES) {
        QVMESSAGE("multitexture effect: %u stages, at most %u", numStages, MAXXBOXSTAGES);
        return nullptr;
    }
    QpMTEffect* effect = QpXboxMTEffectCreate(numStages);
    if (effect == nullptr) return nullptr;
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    for (uint32_t i = 0; i < numStages; ++i) {
        uint32_t words[stageWords];
        // From here on the effect exists, so a failed read has to go through Discard rather than
        // just return null.
        if (ReadWords(stream, words, stageWords) == nullptr) return Discard(effect);
        StageFromWords(config->stages[i], words);
    }
    uint32_t tail[3];
    if (ReadWords(stream, tail, 3) == nullptr) return Discard(effect);
    config->finalBlend.srcBlend = tail[0];
    config->finalBlend.dstBlend = tail[1];
    // The user data is not in the stream and keeps the zero it was given at creation.
    config->miscState = tail[2];
    return effect;
}
