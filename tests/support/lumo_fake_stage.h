#pragma once

// A stage for the UI script engine's tests: level instances (kind 19, rooted
// once) made on demand as the runtime makes them, extra player references the
// test adds, and movie names per instance. Installed for its lifetime; the
// collector's clean-up frees the handles it made.

#include <map>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"

namespace test {

class LumoFakeStage : public LumoStageServices {
public:
    LumoFakeStage();
    ~LumoFakeStage() override;
    LumoFakeStage(const LumoFakeStage&) = delete;
    LumoFakeStage& operator=(const LumoFakeStage&) = delete;

    LumoCIH* GetLevel(int32_t level) override;
    void VisitPlayerReferences() override;
    const char* GetMovieName(LumoCIH* instance) override;
    void GetTargetPath(LumoCIH* instance, ZuString* out) override;

    // Levels are made only while a movie is loaded.
    bool movieLoaded = true;
    std::map<int32_t, LumoCIH*> levels;
    // Reported by VisitPlayerReferences under their names, with no referrer.
    std::vector<std::pair<std::string, LumoValue*>> playerReferences;
    std::map<const LumoCIH*, std::string> movieNames;
};

}  // namespace test
