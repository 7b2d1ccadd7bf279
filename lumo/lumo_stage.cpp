// The stage services' null default and the rendering context.
#include "lumo/lumo_stage.h"

LumoCIH* LumoStageServices::GetLevel(int32_t) { return nullptr; }
void LumoStageServices::VisitPlayerReferences() {}
const char* LumoStageServices::GetMovieName(LumoCIH*) { return ""; }
void LumoStageServices::GetTargetPath(LumoCIH*, ZuString* out) {
    if (out) out->Clear();
}
LumoNativeHash* LumoStageServices::GetButtonPropertyTable(LumoCIH*) { return nullptr; }

namespace {
LumoStageServices sNullServices;
LumoStageServices* spServices = &sNullServices;
}  // namespace

void LumoSetStageServices(LumoStageServices* services) { spServices = services ? services : &sNullServices; }
LumoStageServices& LumoGetStageServices() { return *spServices; }

LumoCIH* LumoGetLevel(int32_t level) { return spServices->GetLevel(level); }

LumoRenderingContext* gpLumoRenderingContext = nullptr;

LumoRenderingContext::LumoRenderingContext() : mnColourStackDepth(0), mnMatrixStackDepth(0) {}
