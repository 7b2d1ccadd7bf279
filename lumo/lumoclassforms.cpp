// The least forms of the Sound, Color and XML document objects.
#include "lumo/lumoclassforms.h"

#include "lumo/cih.h"
#include "lumo/lumogc.h"

LumoSound::LumoSound(LumoCIH* clip) : LumoObject(LumoVFT_Sound) {
    if (clip && clip->isSpriteInstBase()) mpMovieData = clip->AsSpriteInstBase();
}

LumoXml::LumoXml(const ZuString* source) : LumoObject(LumoVFT_Xml) {
    if (source) mSource = *source;
}
