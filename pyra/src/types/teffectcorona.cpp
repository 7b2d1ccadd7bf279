// The corona effect type, its instances and the corona list.
#include "pyra/src/types/teffectcorona.h"

#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/vfxenvelope.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/src/types/vfxinstancetype.h"
#include "pyra/xbox/gluescreen.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Resolves the alpha parameter field in the init data; each corona's constructor then binds to
// that same field.
class CoronaType : public VFXInstanceType<TEffectCorona> {
public:
    CoronaType() : VFXInstanceType("Corona", VFXTypeId(".flc"), 0, 1) {}
    void BindInitParams(VFXInit* init, void* data) override {
        const uint32_t field = TEffectCorona::kAlphaFieldAt;
        SFXHub_ResolveParams(init, data, &field, 1);
    }
};

CoronaType g_coronaType;

// The warning budget is shared by all coronas and is only ever counted down here.
struct CoronaList {
    TEffectCorona* first = nullptr;
    TEffectCorona* last = nullptr;
    int32_t warningsLeft = TEffectCorona::kWarningBudget;
};
CoronaList g_coronas;

// A null name means no texture is wanted and costs no warning. Once the budget is spent, lookups
// go on silently.
QvTexture* FindTexture(const uint8_t* init) {
    const VFXGuid name = VFXGuidFromBytes(init);
    if (name.IsNull()) return nullptr;
    QvTexture* texture = VFXGlue_FindPackedTexture(init);
    if (texture == nullptr && g_coronas.warningsLeft > 0) {
        --g_coronas.warningsLeft;
        Pyra::ReportWarning("TEffectCorona: cannot find texture", name);
    }
    return texture;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attachment

void TEffectScreenSpace::AttachToCorona() {
    if (pCorona != nullptr) return;
    // A released corona stays listed until it is purged, and a new sequencer
    // may take its old one's memory: only a corona its event still holds counts.
    auto live = [this](const TEffectCorona* c) {
        // The null test has to come before the event lookup. Comparing the event's instance with
        // the corona rejects one that is still listed but no longer held by its event.
        return c->pSeq == pSeq && c->argument < argument && pSeq != nullptr &&
               pSeq->Events()[c->argument].pEffectInstance == c;
    };
    // The list is in creation order, so the oldest match wins, not the nearest index: with coronas
    // created for events 0 and then 2, a flare at event 5 joins the one at 0.
    TEffectCorona* corona = TEffectCorona::First();
    while (corona != nullptr && !live(corona)) corona = corona->Next();
    if (corona == nullptr) return;
    TEffectScreenSpace* before = corona->pAttached;
    TEffectScreenSpace* after = nullptr;
    // Finds the sorted place, going past equal indices so that ties keep their order of
    // attachment: with 2, 5, 5 attached, a 3 goes after the 2 and another 5 goes last.
    while (before != nullptr && before->argument <= argument) {
        after = before;
        before = before->pNextAttached;
    }
    pPrevAttached = after;
    pNextAttached = before;
    if (after != nullptr) after->pNextAttached = this; else corona->pAttached = this;
    if (before != nullptr) before->pPrevAttached = this;
    pCorona = corona;
}

void TEffectScreenSpace::Detach() {
    // Makes repeated calls harmless, as when the corona has let go of the effect before the
    // effect's own destructor runs.
    if (pCorona == nullptr) return;
    if (pPrevAttached != nullptr) pPrevAttached->pNextAttached = pNextAttached; else pCorona->pAttached = pNextAttached;
    if (pNextAttached != nullptr) pNextAttached->pPrevAttached = pPrevAttached;
    // A null pCorona is what lets AttachToCorona join again.
    pNextAttached = pPrevAttached = nullptr;
    pCorona = nullptr;
}

// ---------------------------------------------------------------------------
// Corona

TEffectCorona::TEffectCorona(CreateParams* params, const void* data)
    : TEffect(params),
      pInit(static_cast<const uint8_t*>(data)),
      texture(nullptr),
      age(0.0f),
      alpha(1.0f),
      alphaBinding{},
      pListNext(nullptr),
      pListPrev(nullptr),
      pAttached(nullptr) {
    texture = FindTexture(pInit);
    // Keeps only the translation: rotation and scale of the local matrix are dropped.
    const vec4flt t = {{localMatrix.m[12], localMatrix.m[13], localMatrix.m[14]}, 1.0f};
    mat44flt_Identity(&localMatrix);
    localMatrix.m[12] = t.x;
    localMatrix.m[13] = t.y;
    localMatrix.m[14] = t.z;
    const uint32_t flags = VFXInitRead<uint32_t>(pInit, 20);
    // Adding wins when both flags are set. With a local y of 2 and an offset of 3, adding gives 5
    // and setting gives 3.
    if (flags & (kFlag_AddOffset | kFlag_SetOffset)) {
        float offset[3];
        VFXInitReadFloats(pInit, 48, offset, 3);
        for (int i = 0; i < 3; ++i)
            localMatrix.m[12 + i] = (flags & kFlag_AddOffset) ? localMatrix.m[12 + i] + offset[i] : offset[i];
    }
    // Has to follow the edits to the local matrix, or the world matrix would miss them.
    ComputeWorldMatrix();
    SFXHub_BindParam(&alphaBinding, pInit + kAlphaFieldAt);
    // Appending at the tail keeps the creation order that AttachToCorona's search relies on.
    pListPrev = g_coronas.last;
    if (g_coronas.last != nullptr) g_coronas.last->pListNext = this; else g_coronas.first = this;
    g_coronas.last = this;
}

// Each Detach moves pAttached on to the next effect, which ends the loop. An effect left attached
// would keep a dangling pCorona and write through it in its own Detach.
TEffectCorona::~TEffectCorona() {
    while (pAttached != nullptr) pAttached->Detach();
    if (pListPrev != nullptr) pListPrev->pListNext = pListNext; else g_coronas.first = pListNext;
    if (pListNext != nullptr) pListNext->pListPrev = pListPrev; else g_coronas.last = pListPrev;
    pListNext = pListPrev = nullptr;
    SFXHub_UnbindParam(&alphaBinding);
}

TEffect::TType* TEffectCorona::GetType() { return &g_coronaType; }

TEffectCorona* TEffectCorona::First() { return g_coronas.first; }
TEffectCorona* TEffectCorona::Next() const { return pListNext; }
int32_t TEffectCorona::WarningsLeft() { return g_coronas.warningsLeft; }

void TEffectCorona::Update(float dt) {
    const float duration = VFXInitRead<float>(pInit, 24);
    // Tests the age before this step is added, so the end comes one update after the age passes
    // the duration: with duration 1 and steps of 0.4 the age reaches 1.2 in the third update and
    // the corona finishes in the fourth.
    if (duration > 0.0f && age > duration) effectFlags |= kSFXEffectFlag_Finished;
    if (effectFlags & kSFXEffectFlag_Finished) {
        effectFlags |= kSFXEffectFlag_NoSubmit;
        return;
    }
    // Undoes the flag set above, for a corona that runs again after its finished flag was cleared.
    effectFlags &= ~kSFXEffectFlag_NoSubmit;
    age += dt;
    // A bound parameter overrides the constant stored in the init; either is clamped to 0..1.
    alpha = VFXClamp01(SFXHub_IsBound(alphaBinding) ? SFXHub_GetParam(pSeq, 0, &alphaBinding) : VFXInitRead<float>(pInit, 44));
}

void TEffectCorona::Render() {
    // Comes before the alpha test, so the axes show even for a corona too faint to draw.
    if (pSeq != nullptr && (pSeq->flags & kSeqFlag_DebugDraw)) VFXGlue_DrawAxes(&worldMatrix);
    if (!(alpha > kDrawAbove)) return;
    QvCamera* camera = Glue_GetCamera();
    CoronaScreenState state{};
    // A failed begin also skips everything attached; after a passed one, all attached effects get
    // the same screen state.
    if (!Glue_CoronaBegin(this, camera, &state)) return;
    for (TEffectScreenSpace* e = pAttached; e != nullptr; e = e->pNextAttached) e->RenderScreenSpace(camera, &state);
}

void TEffectCorona::Stop() {
    // An age equal to the duration does not pass Update's strict comparison; the flag is what ends
    // the corona.
    age = VFXInitRead<float>(pInit, 24);
    effectFlags |= kSFXEffectFlag_Finished;
}

void TEffectCorona::Restart() { age = 0.0f; }

void TEffectCorona::RelinkTextures() {
    texture = FindTexture(pInit);
    // A named texture that is missing now ends the corona, whereas the constructor lets it go on;
    // a corona without a texture name is unaffected.
    if (texture == nullptr && !VFXGuidFromBytes(pInit).IsNull()) effectFlags |= kSFXEffectFlag_Finished;
}

TEffect::TType* VFXCoronaType() { return &g_coronaType; }
