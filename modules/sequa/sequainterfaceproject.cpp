// The game's side of the cinematic sequences: entities, rays, screen
// effects, stream events and the debug pages.
#include "modules/sequa/sequainterfaceproject.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/streammanager/streammanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_math/umatflt.h"
#include "sequa/sequa.h"
#include "sequa/sequaactor.h"
#include "sequa/sequavfx.h"

namespace {

// Carries out the requests of the cinematic sequences on the game's own systems, through one
// object without state that is constant-initialised and so ready before any dynamic initialiser
// runs. Managers are fetched anew in each call and tested for null, so no manager pointer is kept
// from one call to the next. Screen requests go through small helpers that pick a track and skip a
// null one, while points and matrices are converted between the sequences' four-component form and
// the engine's three-component one. The debug pages built by init are found again in shutdown by
// title alone, so both must use the same titles.
constinit SequaInterfaceProject g_sequaInterfaceProject;

constexpr int32_t kMenuItemPriority = 0;
// Titles are lookup keys as well as labels. The checks in init spell the three page titles again
// as literals, so a title changed here has to change there too.
constexpr const char* kSequaMenu = "Sequa";
constexpr const char* kActorMenu = "SequaActor";
constexpr const char* kVfxMenu = "SequaVfx";
constexpr const char* kDisplayInfoItem = "Display SequaInfo";
constexpr const char* kTimeScaleItem = "Sequa Time Scale (<1 slow, >1 fast)";
// Shared by the actor page and the effect page. Items are removed through their own page, so the
// equal titles do not clash.
constexpr const char* kTransformAxisItem = "Display Transform Axis";
constexpr const char* kActorAxisItem = "Display Actor Axis";
constexpr const char* kTargetPositionItem = "Display Target Position";
constexpr float kTimeScaleMin = 0.0f;
constexpr float kTimeScaleMax = 5.0f;
constexpr float kTimeScaleStep = 0.05f;
constexpr float kAxisLength = 1.0f;
constexpr uint8_t kOpaque = 255;

// A colour component as the effects keep it: times 255, truncated, the low
// byte kept. Values no integer holds (NaN, huge ones) give 0 rather than an
// undefined conversion.
uint8_t ColourByte(float component) {
    // 1.0 gives 255 and 0.5 gives 127 (127.5 truncated). Nothing is clamped: 1.5 gives 382, whose
    // low byte is 126, so a component above 1 wraps round instead of staying at full strength.
    const float scaled = component * 255.0f;
    // The range test is negated on purpose: NaN fails both comparisons and so takes the return,
    // whereas a direct test for values outside the range would let it through.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    // The step through int32_t matters. Converting a float such as 382 straight to uint8_t is
    // undefined, while narrowing an integer keeps its low byte.
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

void SetColour(ScreenEffect& effect, float red, float green, float blue) {
    effect.SetColour(ColourByte(red), ColourByte(green), ColourByte(blue), kOpaque);
}

enum : int { TRACK_LETTERBOX = 1, TRACK_FADE = 2, TRACK_BLUR = 3, TRACK_BLOOM = 4, TRACK_FOCUS = 5 };

// The five tracks in their order; null without a fade manager.
ScreenEffect* Track(int track) {
    // The effects belong to the manager, so the pointer is for use at once; the helpers below ask
    // for it again on each call.
    ScreenFadeManager* pFades = ScreenFadeManager::GetSingletonPtr();
    if (pFades == nullptr) return nullptr;
    switch (track) {
        case TRACK_LETTERBOX: return &pFades->GetLetterbox();
        case TRACK_FADE: return &pFades->GetFade();
        case TRACK_BLUR: return &pFades->GetBlur();
        case TRACK_BLOOM: return &pFades->GetBloom();
        // Focus runs on the manager's second bloom, apart from the one TRACK_BLOOM uses.
        case TRACK_FOCUS: return &pFades->GetSecondBloom();
        // An unknown number gives null, which the helpers treat just like a missing manager: the
        // request is dropped.
        default: return nullptr;
    }
}

void StartTrack(int track, float duration) {
    if (ScreenEffect* p = Track(track)) p->Start(duration);
}
void ReleaseTrack(int track, float duration) {
    if (ScreenEffect* p = Track(track)) p->Release(duration);
}
void SetTrackAmount(int track, float amount) {
    // The amount is passed on as it is, unlike colour components, which are scaled to bytes.
    if (ScreenEffect* p = Track(track)) p->SetAmount(amount);
}
void SetTrackColour(int track, float red, float green, float blue) {
    if (ScreenEffect* p = Track(track)) SetColour(*p, red, green, blue);
}

// The engine matrix of a 4 x 4 one's right, up, at and position rows.
QvMatrix ToEngineMatrix(const mat44flt& in) {
    QvMatrix m;
    // Identity first, so that anything the four rows do not set has a defined value. The fourth
    // element of each row (m[3], m[7], m[11], m[15]) is dropped.
    QvMatrixSetIdentity(&m);
    m.right = {in.m[0], in.m[1], in.m[2]};
    m.up = {in.m[4], in.m[5], in.m[6]};
    m.at = {in.m[8], in.m[9], in.m[10]};
    m.pos = {in.m[12], in.m[13], in.m[14]};
    // Has to follow the writes above, because they change the fields directly and this call must
    // see the final values.
    QvMatrixUpdate(&m);
    return m;
}

// Row n starts at element 4n, so row 3, the position, fills m[12] to m[14] and puts w in m[15].
// This is the layout ToEngineMatrix reads.
void SetRow(mat44flt* out, int row, const QvV3d& v, float w) {
    out->m[row * 4 + 0] = v.x;
    out->m[row * 4 + 1] = v.y;
    out->m[row * 4 + 2] = v.z;
    out->m[row * 4 + 3] = w;
}

// Enables or disables every animated member of group 4.
void SwitchWorld(bool enable) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    if (pGroups == nullptr) return;
    for (Entity* pMember : pGroups->GetGroupMembers(Entity::GROUP_ENTITY)) {
        // The interface query is just a filter: its result is not used, and the switch is made on
        // the entity itself.
        if (pMember == nullptr || Base::QueryInterface<Animated>(pMember, Animated::s_classId) == nullptr) continue;
        if (enable)
            pMember->Enable();
        else
            pMember->Disable();
    }
}

// `length` characters of `data` from `first` up to (not including) `last`,
// terminated, into a buffer of kScriptEventBufferSize; a script event holds
// at most 127 characters, so nothing is ever cut.
void CopyField(char (&out)[SequaInterfaceProject::kScriptEventBufferSize], const char* data, int32_t first,
               int32_t last) {
    // An empty or reversed range counts as 0 and leaves an empty string without reading data,
    // which may then be null. scriptEvent relies on this when there is no comma, as its number
    // field then starts one past the end.
    const int32_t count = last > first ? last - first : 0;
    if (count > 0) std::memcpy(out, data + first, static_cast<size_t>(count));
    out[count] = '\0';
}

}  // namespace

SequaInterfaceProject& SequaInterfaceProject::Get() { return g_sequaInterfaceProject; }

// --- Debug pages --------------------------------------------------------------

void SequaInterfaceProject::init() {
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus == nullptr) return;
    DebugMenuManager& debugMenuManager = *pMenus;
    DebugMenu* pTopMenu = debugMenuManager.GetTopMenu();
    ZU_CHECK(pTopMenu, );
    // The title must still be free: pages are found by title, so with two of the same name
    // shutdown could not tell them apart.
    ZU_CHECK(0 == debugMenuManager.FindSubMenu("Sequa"), );
    // The nothrow form answers a failed allocation with null, which the check after it depends on.
    DebugMenu* pSequa = new (std::nothrow) DebugMenu(kSequaMenu);
    ZU_CHECK(pSequa, );
    // The items receive the addresses of static variables, which outlive the page, so no copy has
    // to be kept in step.
    pSequa->AddItem(new DebugMenuItemBool(kDisplayInfoItem, &Sequa::smbDisplayInfo, kMenuItemPriority));
    pSequa->AddItem(new DebugMenuItemFloat(kTimeScaleItem, &Sequa::smTimeScale, kTimeScaleMin, kTimeScaleMax,
                                           kTimeScaleStep, kMenuItemPriority));
    // The page is attached before its sub-pages are built, because the next step looks it up by
    // title.
    pTopMenu->AddItem(new DebugMenuItemSubMenu(pSequa, kMenuItemPriority));

    // From here on pTopMenu is the "Sequa" page and no longer the top menu, so both sub-pages
    // below are added under "Sequa".
    pTopMenu = debugMenuManager.FindSubMenu(kSequaMenu);
    ZU_CHECK(pTopMenu, );
    ZU_CHECK(0 == debugMenuManager.FindSubMenu("SequaActor"), );
    DebugMenu* pActor = new (std::nothrow) DebugMenu(kActorMenu);
    ZU_CHECK(pActor, );
    pActor->AddItem(
        new DebugMenuItemBool(kTransformAxisItem, &SequaActor::smbDisplayActorTransformAxis, kMenuItemPriority));
    pActor->AddItem(new DebugMenuItemBool(kActorAxisItem, &SequaActor::smbDisplayActorAxis, kMenuItemPriority));
    pActor->AddItem(
        new DebugMenuItemBool(kTargetPositionItem, &SequaActor::smbDisplayTargetPosition, kMenuItemPriority));
    pTopMenu->AddItem(new DebugMenuItemSubMenu(pActor, kMenuItemPriority));

    ZU_CHECK(0 == debugMenuManager.FindSubMenu("SequaVfx"), );
    DebugMenu* pVfx = new (std::nothrow) DebugMenu(kVfxMenu);
    ZU_CHECK(pVfx, );
    pVfx->AddItem(new DebugMenuItemBool(kTransformAxisItem, &SequaVfx::smbDisplayVfxTransformAxis, kMenuItemPriority));
    pTopMenu->AddItem(new DebugMenuItemSubMenu(pVfx, kMenuItemPriority));
}

// Works from the inside out: a page's items go first, then its entry in the parent page, and
// "Sequa" itself last. Once an entry is gone its page can no longer be counted on to be found by
// title, so the reverse order would strand the items. Each page is looked up again before use,
// which lets the rest go on when one is missing.
void SequaInterfaceProject::shutdown() {
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus == nullptr) return;
    if (DebugMenu* pActor = pMenus->FindSubMenu(kActorMenu)) {
        for (const char* item : {kTransformAxisItem, kActorAxisItem, kTargetPositionItem})
            pActor->RemoveItemByName(item, true);
    }
    // Removes the entry that leads to the actor page, now that the page's own items are gone.
    if (DebugMenu* pSequa = pMenus->FindSubMenu(kSequaMenu)) pSequa->RemoveItemByName(kActorMenu, true);
    if (DebugMenu* pVfx = pMenus->FindSubMenu(kVfxMenu)) pVfx->RemoveItemByName(kTransformAxisItem, true);
    if (DebugMenu* pSequa = pMenus->FindSubMenu(kSequaMenu)) {
        pSequa->RemoveItemByName(kVfxMenu, true);
        pSequa->RemoveItemByName(kDisplayInfoItem, true);
        pSequa->RemoveItemByName(kTimeScaleItem, true);
    }
    // Last, since the lookups above need the "Sequa" page to be still attached.
    if (DebugMenu* pTop = pMenus->GetTopMenu()) pTop->RemoveItemByName(kSequaMenu, true);
}

// --- World and rays -----------------------------------------------------------

void SequaInterfaceProject::enableWorld() { SwitchWorld(true); }

void SequaInterfaceProject::disableWorld() { SwitchWorld(false); }

bool SequaInterfaceProject::castRay(const vec4flt& from, const vec4flt& to, vec4flt* hitPosition,
                                    vec4flt* hitNormal) {
    PhysicsManager* pPhysics = PhysicsManager::GetSingletonPtr();
    // The manager can exist without a world; both cases answer false, the same as a miss.
    PhysicsKit::World* pWorld = pPhysics != nullptr ? pPhysics->GetWorld() : nullptr;
    if (pWorld == nullptr) return false;
    const QvV3d start = {from.x, from.y, from.z};
    const QvV3d end = {to.x, to.y, to.z};
    const RayQuery ray(start, end, CollisionFilter::MakeFilterInfo(kRayLayer, kRayMaterialBit, 0));
    // The nearest of all hits: the point the segment first meets.
    PhysicsKit::WorldRayCastOutput hit;
    pWorld->CastRay(ray, hit);
    // On a miss both outputs keep their old values, so callers must look at the result before
    // reading them.
    if (!hit.HasHit()) return false;
    // The fraction runs along the segment from its start. From (0, 0, 0) to (10, 0, 0), a fraction
    // of 0.25 puts the hit at (2.5, 0, 0). Either output may be null if the caller does not need
    // it.
    const float t = hit.hitFraction;
    if (hitPosition != nullptr)
        vec4flt_Set(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t, 1.0f,
                    hitPosition);
    // A w of 0 marks a direction, so a translation does not shift the normal; the position above
    // gets 1 because it is a point.
    if (hitNormal != nullptr) vec4flt_Set(hit.normal.x, hit.normal.y, hit.normal.z, 0.0f, hitNormal);
    return true;
}

void SequaInterfaceProject::drawAxes(const mat44flt& matrix) {
    const QvMatrix m = ToEngineMatrix(matrix);
    DebugDrawMatrixAxes(&m, kAxisLength);
}

// --- Actors -------------------------------------------------------------------

bool SequaInterfaceProject::isActorPossessed(Animated* entity) {
    // Any update owner counts. The owner is not compared with a sequence actor, so an entity held
    // by something else is reported as possessed too.
    return entity != nullptr && entity->GetUpdateOwner() != nullptr;
}

void SequaInterfaceProject::getActorPosition(Animated* entity, vec4flt* position) {
    if (entity == nullptr || position == nullptr) return;
    const QvV3d p = entity->GetPosition();
    vec4flt_Set(p.x, p.y, p.z, 1.0f, position);
}

void SequaInterfaceProject::setActorPosition(Animated* entity, const vec4flt& position) {
    if (entity == nullptr) return;
    // The w component is ignored; the position is not divided by it.
    entity->SetPosition(QvV3d{position.x, position.y, position.z});
}

void SequaInterfaceProject::getActorMatrix(Animated* entity, mat44flt* matrix) {
    if (entity == nullptr || matrix == nullptr) return;
    const QvMatrix* pWorld = entity->GetMatrix();
    // Without a matrix the output stays as the caller left it, not set to identity.
    if (pWorld == nullptr) return;
    // The last column becomes 0, 0, 0, 1, which makes an ordinary affine matrix. setActorMatrix
    // drops that column again.
    SetRow(matrix, 0, pWorld->right, 0.0f);
    SetRow(matrix, 1, pWorld->up, 0.0f);
    SetRow(matrix, 2, pWorld->at, 0.0f);
    SetRow(matrix, 3, pWorld->pos, 1.0f);
}

void SequaInterfaceProject::setActorMatrix(Animated* entity, const mat44flt& matrix) {
    if (entity == nullptr) return;
    entity->SetMatrix(ToEngineMatrix(matrix));
}

void SequaInterfaceProject::updateActor(Animated* entity, float elapsed, bool applyRootMotion, bool force) {
    // The length of elapsed is not passed on; it just decides whether there is a tick. A step of 0
    // without force does nothing at all, root motion included, while force ticks once even at 0.
    if (entity == nullptr || (elapsed == 0.0f && !force)) return;
    // The actor took the entity's update control, so this is its only tick;
    // it goes to the animated-object handler alone.
    entity->Animated::HandleEvents(CMsg(iMsgRunningTick, 0));
    // Root motion follows the tick and never runs without one.
    if (applyRootMotion) entity->ApplyRootMotion();
}

float SequaInterfaceProject::getMotionScale(Animated* entity) {
    return entity != nullptr ? entity->GetRootMotionScale() : 1.0f;
}

void SequaInterfaceProject::setMotionScale(Animated* entity, float scale) {
    if (entity != nullptr) entity->SetRootMotionScale(scale);
}

float SequaInterfaceProject::getAnimSpeed(Animated* entity) { return entity != nullptr ? entity->GetAnimSpeed() : 1.0f; }

void SequaInterfaceProject::setAnimSpeed(Animated* entity, float speed) {
    if (entity != nullptr) entity->SetAnimSpeed(speed);
}

bool SequaInterfaceProject::addJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) {
    // These tests and the bone lookup come before the record is written, so a failure up to there
    // leaves the caller's record untouched.
    if (entity == nullptr || jaw == nullptr || entity->GetAnimViewInfo() == nullptr) return false;
    const int32_t bone = ChrCntl_FindBone(entity->GetAnimViewInfo(), kJawBoneName);
    // A negative index means the skeleton has no such bone.
    if (bone < 0) return false;
    *jaw = ChrCntl_ModifierTransform{};
    // An all-zero quaternion is no valid rotation, so the identity is set explicitly before the
    // record is handed over.
    QuatSetIdentity(&jaw->rotation);
    // The record is registered by address, and removeJawModifier takes the same address to find
    // it. The caller therefore has to keep the record in place until it is removed.
    return entity->AddBoneModifier(jaw, bone, kJawModifierKind);
}

bool SequaInterfaceProject::removeJawModifier(Animated* entity, ChrCntl_ModifierTransform* jaw) {
    return entity != nullptr && jaw != nullptr && entity->RemoveBoneModifier(jaw);
}

// --- Screen effects -----------------------------------------------------------

void SequaInterfaceProject::letterBoxIn(float duration) { StartTrack(TRACK_LETTERBOX, duration); }
// Releases the track that letterBoxIn started; the blur, bloom and focus pairs below work in the
// same way.
void SequaInterfaceProject::letterBoxOut(float duration) { ReleaseTrack(TRACK_LETTERBOX, duration); }

void SequaInterfaceProject::screenBlurBegin(bool, bool, float duration) { StartTrack(TRACK_BLUR, duration); }
void SequaInterfaceProject::screenBlurEnd(float duration) { ReleaseTrack(TRACK_BLUR, duration); }
void SequaInterfaceProject::setScreenBlurAmount(float amount) { SetTrackAmount(TRACK_BLUR, amount); }
void SequaInterfaceProject::setScreenBlurColour(float red, float green, float blue) {
    SetTrackColour(TRACK_BLUR, red, green, blue);
}

void SequaInterfaceProject::screenBloomBegin(bool, bool, float duration) { StartTrack(TRACK_BLOOM, duration); }
void SequaInterfaceProject::screenBloomEnd(float duration) { ReleaseTrack(TRACK_BLOOM, duration); }
void SequaInterfaceProject::setScreenBloomAmount(float amount) { SetTrackAmount(TRACK_BLOOM, amount); }
void SequaInterfaceProject::setScreenBloomColour(float red, float green, float blue) {
    SetTrackColour(TRACK_BLOOM, red, green, blue);
}

void SequaInterfaceProject::screenFocusBegin(bool, bool, float duration) { StartTrack(TRACK_FOCUS, duration); }
void SequaInterfaceProject::screenFocusEnd(float duration) { ReleaseTrack(TRACK_FOCUS, duration); }
void SequaInterfaceProject::setScreenFocusAmount(float amount) { SetTrackAmount(TRACK_FOCUS, amount); }
void SequaInterfaceProject::setScreenFocusColour(float red, float green, float blue) {
    SetTrackColour(TRACK_FOCUS, red, green, blue);
}

void SequaInterfaceProject::screenFadeOut(float red, float green, float blue, float duration) {
    // Fading the picture out means starting the colour effect. The colour is set first so that the
    // effect does not start with the one left from an earlier fade.
    SetTrackColour(TRACK_FADE, red, green, blue);
    StartTrack(TRACK_FADE, duration);
}

// Fading the picture in is the release of the colour effect, so this calls ReleaseTrack and not
// StartTrack. The colour given here replaces the one from screenFadeOut, so a different value
// changes the colour while the screen is still covered.
void SequaInterfaceProject::screenFadeIn(float red, float green, float blue, float duration) {
    SetTrackColour(TRACK_FADE, red, green, blue);
    ReleaseTrack(TRACK_FADE, duration);
}

// --- Script events ------------------------------------------------------------

void SequaInterfaceProject::scriptEvent(int8_t eventType, int8_t dataSize, const char* data) {
    // The type is tested before the data is looked at, so an unsupported event touches neither the
    // data nor the stream manager.
    if (eventType != SCRIPT_EVENT_LOAD_STREAM && eventType != SCRIPT_EVENT_UNLOAD_STREAM) {
        ZU_ASSERT_MSG(false, "Unsupported Sequa event %d found\n", static_cast<int>(eventType));
        return;
    }
    // Exactly the given characters: the sequence's data is not terminated.
    const int32_t length = data != nullptr && dataSize > 0 ? dataSize : 0;
    char name[kScriptEventBufferSize];
    StreamManager* pStreams = StreamManager::GetSingletonPtr();
    if (eventType == SCRIPT_EVENT_LOAD_STREAM) {
        // The search is bounded by length and skipped when that is 0, because data may then be
        // null.
        const void* pComma = length > 0 ? std::memchr(data, ',', static_cast<size_t>(length)) : nullptr;
        // For "town,300" length is 8 and comma is 4, giving the name "town" and the number "300".
        // Without a comma the whole text is the name and the number field is empty.
        const int32_t comma = pComma != nullptr ? static_cast<int32_t>(static_cast<const char*>(pComma) - data) : length;
        char number[kScriptEventBufferSize];
        CopyField(name, data, 0, comma);
        CopyField(number, data, comma + 1, length);
        // strtol needs a terminated string, hence the copy. It stops at the first character that
        // is no digit, so "5,6" gives 5, and an empty field gives 0.
        const long value = std::strtol(number, nullptr, 10);
        // The cast keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535.
        if (pStreams != nullptr) pStreams->QueueStream(name, static_cast<uint16_t>(value), nullptr);
        return;
    }
    // An unload event has no number, so a comma would be taken as part of the name.
    CopyField(name, data, 0, length);
    if (pStreams == nullptr) return;
    // A name that leads to no stream ends in null here, and nothing is unloaded.
    if (Stream* pStream = pStreams->GetStream(pStreams->FindStream(name))) pStreams->UnloadStream(pStream);
}
