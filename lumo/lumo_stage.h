#pragma once

// What the script engine asks of the stage that the movie runtime keeps: the
// level instances, the player object's own references (for the collector)
// and the movie file an instance belongs to (for the graph dumps). One
// interface with a null default, which the runtime replaces while it runs.
// Also the player-wide rendering context. Player thread only.

#include <cstdint>

#include "lumo/cih.h"

class LumoNativeHash;

class LumoStageServices {
public:
    virtual ~LumoStageServices() = default;
    // The level instance of that number, created empty when a movie is loaded
    // but the level is not; null without a movie.
    virtual LumoCIH* GetLevel(int32_t level);
    // Passes the player object's references to the global reference visitor.
    virtual void VisitPlayerReferences();
    // The movie file name (without extension) of an animation or level instance; "" when none.
    virtual const char* GetMovieName(LumoCIH* instance);
    // The instance's target path text; empty by default.
    virtual void GetTargetPath(LumoCIH* instance, ZuString* out);
    // The property table a button instance's data answers for it; null by default.
    virtual LumoNativeHash* GetButtonPropertyTable(LumoCIH* instance);
};

// Installs the runtime's services; null restores the null default.
void LumoSetStageServices(LumoStageServices* services);
LumoStageServices& LumoGetStageServices();

LumoCIH* LumoGetLevel(int32_t level);

// The player's rendering context: created by the global values' start-up
// with an identity colour transform and matrix; the rest is the renderer's.
struct LumoRenderingContext {
    LumoRenderingContext();
    LumoColourTransform mColourTransform;
    LumoMatrix2D mMatrix;
    int32_t mnColourStackDepth;
    int32_t mnMatrixStackDepth;
};

extern LumoRenderingContext* gpLumoRenderingContext;
