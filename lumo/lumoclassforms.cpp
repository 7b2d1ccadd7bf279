// The least forms of the Sound, Color and XML document objects.
#include "lumo/lumoclassforms.h"

#include "lumo/cih.h"
#include "lumo/lumogc.h"

LumoSound::LumoSound(LumoCIH* clip) : LumoObject(LumoVFT_Sound) {
    if (clip && clip->isSpriteInstBase()) mpMovieData = clip->AsSpriteInstBase();
}

LumoScriptColour::LumoScriptColour(LumoValue* target) : LumoObject(LumoVFT_ScriptColour) {
    if (target && !target->isNone()) {
        target->AddRef();
        mpCIH = target;
    }
}

void LumoScriptColour::DestroyGCPointers() {
    if (LumoValue* target = mpCIH) {
        mpCIH = nullptr;
        target->Release();
    }
    LumoObject::DestroyGCPointers();
}

void LumoScriptColour::MarkReferences() {
    LumoObject::MarkReferences();
    if (mpCIH) LumoVisitReference(this, mpCIH, "CIH");
}

LumoXml::LumoXml(const ZuString* source) : LumoObject(LumoVFT_Xml) {
    if (source) mSource = *source;
}
