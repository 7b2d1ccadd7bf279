// The routine sets, the processor test and the constants of vector forms.
#include "videodecoder/vp6routines.h"

#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6predict.h"

namespace Vp6 {

namespace {

// Fills the tables of function pointers through which the decoder calls its reconstruction and
// postprocessing kernels. Both sets get their plain forms during static initialisation, and the
// set-up functions assign the same forms again. SetupReconRoutines also sets the coefficient-order
// routine, which has to match the transforms in the set. The vector constants are separate and
// stay zero until SetupVectorConstants runs.
void ClearVectorStatePlain() {}

ReconRoutineSet PlainRecon() {
    ReconRoutineSet set{};
    // The bound is inclusive: counts 0 to 64 need 65 entries.
    for (uint32_t i = 0; i <= 64; ++i) set.idctByCount[i] = kIdctByCount[i];
    set.writeIntraBlock = WriteIntraBlock;
    set.writeInterBlock = WriteInterBlock;
    set.writePredictedBlock = WritePredictedBlock;
    set.copyToPrediction = CopyToPrediction;
    set.interpolateBlock = InterpolateBlock;
    set.copyArea12x12 = CopyArea12x12;
    set.copyArea8x8 = CopyArea8x8;
    set.clearVectorState = ClearVectorStatePlain;
    return set;
}

// The entries are matched to the struct by position. Many neighbours share a signature, so a
// swapped pair would still compile and call the wrong kernel.
constexpr PostProcRoutineSet PlainPostProc() {
    return PostProcRoutineSet{
        FilterVerticalEdge12,     FilterHorizontalEdge12,   ClampLumaRange,           AddPlaneGrain,
        SmoothBandStrongOnly,     SmoothBandStrongOrEdge,   SmoothBandUniform,        BuildEdgeCorrectionTable,
        LoopFilterVerticalEdge,   LoopFilterHorizontalEdge, ReduceRingingBlockStrong, ReduceRingingBlockMild,
        SmoothVertical121,        ScaleRow4To5,             ScaleRow3To5,             ScaleRow1To2,
        ScaleColumns4To5,         ScaleColumns4To5Last,     ScaleColumns3To5,         ScaleColumns3To5Last,
        ScaleColumns1To2,         ScaleColumns1To2Last,
    };
}

// The transform's factors, 65536 cos(k pi / 16), as 16-bit lanes.
constexpr uint16_t kTransformFactors[7] = {64277, 60547, 54491, 46341, 36410, 25080, 12785};
constexpr uint16_t kTransformRounding = 8;

}  // namespace

ReconRoutineSet g_recon = PlainRecon();
PostProcRoutineSet g_postProc = PlainPostProc();
void (*g_setupCoefficientOrder)(QUANT_STATE* quantizer) = SetupCoefficientOrder;
uint16_t g_vectorConstants[kVectorConstantCount];

// Each further flag is set only together with the ones before it; an unlisted type gets none.
ProcessorCaps CheckProcessor(uint32_t type) {
    switch (type) {
        case 1:
        case 3:
        case 6:
        case 7:
            return {1, 0, 0};
        case 11:
            return {1, 1, 0};
        case 12:
            return {1, 1, 1};
        default:
            return {0, 0, 0};
    }
}

void SetupPostProcRoutines() { g_postProc = PlainPostProc(); }

void SetupVectorConstants() {
    uint32_t k = 0;
    // Mask m has all bits set in lane m only, so mask 1 is 0, 0xFFFF, 0, 0. The masks fill entries
    // 0 to 15, the factors 16 to 43 and the rounding 44 to 47, which is exactly
    // kVectorConstantCount; readers depend on this order.
    for (uint32_t mask = 0; mask < 4; ++mask)
        for (uint32_t lane = 0; lane < 4; ++lane) g_vectorConstants[k++] = lane == mask ? 0xFFFF : 0;
    for (uint16_t factor : kTransformFactors)
        for (uint32_t lane = 0; lane < 4; ++lane) g_vectorConstants[k++] = factor;
    for (uint32_t lane = 0; lane < 4; ++lane) g_vectorConstants[k++] = kTransformRounding;
}

void SetupReconRoutines() {
    // Only plain forms exist here: the test's answer selects them either way,
    // together with the storage order they read.
    (void)CheckProcessor(kProcessorType);
    g_recon = PlainRecon();
    g_setupCoefficientOrder = SetupCoefficientOrder;
}

}  // namespace Vp6
