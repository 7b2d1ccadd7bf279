// The host's movie entry points.
#include <cstring>

#include "lumo/lumo_stage.h"
#include "lumo/lumoplayer.h"

namespace {

bool g_backgroundColourSet = false;

}  // namespace

bool LumoIsBackgroundColourSet() { return g_backgroundColourSet; }
void LumoSetBackgroundColourSet(bool bSet) { g_backgroundColourSet = bSet; }

void LumoLoadMovie(const char* szUrl, const char* szTarget) {
    LUMO_CHECK_MSG(LumoIsCoreInitialized(), "bInitialized", );
    LUMO_CHECK(szTarget, );
    LUMO_CHECK_MSG(std::strcmp(szTarget, "#import") != 0,
                   "Please use LumoPreloadFile instead of a target of '#import' now.", );
    g_backgroundColourSet = false;
    LumoLoader::LoadMovie(szUrl ? szUrl : "", szTarget);
}
