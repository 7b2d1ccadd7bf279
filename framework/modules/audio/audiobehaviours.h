#pragma once

// The audio behaviours that levels place. Each reacts to named messages
// (format "BasePtrMsgData*", linked at the default priority; the data is
// never read) and acts on an audio asset it names by GUID, found through
// the resource manager at first use and again whenever its stream unloaded
// (an id whose resource is of another type counts as not found):
//
//   LoadMusicProject    0 message, 1 project GUID: primes music stream 0
//   LoadVelmModule      0 message, 1 module GUID: loads the event module
//   MusicEvent          0 message, 1 event name: posts it to music stream 0
//   MusicControlMessage 0 message, 1 control word: sends it to music stream 0
//   SetAudioConfig      0 message, 1 configuration GUID: holds them, no action
//   SetAudioMix         0 message, 1 mix GUID: applies the mix
//   PlaySound           entity; "CSystemCommands" 1 placement; 0 play and 1
//                       stop message, 2 or else 3 sound-script GUID, 4 target
//   Microphone          0 target GUID, 1 active word, 2 activate and 3
//                       deactivate message
//   PlayAudioStream     0 play and 1 stop message, 2 stream asset GUID
//
// A missing asset is reported each time its message arrives. Main thread
// only; the stream callback comes from the stream manager's update, also on
// the main thread.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "common/string.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "vandre/src/qvmatrix.h"

class AudioConfig;
class AudioMix;
class AudioScriptAsset;
class AudioStreamRes;
class MusicProject;
class VelmModule;

// What the six message-triggered behaviours share: command 0 of the class's
// own commands names the trigger message, linked while the behaviour lives;
// command 1 is the class's value.
class AudioTrigger : public Base {
public:
    ~AudioTrigger() override;
    void HandleAttributes(const AttributePacket* pPacket) override;

protected:
    AudioTrigger(const AttributePacket* pPacket, ClassID classId);
    bool IsTrigger(const CMsg& msg) const;
    const char* TriggerName() const;

    CEventId m_message;

private:
    virtual void ReadValue(const AttributeCommand& command) = 0;

    ClassID m_classId;
};

// A trigger whose value is an asset's GUID; the asset is found at first use
// and again whenever its stream unloaded.
template <class Asset>
class AudioAssetTrigger : public AudioTrigger {
public:
    const Guid& GetGuid() const { return m_guid; }

protected:
    using AudioTrigger::AudioTrigger;
    Asset* FindAsset();

private:
    void ReadValue(const AttributeCommand& command) override;

    Guid m_guid{0, 0, 0, 0};
    SafePtr<Asset> m_pAsset;
};

class LoadMusicProject : public AudioAssetTrigger<MusicProject> {
public:
    static const ClassID s_classId;  // "LoadMusicProject"
    explicit LoadMusicProject(const AttributePacket* pPacket);
    void HandleEvents(const CMsg& msg) override;
    virtual void Load();
};

class LoadVelmModule : public AudioAssetTrigger<VelmModule> {
public:
    static const ClassID s_classId;  // "LoadVelmModule"
    explicit LoadVelmModule(const AttributePacket* pPacket);
    void HandleEvents(const CMsg& msg) override;
    virtual void Load();
};

class MusicEvent : public AudioTrigger {
public:
    static const ClassID s_classId;  // "MusicEvent"
    explicit MusicEvent(const AttributePacket* pPacket);
    void HandleEvents(const CMsg& msg) override;
    virtual void Post();

private:
    void ReadValue(const AttributeCommand& command) override;

    String m_eventName;  // empty: no name
};

class MusicControlMessage : public AudioTrigger {
public:
    static const ClassID s_classId;  // "MusicControlMessage"
    explicit MusicControlMessage(const AttributePacket* pPacket);
    void HandleEvents(const CMsg& msg) override;
    virtual void Send();

private:
    void ReadValue(const AttributeCommand& command) override;

    uint32_t m_value = 0;
};

// A configuration acts when it loads; the behaviour only holds its message
// and GUID.
class SetAudioConfig : public AudioAssetTrigger<AudioConfig> {
public:
    static const ClassID s_classId;  // "SetAudioConfig"
    explicit SetAudioConfig(const AttributePacket* pPacket);
    const Guid& GetConfigGuid() const { return GetGuid(); }
};

class SetAudioMix : public AudioAssetTrigger<AudioMix> {
public:
    static const ClassID s_classId;  // "SetAudioMix"
    explicit SetAudioMix(const AttributePacket* pPacket);
    void HandleEvents(const CMsg& msg) override;
    virtual void Apply();
};

// Plays the sound a sound-script asset names at its own placement, or
// following its target entity every running tick. A play stops the sound
// it played before; destroying the behaviour does not stop its sound.
class PlaySound : public Entity {
public:
    static const ClassID s_classId;  // "PlaySound"
    explicit PlaySound(const AttributePacket* pPacket);
    ~PlaySound() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The placement is the behaviour's own matrix, never its default frame's.
    const QvMatrix* GetMatrix() override { return &m_matrix; }

    bool Play();
    // True when a held handle was stopped; the handle stays set.
    bool Stop();
    // True when the sound was placed.
    bool UpdatePosition();
    uint32_t GetSoundHandle() const { return m_hSound; }

private:
    void ResolveTarget();

    Guid m_guidTarget{0, 0, 0, 0};
    CEventId m_playMessage;
    CEventId m_stopMessage;
    Guid m_guidAsset{0, 0, 0, 0};
    SafePtr<AudioScriptAsset> m_pAsset;
    QvMatrix m_matrix;
    SafePtr<Entity> m_pTarget;
    uint32_t m_hSound = 0;
};

// Holds a microphone at its target entity, oriented like viewport 0's
// camera, while active; releases it at the pre-tick after deactivation and
// when it is destroyed.
class Microphone : public Base {
public:
    static const ClassID s_classId;  // "Microphone"
    explicit Microphone(const AttributePacket* pPacket);
    ~Microphone() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    virtual void Update();
    virtual bool Activate();
    virtual bool Deactivate();
    int32_t GetMicrophone() const { return m_hMicrophone; }
    bool IsActive() const { return m_active; }

private:
    void ResolveTarget();

    CEventId m_deactivateMessage;
    CEventId m_activateMessage;
    Guid m_guidTarget{0, 0, 0, 0};
    SafePtr<Entity> m_pTarget;
    int32_t m_hMicrophone = -1;
    bool m_active = true;
};

// Plays an audio stream on its play message (not again while it plays),
// fades it out on its stop message; the handle clears when the stream
// reports its end. Destroying it stops the stream and detaches the callback;
// a report that still names a destroyed behaviour (a looping stream goes on
// after its end report) finds no live behaviour and is ignored.
class PlayAudioStream : public Base {
public:
    static const ClassID s_classId;  // "PlayAudioStream"
    explicit PlayAudioStream(const AttributePacket* pPacket);
    ~PlayAudioStream() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    virtual void Play();
    virtual void Stop();
    static void OnStreamEvent(uint32_t hStream, int32_t event, uintptr_t user);
    uint32_t GetStreamHandle() const { return m_hStream; }

private:
    CEventId m_playMessage;
    CEventId m_stopMessage;
    Guid m_guid{0, 0, 0, 0};
    SafePtr<AudioStreamRes> m_pStream;
    uint32_t m_hStream = 0;
    PlayAudioStream* m_pNextLive = nullptr;
};

// The nine classes, in the order the game registers them.
inline constexpr ClassEntry kAudioBehaviourClasses[] = {
    {"PlaySound", CreateFromPacket<PlaySound>, sizeof(PlaySound)},
    {"PlayAudioStream", CreateFromPacket<PlayAudioStream>, sizeof(PlayAudioStream)},
    {"Microphone", CreateFromPacket<Microphone>, sizeof(Microphone)},
    {"LoadMusicProject", CreateFromPacket<LoadMusicProject>, sizeof(LoadMusicProject)},
    {"MusicEvent", CreateFromPacket<MusicEvent>, sizeof(MusicEvent)},
    {"MusicControlMessage", CreateFromPacket<MusicControlMessage>, sizeof(MusicControlMessage)},
    {"LoadVelmModule", CreateFromPacket<LoadVelmModule>, sizeof(LoadVelmModule)},
    {"SetAudioConfig", CreateFromPacket<SetAudioConfig>, sizeof(SetAudioConfig)},
    {"SetAudioMix", CreateFromPacket<SetAudioMix>, sizeof(SetAudioMix)},
};

// Enters the nine classes in the class factory.
void RegisterAudioBehaviourClasses();
