#pragma once

// This console's multitexture effects: up to four stage records of device
// states, a frame-buffer blend for meshes with material alpha, and a texture
// factor. The stage record is also the stream layout (136 bytes).

#include <cstdint>

#include "vandre/plugin/matfx/qpmultitex.h"

struct QpXboxMTStage {
    uint32_t colorOp;
    uint32_t colorArg0;
    uint32_t colorArg1;
    uint32_t colorArg2;
    uint32_t alphaOp;
    uint32_t alphaArg0;
    uint32_t alphaArg1;
    uint32_t alphaArg2;
    uint32_t resultArg;
    uint32_t textureTransformFlags;
    uint32_t colorSign;
    uint32_t alphaKill;
    uint32_t bumpEnvMat00;
    uint32_t bumpEnvMat01;
    uint32_t bumpEnvMat11;
    uint32_t bumpEnvMat10;
    uint32_t texCoordIndex;  // equal to the stage: the material's coordinate set
    uint32_t borderColor;
    float textureMatrix[16];  // row by row
};

constexpr uint32_t qpXBOXMTSTAGESIZE = 136;

// Device blend factors of the frame buffer for meshes with material alpha.
struct QpXboxMTFinalBlend {
    uint32_t srcBlend;
    uint32_t dstBlend;
};

struct QpXboxMTEffectConfig {
    uint32_t numStages;
    QpXboxMTStage* stages;  // owned; null without stages
    QpXboxMTFinalBlend finalBlend;
    uint32_t miscState;  // the texture factor, A R G B
    uint32_t userData;   // the game's; never streamed
};

QpMTEffect* QpXboxMTEffectCreate(uint32_t numStages);
QpXboxMTEffectConfig* QpXboxMTEffectGetConfig(QpMTEffect* effect);
QpMTEffect* QpMatFXSetXboxMaterialUserData(QpMTEffect* effect, uint32_t data);

QpMTEffect* MatFXXboxMaterialStreamRead(QvStream* stream, uint32_t platformID, uint32_t length,
                                        uint32_t version);
const QpMTEffect* MatFXXboxMaterialStreamWrite(const QpMTEffect* effect, QvStream* stream);
uint32_t MatFXXboxMaterialStreamGetSize(const QpMTEffect* effect);
void _qpMatFXXboxMaterialDestroy(QpMTEffect* effect);
