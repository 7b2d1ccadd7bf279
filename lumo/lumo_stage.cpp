// The stage services' null default and the rendering context.
#include "lumo/lumo_stage.h"

LumoCIH* LumoStageServices::GetLevel(int32_t) { return nullptr; }
void LumoStageServices::VisitPlayerReferences() {}
const char* LumoStageServices::GetMovieName(LumoCIH*) { return ""; }
void LumoStageServices::GetTargetPath(LumoCIH*, ZuString* out) {
    if (out) out->Clear();
}
LumoNativeHash* LumoStageServices::GetButtonPropertyTable(LumoCIH*) { return nullptr; }
LumoNativeHash* LumoStageServices::GetPropertyTable(LumoCIH*) { return nullptr; }
int32_t LumoStageServices::GetCurrentFrame(LumoCIH*) { return -1; }
void LumoStageServices::GotoFrame(LumoCIH*, int32_t) {}
void LumoStageServices::SetPlaying(LumoCIH*, bool) {}
bool LumoStageServices::IsPlaying(LumoCIH*) { return false; }
int32_t LumoStageServices::FindFrameLabel(LumoCIH*, const char*) { return -1; }
void LumoStageServices::CallFrameActions(LumoCIH*, int32_t, LumoCIH*) {}
LumoCIH* LumoStageServices::PlaceClone(LumoCIH*, LumoCIH*, int32_t, const ZuString&) { return nullptr; }
LumoCIH* LumoStageServices::FindAtDepth(LumoCIH*, int32_t) { return nullptr; }
void LumoStageServices::RemoveInstance(LumoCIH*) {}
void LumoStageServices::RegisterNewInstances() {}
int32_t LumoStageServices::GetPlayerTime() { return 0; }
LumoDragState* LumoStageServices::GetDragState() { return nullptr; }
void LumoStageServices::GetPointer(int32_t* x, int32_t* y) {
    if (x) *x = 0;
    if (y) *y = 0;
}
void LumoStageServices::SetEventHandlerFlag(LumoCIH*, const ZuString&, bool) {}

namespace {
LumoStageServices sNullServices;
LumoStageServices* spServices = &sNullServices;
}  // namespace

void LumoSetStageServices(LumoStageServices* services) { spServices = services ? services : &sNullServices; }
LumoStageServices& LumoGetStageServices() { return *spServices; }

LumoCIH* LumoGetLevel(int32_t level) { return spServices->GetLevel(level); }

LumoRenderingContext* gpLumoRenderingContext = nullptr;

LumoRenderingContext::LumoRenderingContext() : mnColourStackDepth(0), mnMatrixStackDepth(0) {}
