#pragma once

// The decoder's two process-wide routine sets, the processor test that
// chooses between plain and vector forms, and the library start-up. This
// build provides plain forms only, so both sets always hold them (the test
// still runs and its answer is kept). The sets start filled with the plain
// forms, so a decoder works even before the start-up ran; the start-up runs
// on the playing thread before any decoding and rewrites the same values.

#include <cstdint>

#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6types.h"

namespace Vp6 {

struct ProcessorCaps {
    uint32_t vectorUnit;
    uint32_t firstExtension;
    uint32_t secondExtension;
};
// The capability flags of a processor type number.
ProcessorCaps CheckProcessor(uint32_t type);
// The type this build reports.
constexpr uint32_t kProcessorType = 11;

struct ReconRoutineSet {
    IdctRoutine idctByCount[65];
    void (*writeIntraBlock)(int16_t* work, uint8_t* dest, const int16_t* residual, uint32_t stride);
    void (*writeInterBlock)(int16_t* work, uint8_t* dest, const uint8_t* reference, const int16_t* residual,
                            uint32_t stride);
    void (*writePredictedBlock)(int16_t* prediction, const int16_t* residual, uint8_t* dest, uint32_t stride);
    void (*copyToPrediction)(const uint8_t* source, int16_t* dest, uint32_t stride);
    void (*interpolateBlock)(const uint8_t* s1, const uint8_t* s2, int16_t* dest, uint32_t stride, uint32_t fx,
                             uint32_t fy, uint32_t fourTap);
    void (*copyArea12x12)(const uint8_t* source, uint8_t* dest, uint32_t sourceStride, uint32_t destStride);
    void (*copyArea8x8)(const uint8_t* source, uint8_t* dest, uint32_t stride);
    void (*clearVectorState)();
};

struct PostProcRoutineSet {
    void (*filterVerticalEdge12)(uint32_t qIndex, uint8_t* p, uint32_t stride);
    void (*filterHorizontalEdge12)(uint32_t qIndex, uint8_t* p, uint32_t stride);
    void (*clampLumaRange)(PP_INST* record, uint32_t low, uint32_t highMargin, uint8_t* dest, const uint8_t* source);
    void (*addPlaneGrain)(uint8_t* origin, uint32_t width, uint32_t height, uint32_t pitch, uint32_t q);
    SmoothBandRoutine smoothBandStrongOnly;
    SmoothBandRoutine smoothBandStrongOrEdge;
    SmoothBandRoutine smoothBandUniform;
    int32_t* (*buildEdgeCorrectionTable)(PP_INST* record, int32_t limit);
    void (*loopFilterVerticalEdge)(PP_INST* record, uint8_t* p, int32_t pitch, const int32_t* bounds);
    void (*loopFilterHorizontalEdge)(PP_INST* record, uint8_t* p, int32_t pitch, const int32_t* bounds);
    DeringRoutine reduceRingingBlockStrong;
    DeringRoutine reduceRingingBlockMild;
    void (*smoothVertical121)(const uint8_t* source, uint8_t* dest, uint32_t width, uint32_t height, uint32_t stride);
    ScaleRowRoutine scaleRow4To5;
    ScaleRowRoutine scaleRow3To5;
    ScaleRowRoutine scaleRow1To2;
    ScaleColumnsRoutine scaleColumns4To5;
    ScaleColumnsRoutine scaleColumns4To5Last;
    ScaleColumnsRoutine scaleColumns3To5;
    ScaleColumnsRoutine scaleColumns3To5Last;
    ScaleColumnsRoutine scaleColumns1To2;
    ScaleColumnsRoutine scaleColumns1To2Last;
};

extern ReconRoutineSet g_recon;
extern PostProcRoutineSet g_postProc;
// The storage-order set-up the processor test chose.
extern void (*g_setupCoefficientOrder)(QUANT_STATE* quantizer);

// Four lane masks, C1..C7 of the transform and the rounding value 8, each in
// four 16-bit lanes: the constants a vector transform reads.
constexpr uint32_t kVectorConstantCount = 4 * 4 + 7 * 4 + 4;
extern uint16_t g_vectorConstants[kVectorConstantCount];

void SetupPostProcRoutines();
void SetupVectorConstants();
void SetupReconRoutines();

}  // namespace Vp6
