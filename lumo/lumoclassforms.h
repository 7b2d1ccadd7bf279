#pragma once

// The built-in classes that stand for something outside the script: Color
// (a stage instance's colour transform), Sound (an exported sound of a
// movie) and the XML document, node and attribute-set values over the
// host's XML implementation. Members are matched by name; each method is
// one native function made at its first lookup, shared by every object of
// its class and released by the class's ReleaseStatics at the player's
// shutdown (the next lookup makes it again). Player thread only; failures
// are development assertions with the stated fallback.

#include <cstdint>

#include "lumo/lumoobject.h"

class LumoCIH;
class LumoMovie;

// A Color object over one stage instance (counted; null when the target
// was no sprite-based or text instance). Its methods: "setRGB", "getRGB",
// "getTransform" and "setTransform", matched without regard to case.
class LumoScriptColour : public LumoObject {
public:
    // The target as `new` resolved it (null when a path named nothing).
    explicit LumoScriptColour(LumoValue* target);
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    void DestroyGCPointers() override;
    void MarkReferences() override;
    LumoValue* GetCIH() const { return mpCIH; }
    static void ReleaseStatics();

private:
    LumoValue* mpCIH = nullptr;
};

// A Sound object bound to a clip; none of its words is a counted value.
class LumoSound : public LumoObject {
public:
    explicit LumoSound(LumoCIH* clip);
    void* mpMovieData = nullptr;
    void* mpSoundData = nullptr;
    const char* mpSoundName = nullptr;
};

// An XML document: the source text it was made from, until a host XML
// implementation parses it.
class LumoXml : public LumoObject {
public:
    explicit LumoXml(const ZuString* source);
    void* mpImplNode = nullptr;
    ZuString mSource;
};
