// The least forms of the Sound, Color and XML document objects.
#include "lumo/lumoclassforms.h"

#include "lumo/cih.h"
#include "lumo/lumogc.h"

LumoXml::LumoXml(const ZuString* source) : LumoObject(LumoVFT_Xml) {
    if (source) mSource = *source;
}
