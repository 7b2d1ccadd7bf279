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

#include "lumo/lumonativefunction.h"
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

// A Sound object: the movie of the clip it was made for, and the exported
// sound that attachSound chose (none of its words is a counted value).
class LumoSound : public LumoObject {
public:
    // The ids of the Sound keyword table (gLumoSoundKeywords).
    enum Member : int32_t { kAttachSound = 1, kStart = 2, kStop = 3, kMemberEnd };

    // A sprite-based clip gives its movie; any other (reported) or none gives none.
    explicit LumoSound(LumoCIH* clip);
    // The shared method value of a member id, made with the callback at its
    // first use; null for an id outside the table.
    static LumoValue* CachedMethod(int32_t id, LumoNativeCallback callback);
    // Releases the three method values and empties their slots.
    static void ReleaseStatics();

    // attachSound(name): the first export of the movie whose name equals
    // the text without regard to case decides; only a sound character is
    // chosen. No argument, or a movie that has gone, chooses nothing.
    static LumoValue* AttachSound(LumoValue* pThis, int32_t nArgs);
    // start(): pfnStartSound with the chosen sound's handle and export name;
    // nothing before a choice or once the movie has gone.
    static LumoValue* Start(LumoValue* pThis, int32_t nArgs);

    const LumoMovie* mpMovieData = nullptr;
    uintptr_t mpSoundData = 0;            // the sound character's handle from the host
    const char* mpSoundName = nullptr;    // its export name, in the movie's image
};

// An XML document: the source text it was made from, until a host XML
// implementation parses it.
class LumoXml : public LumoObject {
public:
    explicit LumoXml(const ZuString* source);
    void* mpImplNode = nullptr;
    ZuString mSource;
};
