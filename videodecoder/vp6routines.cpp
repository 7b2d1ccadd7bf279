// The routine sets, the processor test and the constants of vector forms.
#include "videodecoder/vp6routines.h"

#include "common/assert.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6predict.h"

namespace Vp6 {

namespace {

void ClearVectorStatePlain() {}

template <int kSlot>
void NotBuilt() {
    static bool reported = false;
    ReportNotBuilt(&reported, "a postprocessing kernel");
}

void ClampLumaRangeNotBuilt(PP_INST*, uint32_t, uint32_t, uint8_t*, const uint8_t*) {
    static bool reported = false;
    ReportNotBuilt(&reported, "ClampLumaRange");
}

ReconRoutineSet PlainRecon() {
    ReconRoutineSet set{};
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

constexpr PostProcRoutineSet PlainPostProc() {
    return PostProcRoutineSet{
        FilterVerticalEdge12, FilterHorizontalEdge12, ClampLumaRangeNotBuilt,
        NotBuilt<0>,  NotBuilt<1>,  NotBuilt<2>,  NotBuilt<3>,  NotBuilt<4>,  NotBuilt<5>,  NotBuilt<6>,
        NotBuilt<7>,  NotBuilt<8>,  NotBuilt<9>,  NotBuilt<10>, NotBuilt<11>, NotBuilt<12>, NotBuilt<13>,
        NotBuilt<14>, NotBuilt<15>, NotBuilt<16>, NotBuilt<17>, NotBuilt<18>,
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

void ReportNotBuilt(bool* reported, const char* what) {
    (void)what;  // the report is compiled out of the final build
    if (*reported) return;
    *reported = true;
    ZU_WARNING(false, "VP6: %s is not built; the picture is left as it is", what);
}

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
