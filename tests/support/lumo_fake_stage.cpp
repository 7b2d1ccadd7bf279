#include "tests/support/lumo_fake_stage.h"

#include "lumo/lumogc.h"

namespace test {

LumoFakeStage::LumoFakeStage() { LumoSetStageServices(this); }

LumoFakeStage::~LumoFakeStage() { LumoSetStageServices(nullptr); }

LumoCIH* LumoFakeStage::GetLevel(int32_t level) {
    if (!movieLoaded) return nullptr;
    LumoCIH*& slot = levels[level];
    if (!slot) {
        slot = new LumoCIH(LumoVFT_CharLevelInst, ZuString(("_level" + std::to_string(level)).c_str()), nullptr);
        slot->SetGCRoot(1);
        slot->AddRef();
    }
    return slot;
}

void LumoFakeStage::VisitPlayerReferences() {
    for (auto& [name, value] : playerReferences) LumoVisitReference(nullptr, value, name.c_str());
}

const char* LumoFakeStage::GetMovieName(LumoCIH* instance) {
    auto it = movieNames.find(instance);
    return it == movieNames.end() ? "" : it->second.c_str();
}

void LumoFakeStage::GetTargetPath(LumoCIH* instance, ZuString* out) {
    std::string path;
    for (LumoCIH* at = instance; at; at = at->mpParent) path = "/" + std::string(at->mName.c_str()) + path;
    *out = path.c_str();
}

}  // namespace test
