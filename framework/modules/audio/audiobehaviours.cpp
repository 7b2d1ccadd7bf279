// The music, module, mix and sound behaviours that levels place.
#include "framework/modules/audio/audiobehaviours.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amicrophone.h"
#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "vandre/src/qvmatrixinv.h"

namespace {

// Turns messages sent in a level into calls on the audio system. Attribute packets give a
// behaviour its messages, asset GUIDs and values; HandleEvents compares an incoming message with
// the stored ids and runs the matching action, which looks its asset up on first use and again if
// it has gone. Sounds, microphones and streams are held as handles between calls, so playing,
// stopping and destruction must agree on who still holds one. Targets are resolved only after
// spawning, and stream reports come back through a list of live players.
const char* MsgName(const CEventId& id) {
    const CRegisteredMsgs* msg = GetMsgId(id);
    return msg != nullptr && msg->m_pName != nullptr ? msg->m_pName : "";
}

// Class ids are strings, so two copies of the same name at different addresses still match; the
// null tests keep strcmp from a null pointer.
bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

// An id that is not registered matches no message, so the action behind it cannot be set off by
// one.
bool Is(const CMsg& msg, const CEventId& id) { return id.IsRegistered() && msg.Id == GetMsgId(id); }

// A 16-byte GUID command; the short command's bad GUID asserts and is not taken.
void ReadGuid(const AttributeCommand& command, Guid* pOut, [[maybe_unused]] const char* what) {
    // A bad GUID leaves *pOut as it was, so an earlier value stands.
    const Guid id = command.GetAs_QVSGUID();
    ZU_ASSERT_MSG(id != BAD_GUID, "%s", what);
    if (id != BAD_GUID) *pOut = id;
}

// Finds the asset when the safe pointer has none (first use, or its stream unloaded).
template <class T>
T* FindOnce(SafePtr<T>& ptr, const Guid& id) {
    // A failed search is not remembered: the pointer stays empty and the next trigger searches
    // again, which lets an asset that is loaded later be found.
    if (ptr.Get() == nullptr && !id.IsNull()) ptr = FindAudioAsset<T>(id);
    return ptr.Get();
}

// The common tail of a trigger class's attribute commands: 0 the message.
void HandleTrigger(CEventHandler& handler, CEventId& id, const AttributeCommand& command) {
    // What is registered here is given back by ReleaseBasePtrActivation in the owner's destructor,
    // so a behaviour that reads a new trigger command needs a matching release there.
    RegisterBasePtrActivation(handler, id, command.GetAs_QvChar_ptr());
}

// Finds the target by instance id and keeps it when it is an entity; false
// when none was found (the caller warns).
bool FindTarget(const Guid& guid, SafePtr<Entity>& target) {
    // True means that an object was found, not that target is set: one that is no entity leaves
    // target unchanged and draws no warning. Callers that need the entity must test target as
    // well.
    SimManager* sim = SimManager::GetSingletonPtr();
    CAttributeHandler* pFound = sim != nullptr ? sim->FindEntity(guid, nullptr) : nullptr;
    if (pFound == nullptr) return false;
    void* pEntity = nullptr;
    if (Base::SafeQueryInterface(pFound, Entity::s_classId, &pEntity) && pEntity != nullptr)
        target = static_cast<Entity*>(pEntity);
    return true;
}

void PositionOf(const QvV3d& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

// These strings select a behaviour's own commands in an attribute packet, so their text has to
// agree with the level data.
const ClassID LoadMusicProject::s_classId = "LoadMusicProject";
const ClassID LoadVelmModule::s_classId = "LoadVelmModule";
const ClassID MusicEvent::s_classId = "MusicEvent";
const ClassID MusicControlMessage::s_classId = "MusicControlMessage";
const ClassID SetAudioConfig::s_classId = "SetAudioConfig";
const ClassID SetAudioMix::s_classId = "SetAudioMix";
const ClassID PlaySound::s_classId = "PlaySound";
const ClassID Microphone::s_classId = "Microphone";
const ClassID PlayAudioStream::s_classId = "PlayAudioStream";

// ---- AudioTrigger ----

AudioTrigger::AudioTrigger(const AttributePacket* pPacket, ClassID classId) : Base(pPacket), m_classId(classId) {}
// Released here once for the whole family, so derived triggers need no destructor for their
// message.
AudioTrigger::~AudioTrigger() { ReleaseBasePtrActivation(*this, m_message); }

// One loop serves every derived trigger: m_classId, handed up by the constructor, picks the
// commands of the actual class, and command 1 goes to that class's ReadValue, be it a GUID, an
// event name or a number.
void AudioTrigger::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, m_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() == 0) HandleTrigger(*this, m_message, *it);
        else if (it->GetCommandId() == 1) ReadValue(*it);
    }
}

bool AudioTrigger::IsTrigger(const CMsg& msg) const { return Is(msg, m_message); }

const char* AudioTrigger::TriggerName() const { return MsgName(m_message); }

template <class Asset>
void AudioAssetTrigger<Asset>::ReadValue(const AttributeCommand& command) {
    ReadGuid(command, &m_guid, "pGuid");
}

template <class Asset>
Asset* AudioAssetTrigger<Asset>::FindAsset() {
    return FindOnce(m_pAsset, m_guid);
}

// The member templates are defined in this source file, so other files can link to them only for
// the asset types listed here. A trigger for a new asset type needs its own line.
template class AudioAssetTrigger<MusicProject>;
template class AudioAssetTrigger<VelmModule>;
template class AudioAssetTrigger<AudioConfig>;
template class AudioAssetTrigger<AudioMix>;

// ---- LoadMusicProject ----

LoadMusicProject::LoadMusicProject(const AttributePacket* pPacket) : AudioAssetTrigger(pPacket, s_classId) {}

void LoadMusicProject::HandleEvents(const CMsg& msg) {
    if (IsTrigger(msg)) Load();
}

void LoadMusicProject::Load() {
    MusicProject* project = FindAsset();
    if (project == nullptr) {
        guidstr_t text;
        ReportPrintf(AUDIO_REPORT_CODE, " LoadMusicProject %s could not find audio asset %s\n", TriggerName(),
                     GetGuid().ToString(text).c_str());
        return;
    }
    const char* name = project->GetMusicStreamName();
    // The map, the names and the stream name are all needed below, the last one by the %s in the
    // path; a project lacking one is passed over without a report.
    if (project->GetMapfile() == nullptr || project->GetNamefile() == nullptr || name == nullptr) return;
    // With the terminator, 64 bytes leave 50 characters for the name after "audiostreams\" and 47
    // after the "d:\" form; snprintf cuts what is longer instead of overrunning.
    char path[64];
    std::snprintf(path, sizeof path, BasaltFileSystem::GetBigVFS() ? "audiostreams\\%s" : "d:\\audiostreams\\%s", name);
    // The music manager holds one stream: a project loaded while another
    // one's music plays (the front end's when a level starts) takes its
    // place, or it would be refused and the old music would play on.
    if (AMusicManager* music = AMusicManager::GetSingletonPtr();
        music != nullptr && music->IsStreamActive() && music->FindStream(project->GetMapfile()) < 0)
        Audio_DestroyMusicStreams();
    // Also reached when this project's own stream is already active: FindStream then answers 0 or
    // more, nothing is destroyed, and the start is simply asked for again.
    const uint32_t settings = project->GetStreamSettings();
    if (!Audio_InitMusicStream(project->GetMapfile(), project->GetMapfileSize(), project->GetNamefile(),
                               project->GetNamefileSize(), path, &settings))
        ReportPrintf(AUDIO_REPORT_CODE, "MusicManager::Prime Failed %s\n", TriggerName());
}

// ---- LoadVelmModule ----

LoadVelmModule::LoadVelmModule(const AttributePacket* pPacket) : AudioAssetTrigger(pPacket, s_classId) {}

void LoadVelmModule::HandleEvents(const CMsg& msg) {
    if (IsTrigger(msg)) Load();
}

void LoadVelmModule::Load() {
    VelmModule* module = FindAsset();
    if (module == nullptr) {
        guidstr_t text;
        // The condition is a constant false, so reaching this line is what raises the warning.
        ZU_WARNING(false, "LoadVelmModule \"%s\" could not find audio assets %s\n", TriggerName(),
                   GetGuid().ToString(text).c_str());
        return;
    }
    // A module that is loaded already stays so; the behaviour holds no user count.
    module->Load();
}

// ---- MusicEvent ----

MusicEvent::MusicEvent(const AttributePacket* pPacket) : AudioTrigger(pPacket, s_classId) {}

// A null string becomes the empty name, which Post takes as nothing to send.
void MusicEvent::ReadValue(const AttributeCommand& command) {
    const char* name = command.GetAs_QvChar_ptr();
    m_eventName = name != nullptr ? name : "";
}

void MusicEvent::HandleEvents(const CMsg& msg) {
    if (IsTrigger(msg)) Post();
}

void MusicEvent::Post() {
    if (m_eventName.Length() != 0) Audio_MusicEvent(m_eventName.c_str());
}

// ---- MusicControlMessage ----

MusicControlMessage::MusicControlMessage(const AttributePacket* pPacket) : AudioTrigger(pPacket, s_classId) {}

void MusicControlMessage::ReadValue(const AttributeCommand& command) { m_value = command.GetAs_QvUInt32(); }

void MusicControlMessage::HandleEvents(const CMsg& msg) {
    if (IsTrigger(msg)) Send();
}

// Any value is passed on, 0 included; there is no counterpart to the empty name that keeps
// MusicEvent silent.
void MusicControlMessage::Send() { Audio_MusicControl(m_value); }

// ---- SetAudioConfig ----

SetAudioConfig::SetAudioConfig(const AttributePacket* pPacket) : AudioAssetTrigger(pPacket, s_classId) {}

// ---- SetAudioMix ----

SetAudioMix::SetAudioMix(const AttributePacket* pPacket) : AudioAssetTrigger(pPacket, s_classId) {}

void SetAudioMix::HandleEvents(const CMsg& msg) {
    if (IsTrigger(msg)) Apply();
}

// No record is kept of the mix being applied, so a repeated message applies it again.
void SetAudioMix::Apply() {
    AudioMix* mix = FindAsset();
    if (mix == nullptr) {
        guidstr_t text;
        ReportPrintf(AUDIO_REPORT_CODE, "SetAudioMix %s could not find audio assets %s\n", TriggerName(),
                     GetGuid().ToString(text).c_str());
        return;
    }
    mix->Apply();
}

// ---- PlaySound ----

PlaySound::PlaySound(const AttributePacket* pPacket) : Entity(pPacket) {
    // Identity first, so a packet without a placement leaves the sound at the origin instead of at
    // undefined coordinates.
    QvMatrixSetIdentity(&m_matrix);
    // The placement is the behaviour's own matrix: it has no engine frame.
    m_pOwnMatrix = &m_matrix;
}

PlaySound::~PlaySound() {
    // Both links are conditional: the first is dropped once the target is resolved and the second
    // exists only with a target, hence the tests.
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    ReleaseBasePtrActivation(*this, m_playMessage);
    ReleaseBasePtrActivation(*this, m_stopMessage);
    // m_matrix is destroyed before the Entity part, whose destructor must not find a pointer to
    // it.
    m_pOwnMatrix = nullptr;
}

void PlaySound::HandleAttributes(const AttributePacket* pPacket) {
    // The entity's model and frame commands do not apply: only the placement.
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        QvMatrix placed;
        // Written only when the command yields a matrix, so a failed read keeps the earlier
        // placement. Orthonormalising takes out any scale.
        if (it->GetAs_QvMatrix(&placed)) QvMatrixOrthoNormalize(&m_matrix, &placed);
    }
    Guid first(0, 0, 0, 0);
    Guid second(0, 0, 0, 0);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: HandleTrigger(*this, m_playMessage, *it); break;
            case 1: HandleTrigger(*this, m_stopMessage, *it); break;
            case 2: ReadGuid(*it, &first, "pFileGUID"); break;
            case 3: ReadGuid(*it, &second, "pAssetGUID"); break;
            case 4: ReadGuid(*it, &m_guidTarget, "pGUID"); break;
            default: break;
        }
    }
    // The GUIDs are collected first so that the order of commands does not matter: with A from
    // command 2 and B from command 3 the asset is A either way round, B alone gives B, and a
    // packet with neither keeps the present one.
    if (!first.IsNull()) m_guidAsset = first;
    else if (!second.IsNull()) m_guidAsset = second;
    // The target may not exist yet while attributes are read, so the search waits for the
    // post-spawn message. The link test keeps a second packet from linking twice.
    if (!m_guidTarget.IsNull() && !IsLinkedToMsg(iMsgPostSpawnInitialize))
        LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
}

// Answers for its own id and leaves the others to Entity, so a search for an entity, such as
// FindTarget's, can still be met by a PlaySound.
bool PlaySound::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

// Has three outcomes: nothing found warns, an object that is no entity is passed over quietly, and
// an entity starts the running tick that makes the sound follow it.
void PlaySound::ResolveTarget() {
    ZU_ASSERT_MSG(!m_guidTarget.IsNull(), "!m_guidTarget.IsClear()");
    if (!FindTarget(m_guidTarget, m_pTarget)) {
        guidstr_t text;
        ZU_WARNING(false, "PlaySound: Cannot find target entity %s", m_guidTarget.ToString(text).c_str());
    } else if (m_pTarget.Get() != nullptr && !IsLinkedToMsg(iMsgRunningTick)) {
        LinkMsg(iMsgRunningTick, nullptr, EVENT_PRIORITY_DEFAULT);
    }
    // The search is made once, whatever came of it, so the link is dropped on failure too.
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
}

// Only the first match acts: if the play and stop messages are the same message, it plays.
void PlaySound::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) ResolveTarget();
    else if (Is(msg, m_playMessage)) Play();
    else if (Is(msg, m_stopMessage)) Stop();
    else if (msg.Id == GetMsgId(iMsgRunningTick)) UpdatePosition();
}

bool PlaySound::Play() {
    guidstr_t text;
    AudioScriptAsset* asset = FindOnce(m_pAsset, m_guidAsset);
    if (asset == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "PlaySound %s could not find audioscript asset %s\n", MsgName(m_playMessage),
                     m_guidAsset.ToString(text).c_str());
        return false;
    }
    // Placed after the asset search, so a failed search leaves the earlier sound playing. From
    // here on a new trigger replaces the old sound instead of layering over it.
    if (m_hSound != 0) Audio_StopSound(m_hSound);
    const char* name = asset->GetData();
    if (name == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "PlaySound %s no name for audioscript asset %s\n", MsgName(m_playMessage),
                     m_guidAsset.ToString(text).c_str());
        return false;
    }
    m_hSound = Audio_PlaySound(name, ASoundPlayParams{});
    if (m_hSound == 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "PlaySound %s could not run audioscript asset %s\n", MsgName(m_playMessage),
                     m_guidAsset.ToString(text).c_str());
        return false;
    }
    // The sound starts with default parameters and gets its place only here. The answer is that of
    // the positioning, so false does not prove that no sound was started.
    return UpdatePosition();
}

// True says that a handle was held, not that the sound was still audible. The handle is kept, so a
// later Play passes it to Audio_StopSound again before taking a new one.
bool PlaySound::Stop() {
    if (m_hSound == 0) return false;
    Audio_StopSound(m_hSound);
    return true;
}

// Serves both Play and the running tick. With a handle but no asset, as after its stream is
// unloaded, the sound is no longer moved.
bool PlaySound::UpdatePosition() {
    if (m_hSound == 0 || m_pAsset.Get() == nullptr) return false;
    if (Entity* target = m_pTarget.Get()) {
        // Only the position is copied. Because it is stored in m_matrix, a sound whose target
        // disappears stays where the target was last seen.
        if (const QvMatrix* world = target->GetMatrix()) m_matrix.pos = world->pos;
    }
    float position[3];
    PositionOf(m_matrix.pos, position);
    return Audio_SetSoundPosition(m_hSound, position);
}

// ---- Microphone ----

Microphone::Microphone(const AttributePacket* pPacket) : Base(pPacket) {
    // Linked for the whole life of the object, even while inactive, because Update is also what
    // releases the microphone after a Deactivate.
    LinkMsg(iMsgRunningPreTick, nullptr, EVENT_PRIORITY_DEFAULT);
}

Microphone::~Microphone() {
    // A microphone left claimed would be lost to every later listener.
    if (m_hMicrophone >= 0 && AMicrophoneManager::GetSingletonPtr() != nullptr)
        Audio_ReleaseMicrophone(0, &m_hMicrophone);
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    if (IsLinkedToMsg(iMsgRunningPreTick)) UnLinkMsg(iMsgRunningPreTick);
    ReleaseBasePtrActivation(*this, m_activateMessage);
    ReleaseBasePtrActivation(*this, m_deactivateMessage);
}

void Microphone::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: ReadGuid(*it, &m_guidTarget, "pGUID"); break;
            case 1: {
                ZU_ASSERT_MSG(it->GetDataSize() >= 4, "pActive");
                // Any value but 0 means active. Data shorter than four bytes is not read and
                // leaves the flag alone.
                if (it->GetDataSize() >= 4) m_active = it->GetAs_QvUInt32() != 0;
                break;
            }
            case 2: HandleTrigger(*this, m_activateMessage, *it); break;
            case 3: HandleTrigger(*this, m_deactivateMessage, *it); break;
            default: break;
        }
    }
    if (!m_guidTarget.IsNull() && !IsLinkedToMsg(iMsgPostSpawnInitialize))
        LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
}

// Unlike PlaySound there is no tick to link here, since the constructor did that; without a target
// Update claims nothing.
void Microphone::ResolveTarget() {
    ZU_ASSERT_MSG(!m_guidTarget.IsNull(), "!m_guidTarget.IsClear()");
    if (!FindTarget(m_guidTarget, m_pTarget)) {
        guidstr_t text;
        ZU_WARNING(false, "Microphone: Cannot find target entity %s", m_guidTarget.ToString(text).c_str());
    }
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
}

void Microphone::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) ResolveTarget();
    else if (msg.Id == GetMsgId(iMsgRunningPreTick)) Update();
    else if (Is(msg, m_activateMessage)) Activate();
    else if (Is(msg, m_deactivateMessage)) Deactivate();
}

// Brings the held microphone into line with the flag and the target on each pre-tick: release when
// inactive, claim when active with a target, then place it. A negative handle means that none is
// held.
void Microphone::Update() {
    // The microphones are part of the audio system; without it nothing is held.
    if (AMicrophoneManager::GetSingletonPtr() == nullptr) return;
    if (m_hMicrophone >= 0 && !m_active) Audio_ReleaseMicrophone(0, &m_hMicrophone);
    Entity* target = m_pTarget.Get();
    // Without a target nothing is claimed, and a held microphone stays put.
    if (!m_active || target == nullptr) return;
    // A claim that leaves the handle negative is tried again on the next pre-tick.
    if (m_hMicrophone < 0) Audio_ClaimMicrophone(0, &m_hMicrophone);
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (m_hMicrophone < 0 || cameras == nullptr) return;
    // The camera manager answers the view as angles (pitch, yaw, roll in
    // radians); the listener hears along the view's at axis, the third row
    // of their rotation. Taken as a direction, the angles turned the
    // listener aside or round, so what lay ahead was heard from behind.
    const QvV3d* angles = cameras->GetCameraAt(0);
    // Without a view the microphone stays claimed and keeps its last position and direction.
    if (angles == nullptr) return;
    float position[3];
    PositionOf(target->GetPosition(), position);
    // Pitch 0 and yaw 0 give (0, 0, 1); a yaw of a quarter turn gives (1, 0, 0); a pitch of a
    // quarter turn gives (0, -1, 0). The length is always 1, and roll is left out because it turns
    // about this very axis.
    const float direction[3] = {std::cos(angles->x) * std::sin(angles->y), -std::sin(angles->x),
                                std::cos(angles->x) * std::cos(angles->y)};
    // The cast relies on the test for a negative handle above: -1 would become 255.
    Audio_SetMicrophone(static_cast<uint8_t>(m_hMicrophone), position, direction, cameras->GetFieldOfView(0));
}

// Only sets the flag; the claim follows in Update, so the change takes effect at the next
// pre-tick.
bool Microphone::Activate() {
    m_active = true;
    return true;
}

bool Microphone::Deactivate() {
    m_active = false;
    return true;
}

// ---- PlayAudioStream ----

namespace {
// The live stream players, so that a stream's report reaches only one that exists.
PlayAudioStream* s_pLivePlayers = nullptr;
}  // namespace

PlayAudioStream::PlayAudioStream(const AttributePacket* pPacket) : Base(pPacket) {
    // The list runs through the objects themselves, so a player must keep its address while it
    // lives and take itself out when destroyed.
    m_pNextLive = s_pLivePlayers;
    s_pLivePlayers = this;
}

PlayAudioStream::~PlayAudioStream() {
    // Walks the links instead of the objects, so the head and a later entry are removed in the
    // same way. It comes before the stop below, so a report arriving during that call no longer
    // finds this player.
    for (PlayAudioStream** link = &s_pLivePlayers; *link != nullptr; link = &(*link)->m_pNextLive) {
        if (*link == this) {
            *link = m_pNextLive;
            break;
        }
    }
    if (m_hStream != 0) {
        // The stream outlives the behaviour while it fades: its callback must
        // not come back to this object.
        StreamFadeOpts fade;
        // Set before the stop request, since the fade options are what carry it to the stream.
        fade.dropCallback = 1;
        Audio_StopStream(m_hStream, &fade);
    }
    ReleaseBasePtrActivation(*this, m_playMessage);
    ReleaseBasePtrActivation(*this, m_stopMessage);
}

void PlayAudioStream::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case 0: HandleTrigger(*this, m_playMessage, *it); break;
            case 1: HandleTrigger(*this, m_stopMessage, *it); break;
            case 2: ReadGuid(*it, &m_guid, "pGuid"); break;
            default: break;
        }
    }
}

void PlayAudioStream::HandleEvents(const CMsg& msg) {
    if (Is(msg, m_playMessage)) Play();
    else if (Is(msg, m_stopMessage)) Stop();
}

// Nothing is kept from a failed attempt: m_hStream stays 0 when the asset, options or filename
// cannot be had, so the next message starts afresh.
void PlayAudioStream::Play() {
    AudioStreamRes* asset = FindOnce(m_pStream, m_guid);
    if (asset == nullptr) {
        guidstr_t text;
        ZU_WARNING(false, "PlayAudioStream \"%s\" could not find audio assets %s\n", MsgName(m_playMessage),
                   m_guid.ToString(text).c_str());
        return;
    }
    // A stream still held makes this a no-op, where PlaySound would restart. That includes one
    // being stopped, until its finish report clears the handle.
    if (m_hStream != 0) return;
    StreamOpts opts;
    if (!asset->GetStreamOpts(opts)) {
        ZU_WARNING(false, "PlayAudioStream FAILED \"%s\" (Bad AudioStream StreamOpts)\n", MsgName(m_playMessage));
        return;
    }
    // Set after GetStreamOpts has filled the options, so that it cannot overwrite them. The
    // callback gets this object's address as a plain number.
    opts.callback = OnStreamEvent;
    opts.user = reinterpret_cast<uintptr_t>(this);
    String path;
    if (!asset->GetFilename(path)) {
        ZU_WARNING(false, "PlayAudioStream FAILED \"%s\" (Bad AudioStream Filename)\n", MsgName(m_playMessage));
        return;
    }
    if (!Audio_PlayStream(&m_hStream, path.c_str(), &opts))
        ZU_WARNING(false, "PlayAudioStream FAILED \"%s\"\n", MsgName(m_playMessage));
}

// The handle is not cleared here: OnStreamEvent does that when the stream reports its finish, so a
// second Stop before then asks again.
void PlayAudioStream::Stop() {
    if (m_hStream == 0) return;
    StreamFadeOpts fade;
    if (!Audio_StopStream(m_hStream, &fade)) {
        guidstr_t text;
        ZU_WARNING(false, "PlayAudioStream \"%s\" could not stop audio stream %s\n", MsgName(m_playMessage),
                   m_guid.ToString(text).c_str());
    }
}

// The user value is never turned back into a pointer, only compared with the addresses of live
// players, so a late report for a destroyed player touches no freed memory.
void PlayAudioStream::OnStreamEvent(uint32_t hStream, int32_t event, uintptr_t user) {
    if (user == 0 || event != STREAM_STATUS_FINISHED) return;
    for (PlayAudioStream* behaviour = s_pLivePlayers; behaviour != nullptr; behaviour = behaviour->m_pNextLive) {
        if (reinterpret_cast<uintptr_t>(behaviour) != user) continue;
        // The address alone is not enough, as a new player may occupy a destroyed one's memory. If
        // the new one holds stream 7 and a report for stream 5 arrives, the handles differ and 7
        // is kept.
        if (behaviour->m_hStream == hStream) behaviour->m_hStream = 0;
        return;
    }
}

// Driven by the table, so a new behaviour class becomes creatable through the factory by gaining
// an entry there, with no change to this loop.
void RegisterAudioBehaviourClasses() {
    for (const ClassEntry& entry : kAudioBehaviourClasses) CClassFactory::Register(entry.name, entry.create, entry.size);
}
