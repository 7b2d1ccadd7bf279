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
class LumoXmlImplNode;

// A Color object over one stage instance (counted; null when the target
// was no sprite-based or text instance). Its methods, matched without
// regard to case: setRGB(colour) sets the instance's red, green and blue
// colour properties (the add terms) from the colour's bytes and clears the
// three multipliers (no argument: nothing); getRGB() combines the three
// properties; getTransform() (no argument only) gives a new object of the
// eight terms as percentages (ra, ga, ba, aa) and offsets (rb, gb, bb, ab);
// setTransform(object) sets the terms the object has as own members.
// Without an instance they do nothing and answer undefined.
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
    // "attachSound", "start" and "stop", exactly: the shared method values;
    // null for any other name.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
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
    // stop(): the game has no call to stop a sound; nothing.
    static LumoValue* Stop(LumoValue* pThis, int32_t nArgs);

    const LumoMovie* mpMovieData = nullptr;
    uintptr_t mpSoundData = 0;            // the sound character's handle from the host
    const char* mpSoundName = nullptr;    // its export name, in the movie's image
};

// A script value over one node of the host's XML implementation (not
// owned; null when it wraps nothing). Every read of a node member makes a
// new value; no member is ever stored on a node or document.
class XmlNode : public LumoObject {
public:
    XmlNode(uint32_t kind, LumoXmlImplNode* node);
    ~XmlNode() override;
    // The node members of the XML keyword table (ids 1..16); null for any other name.
    LumoValue* GetXmlNodeMember(const ZuString* name);
    // A string written to "NodeName" or "NodeValue" (without regard to
    // case) renames or sets the node; every write answers handled.
    bool SetXmlNodeMember(const ZuString* name, LumoValue* value);
    // The member slots of the value interface are the node's own.
    LumoValue* GetNativeMember(LumoValue*, const ZuString* name) override { return GetXmlNodeMember(name); }
    bool SetNativeMember(const ZuString* name, LumoValue* value) override { return SetXmlNodeMember(name, value); }
    // Forgets the node; it stays the host's.
    void OnDestroy() override;

    LumoXmlImplNode* mpImplNode;
    uintptr_t mnReserved = 0;
};

// An XML document: the node value that owns its host document, made through
// the installed factory from the text given to `new XML` (or empty).
class LumoXml : public XmlNode {
public:
    // A string source is parsed; anything else, or null, makes an empty document.
    explicit LumoXml(LumoValue* source);
    // The node members, then the document's own (ids 100..112).
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // Destroys the host document, once.
    void OnDestroy() override;
    // Releases the four document methods.
    static void ReleaseStatics();
};

// The attributes of a node as string members, taken when the value was made;
// a string written to a member sets the node's attribute (the snapshot
// stays as it was).
class XmlAttributes : public LumoObject {
public:
    XmlAttributes(uint32_t kind, LumoXmlImplNode* node);
    ~XmlAttributes() override;
    bool SetNativeMember(const ZuString* name, LumoValue* value) override;
    void OnDestroy() override;

    LumoXmlImplNode* mpImplNode;
};

// Releases the six node methods.
void ReleaseXmlNodeMethods();
