#pragma once

// The least forms of the Sound, Color and XML document objects that `new`
// builds: each holds what its constructor is given (the clip's movie data,
// the target, the source) until its class gives it methods. Player thread only.

#include "lumo/lumoobject.h"

class LumoCIH;

// A Sound object bound to a clip; none of its words is a counted value.
class LumoSound : public LumoObject {
public:
    explicit LumoSound(LumoCIH* clip);
    void* mpMovieData = nullptr;
    void* mpSoundData = nullptr;
    const char* mpSoundName = nullptr;
};

// A Color object: its target instance (counted; null when none).
class LumoScriptColour : public LumoObject {
public:
    explicit LumoScriptColour(LumoValue* target);
    void DestroyGCPointers() override;
    void MarkReferences() override;
    LumoValue* GetCIH() const { return mpCIH; }

private:
    LumoValue* mpCIH = nullptr;
};

// An XML document: the source text it was made from, until a host XML
// implementation parses it.
class LumoXml : public LumoObject {
public:
    explicit LumoXml(const ZuString* source);
    void* mpImplNode = nullptr;
    ZuString mSource;
};
