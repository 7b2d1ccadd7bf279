// Paths, variables, members and targets, and the actions built on them:
// properties, set-target, the timeline, clip duplication and removal, drag.
#include <cstring>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoarray.h"
#include "lumo/lumoconvert.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "lumo/string/stringpool.h"

namespace {

using Interp = LumoActionInterpreter;
using Ctx = LumoActionContext;

constexpr int32_t kPropertyNames[LumoCIH::kNumProperties] = {
    SC__x,     SC__y,           SC__xscale,       SC__yscale,     SC__currentframe, SC__totalframes,
    SC__alpha, SC__visible,     SC__width,        SC__height,     SC__rotation,     SC__target,
    SC__framesloaded, SC__name, SC__droptarget,   SC__url,        SC__highquality,  SC__focusrect,
    SC__soundbuftime, SC__quality, SC__xmouse,    SC__ymouse};

LumoCIH* AsClip(LumoValue* value) {
    return value && value->isCIH() ? static_cast<LumoCIH*>(value) : nullptr;
}

LumoValue* Member(LumoValue* object, const ZuString& name, LumoValue* withTarget) {
    return object ? object->LookupMember(&name, withTarget) : nullptr;
}

bool IsPlainName(const ZuString& name) {
    for (const char* c = name.c_str(); *c; ++c)
        if (*c < '0' || *c == ':') return false;
    return true;
}

LumoNativeHash* TableOf(LumoValue* value) {
    return value && value->ContainsNativeHashVirtual() ? value->GetPropertyTable() : nullptr;
}

// The movie table of the running function (its ParentAnim), or null.
LumoNativeHash* RunningMovieTable() {
    LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction;
    return function ? TableOf(function->GetParentAnim()) : nullptr;
}

void StoreInTable(LumoNativeHash* table, LumoValue* target, const ZuString& name, LumoValue* value) {
    table->Set(&name, value);
    // A handler name marks the table, so that key listeners and clips are
    // asked only for the events they handle.
    if (LumoCIH* clip = AsClip(target))
        LumoGetStageServices().SetEventHandlerFlag(clip, name, value && !value->isUndefined());
    else
        table->UpdateActionFlag(target, &name, !value || value->isUndefined());
}

void Text(LumoValue* value, ZuString* out) { value->ToText(out); }

const ZuString* PropertyName(LumoValue* index) {
    const int32_t i = index->ToNumber();
    if (i < 0 || i >= LumoCIH::kNumProperties) return nullptr;
    return &StringPool::GetString(kPropertyNames[i]);
}

// The clip the go-to actions act on: a clip with-target, else a clip context.
LumoCIH* GotoClip(Ctx* ctx) {
    if (LumoCIH* with = AsClip(ctx->pCurWith)) return with;
    return AsClip(ctx->pCurrentContext);
}

void GoAndStop(LumoCIH* clip, int32_t frame, bool play) {
    LumoStageServices& stage = LumoGetStageServices();
    stage.GotoFrame(clip, frame);
    stage.SetPlaying(clip, play);
}

void ReplaceWith(Ctx* ctx, LumoValue* target) {
    if (target) target->AddRef();
    if (ctx->pCurWith) ctx->pCurWith->Release();
    ctx->pCurWith = target;
    ctx->pRemoveWithAt = nullptr;
}

// Where a member access site last found its name on a plain object: the
// object's table, the shape epoch then, the item holding the value and
// whether that item is the object's own. Sites share a small cache mapped by
// their address; a site another evicts just looks again. A hit needs the
// same table, an unmoved epoch and the item's key with
// text equal to the name's (names are case-blind, so a name spelt another
// way just looks again), so a repeated access costs a few comparisons.
// The key's text is kept too: while the epoch holds, the item and so its
// key live, and a name sharing that text is the key without reading the
// item first.
struct MemberSite {
    const uint8_t* site = nullptr;
    const LumoNativeHash* table = nullptr;
    uint64_t epoch = 0;
    HashItem* item = nullptr;
    const char* key = nullptr;
    bool own = false;
};
constexpr uint32_t kMemberSiteBits = 8;
MemberSite g_memberSites[1u << kMemberSiteBits];

// Sites of one statement lie a byte or two apart: a multiplicative hash
// spreads them over the whole cache.
MemberSite& SiteEntry(const uint8_t* site) {
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;
    return g_memberSites[(uint64_t(reinterpret_cast<uintptr_t>(site)) * kGoldenRatio) >> (64 - kMemberSiteBits)];
}

// The text of a string-value name; null for any other name.
const ZuString* StringName(LumoValue* name) {
    if (name->getVtblIndex() != LumoVFT_StringValue || !name->getIsDefined()) return nullptr;
    return &static_cast<LumoString*>(name)->GetText();
}

// Whether a name may take the plain-object path: it names no link, no
// scope keyword, no text variable ('$') and not the method every object
// answers natively. It depends on the text alone, so a site checks it only
// when it looks, never on a hit.
bool IsPlainMemberName(const ZuString& text) {
    const uint32_t length = text.GetLength();
    if (length == 0 || text.c_str()[0] == '$' || LumoNativeHash::IsLinkName(text)) return false;
    if (LumoFindScopeKeyword(text.c_str(), length)) return false;
    constexpr uint32_t kRegisterClassLength = 13;
    return length != kRegisterClassLength || !text.Equals("registerClass");
}

LumoNativeHash* PlainObjectTable(LumoValue* object) {
    if (object->getVtblIndex() != LumoVFT_Object || !object->getIsDefined()) return nullptr;
    return static_cast<LumoObject*>(object)->GetPropertyTable();
}

// The item a plain object's member lookup finds: its own table, then the
// prototype chain while every link is a plain object or prototype. Null when
// the name is absent or the chain leaves those kinds (the general rules
// then decide).
HashItem* FindPlainMember(LumoNativeHash* table, const ZuString& name, bool* own) {
    *own = true;
    if (HashItem* item = table->FindItem(&name)) return item;
    *own = false;
    constexpr int32_t kMaxLinks = 16;
    LumoValue* link = table->GetProtoLink();
    for (int32_t i = 0; i < kMaxLinks && link; ++i) {
        const uint32_t kind = link->getVtblIndex();
        if (kind != LumoVFT_Object && kind != LumoVFT_Prototype) return nullptr;
        LumoNativeHash* next = static_cast<LumoObject*>(link)->GetPropertyTable();
        if (HashItem* item = next->FindItem(&name)) return item;
        link = next->GetProtoLink();
    }
    return nullptr;
}

// The look of a site whose cache entry missed, caching what it finds.
[[gnu::noinline]] HashItem* SiteLook(MemberSite& entry, const uint8_t* site, LumoNativeHash* table,
                                     const ZuString& name, bool* own, bool variable) {
    const uint64_t epoch = LumoNativeHash::ShapeEpoch();
    const bool plain = IsPlainMemberName(name) && (!variable || IsPlainName(name));
    HashItem* item = plain ? FindPlainMember(table, name, own) : nullptr;
    if (item) entry = MemberSite{site, table, epoch, item, item->mKey.c_str(), *own};
    return item;
}

// Whether a cached key is the name: the same text record, or the same
// short text compared in place (names are a few bytes; no call for them).
[[gnu::always_inline]] inline bool SameName(const ZuString& key, const ZuString& name) {
    if (key.c_str() == name.c_str()) return true;
    const uint32_t length = key.GetLength();
    if (length != name.GetLength()) return false;
    const char* a = key.c_str();
    const char* b = name.c_str();
    for (uint32_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The item the site finds for the name on the table, from its cache entry
// or by looking (and then cached); null when the general rules decide. A
// variable site (`variable`) takes plain names only, never paths. Every
// member access of a running loop asks here, so the hit is inline in its
// callers and only a miss calls out.
[[gnu::always_inline]] inline HashItem* SiteMember(const uint8_t* site, LumoNativeHash* table, const ZuString& name,
                                                   bool* own, bool variable = false) {
    MemberSite& entry = SiteEntry(site);
    if (entry.site == site && entry.table == table && entry.epoch == LumoNativeHash::ShapeEpoch() &&
        (entry.key == name.c_str() || SameName(entry.item->mKey, name))) {
        *own = entry.own;
        return entry.item;
    }
    return SiteLook(entry, site, table, name, own, variable);
}

// The target and leaf of a name: the context and the name itself for a
// plain name, else as the path splits.
LumoValue* TargetOf(Interp* in, LumoValue* context, LumoValue* withTarget, const ZuString& name, bool bPlainName,
                    ZuString* leaf, bool* absolute) {
    if (!bPlainName) return in->SplitPath(context, withTarget, name, leaf, absolute);
    *leaf = name;
    return context;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline LumoValue* SiteValue(const uint8_t* site, LumoValue* object, LumoValue* name,
                                                   bool variable) {
    LumoNativeHash* table = PlainObjectTable(object);
    const ZuString* text = table ? StringName(name) : nullptr;
    bool own = false;
    HashItem* item = text ? SiteMember(site, table, *text, &own, variable) : nullptr;
    return item ? item->mValue : nullptr;
}

}  // namespace

LumoValue* LumoSiteMember(const uint8_t* site, LumoValue* object, LumoValue* name) {
    return SiteValue(site, object, name, false);
}

namespace {

// The own member of a plain object that a store site finds, with its table
// and name; null when the general rules must decide.
[[gnu::always_inline]] inline HashItem* SiteOwnMember(const uint8_t* site, LumoValue* object, LumoValue* name,
                                                      LumoNativeHash** table, const ZuString** plain) {
    *table = object != gpObjectPrototype ? PlainObjectTable(object) : nullptr;
    *plain = *table ? StringName(name) : nullptr;
    if (!*plain) return nullptr;
    bool own = false;
    HashItem* item = SiteMember(site, *table, **plain, &own);
    return item && own ? item : nullptr;
}

}  // namespace

bool LumoSiteStoreMember(const uint8_t* site, LumoValue* object, LumoValue* name, LumoValue* value) {
    LumoNativeHash* table = nullptr;
    const ZuString* plain = nullptr;
    HashItem* item = SiteOwnMember(site, object, name, &table, &plain);
    if (!item) return false;
    LumoNativeHash::ReplaceItemValue(item, value);
    table->UpdateActionFlag(object, plain, value->isUndefined());
    return true;
}

bool LumoSiteStoreMemberWord(const uint8_t* site, LumoValue* object, LumoValue* name, LumoSlot word) {
    LumoNativeHash* table = nullptr;
    const ZuString* plain = nullptr;
    HashItem* item = SiteOwnMember(site, object, name, &table, &plain);
    if (!item) return false;
    // A number the table alone holds takes the new number in place: the
    // member still holds a number value and no one else can see the old
    // one, and a defined value replaced by a defined one moves no flag.
    if (item->mValue && LumoSlots::Overwrite(item->mValue, word)) return true;
    LumoValue* value = LumoSlots::Box(word);
    if (!value) return false;
    LumoNativeHash::ReplaceItemValue(item, value);
    table->UpdateActionFlag(object, plain, false);
    return true;
}

LumoValue* LumoSiteVariable(const uint8_t* site, LumoValue* context, LumoValue* name) {
    // A call with a scope to look in leaves the name to the general rules.
    if (!context || LumoFrameStack::StartScope(LumoScriptFunction::spCurrentFunction)) return nullptr;
    return SiteValue(site, context, name, true);
}

LumoValue* LumoActionInterpreter::SplitPath(LumoValue* context, LumoValue* withTarget, const ZuString& name,
                                            ZuString* leaf, bool* absolute) {
    *absolute = false;
    if (!withTarget && IsPlainName(name)) {
        *leaf = name;
        return context;
    }
    const char* text = name.c_str();
    const uint32_t length = name.GetLength();
    LumoValue* current = context;
    uint32_t i = 0;
    if (length > 0 && text[0] == '/') {
        current = LumoGetLevel(0);
        *absolute = true;
        i = 1;
    }
    bool looked = false;
    ZuString segment;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c == '.' && i + 1 < length && text[i + 1] == '.') {
            segment.AppendN(text + i, 2);
            ++i;
        } else if (c == '.') {
            current = Member(current, segment, looked ? nullptr : withTarget);
            looked = true;
            segment.Clear();
            if (!current) {
                leaf->Clear();
                return nullptr;
            }
        } else if (c == ':') {
            if (LumoValue* found = Member(current, segment, looked ? nullptr : withTarget)) {
                *leaf = ZuString(text + i + 1);
                return found;
            }
            segment.Clear();
        } else {
            segment.AppendN(&c, 1);
        }
    }
    *leaf = segment;
    return !looked && withTarget ? withTarget : current;
}

LumoValue* LumoActionInterpreter::ResolveTargetPath(LumoValue* context, LumoValue* withTarget, const ZuString& path) {
    if (path.GetLength() == 0) return context;
    ZuString leaf;
    bool absolute = false;
    LumoValue* target = SplitPath(context, withTarget, path, &leaf, &absolute);
    if (!target) return nullptr;
    LumoValue* found = Member(target, leaf, withTarget);
    if (found && (found->ContainsNativeHashVirtual() || found->isCIH())) return found;
    return nullptr;
}

LumoValue* LumoActionInterpreter::ResolveTarget(LumoValue* context, LumoValue* withTarget, LumoValue* value) {
    if (!value) return nullptr;
    if (value->isCIH() || value->ContainsNativeHashVirtual()) return value;
    LumoString* path = value->isString() ? value->AsString() : nullptr;
    return path ? ResolveTargetPath(context, withTarget, path->GetText()) : nullptr;
}

LumoValue* LumoActionInterpreter::GetVariable(LumoValue* context, LumoValue* withTarget, const ZuString& name,
                                              int32_t flag, bool bSearchLocals, bool bPlainName) {
    if (LumoCIH* clip = AsClip(context)) {
        LUMO_ASSERT_MSG(clip->isButtonInst() || clip->isSpriteInstBase() || clip->isLevelInst() || clip->isTextInst(),
                        "!pContext || !pContext->isCIH() || pContext->isButtonInst() || "
                        "pContext->isSpriteInstBase() || pContext->isLevelInst() || pContext->isTextInst()");
    }
    if (name.GetLength() > 0 && name.c_str()[0] == '$') {
        LumoValue* text = LumoNewString(name.c_str());
        return text ? text : gpUndefinedValue;
    }
    ZuString leaf;
    bool absolute = false;
    LumoValue* target = TargetOf(this, context, withTarget, name, bPlainName, &leaf, &absolute);
    if (leaf.GetLength() == 0) return target ? target : gpUndefinedValue;
    if (absolute && target)
        if (LumoValue* found = Member(target, leaf, withTarget)) return found;
    LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction;
    if (bSearchLocals && function)
        if (LumoValue* found = LumoFrameStack::LookupScoped(function, &leaf)) return found;
    if (!target || target->isUndefined())
        return withTarget ? GetVariable(context, nullptr, name, flag, true, false) : gpUndefinedValue;
    LumoValue* found = target->GetNativeMember(context, &leaf);
    if (!found) found = Member(target, leaf, withTarget);
    if (found) return found;
    if (withTarget) return GetVariable(context, nullptr, name, flag, true, false);
    if (!target->isCIH() && function && !bPlainName)
        if (LumoNativeHash* table = RunningMovieTable())
            if (LumoValue* movieValue = table->Lookup(&leaf)) return movieValue;
    if (gLumoFuncs.pfnUndefinedVariable) gLumoFuncs.pfnUndefinedVariable(name.c_str());
    return gpUndefinedValue;
}

bool LumoActionInterpreter::SetVariable(LumoValue* context, LumoValue* withTarget, const ZuString& name,
                                        LumoValue* value, bool bDirect, bool bSearchLocals, bool bPlainName) {
    ZuString leaf;
    bool absolute = false;
    LumoValue* target = TargetOf(this, context, withTarget, name, bPlainName, &leaf, &absolute);
    if (!target) return false;
    LumoCIH* clip = AsClip(target);
    if (clip && clip->isShapeInst()) return false;
    if (target->getIsDefined() && target->SetNativeMember(&leaf, value)) return true;
    LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction;
    if (!bDirect) {
        if (function)
            LumoFrameStack::DefineLocal(function, &leaf, value);
        else if (LumoNativeHash* table = TableOf(target))
            StoreInTable(table, target, leaf, value);
        return true;
    }
    if (bSearchLocals && function && LumoFrameStack::SetIfDefined(function, &leaf, value)) return true;
    if (LumoNativeHash* table = TableOf(target)) {
        StoreInTable(table, target, leaf, value);
        // Methods of Object must not inherit from Object.prototype through their own prototypes.
        if (target == gpObjectPrototype && value && value->isScriptFunction())
            if (LumoNativeHash* own = TableOf(value))
                if (LumoNativeHash* proto = TableOf(own->GetPrototypeLink())) proto->SetProtoLink(nullptr);
        return true;
    }
    if (!clip && function && !bPlainName) {
        if (LumoNativeHash* table = RunningMovieTable()) table->Set(&leaf, value);
        return true;
    }
    if (clip && clip->isButtonInst()) {
        LUMO_REPORT("false && \"SHOULD NOT GET HERE ANYMORE\"");
        if (LumoNativeHash* table = LumoGetStageServices().GetButtonPropertyTable(clip)) table->Set(&leaf, value);
    }
    return true;
}

void LumoActionInterpreter::BuildTargetPath(LumoCIH* clip, ZuString* text, bool bDots) {
    LUMO_CHECK_MSG(clip && (clip->isSpriteInstBase() || clip->isButtonInst() || clip->isLevelInst() || clip->isTextInst()), ,
                   "pClip->isSpriteInstBase() || pClip->isButtonInst() || pClip->isLevelInst() || pClip->isTextInst()");
    // Instances nest as deep as the movie makes them: walk the parents with a loop.
    std::vector<LumoCIH*> chain;
    for (LumoCIH* at = clip; at; at = at->mpParent) chain.push_back(at);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        LumoCIH* at = *it;
        if (!at->mpParent) {
            if (bDots || at->GetDepth() != 0) text->AppendFormat("_level%d", at->GetDepth());
            continue;
        }
        if (at->mName.GetLength() == 0) {
            at->mName.Format("instance%ld", static_cast<long>(at->GetDepth()));
            if (LumoNativeHash* table = TableOf(at->mpParent)) table->Set(&at->mName, at);
        }
        text->Append(bDots ? "." : "/");
        text->Append(at->mName);
    }
}

void LumoActionInterpreter::GetTargetPath(LumoCIH* clip, ZuString* text) {
    text->Clear();
    BuildTargetPath(clip, text, false);
    if (text->GetLength() == 0) *text = "/";
}

void LumoActionInterpreter::GetTargetPathDots(LumoCIH* clip, ZuString* text) {
    text->Clear();
    BuildTargetPath(clip, text, true);
    LUMO_ASSERT_MSG(text->GetLength() != 0, "sBuf.Size() != 0");
}

void LumoActionInterpreter::CloneSprite(LumoValue* context, LumoValue* withTarget, LumoValue* source,
                                        LumoValue* name, int32_t depth, LumoValue* initObject) {
    LumoCIH* clip = AsClip(ResolveTarget(context, withTarget, source));
    if (!clip || !clip->mpParent) return;
    ZuString newName;
    Text(name, &newName);
    LumoStageServices& stage = LumoGetStageServices();
    LumoCIH* copy = stage.PlaceClone(clip, clip->mpParent, depth, newName, initObject);
    if (copy) {
        copy->mMatrix = clip->mMatrix;
        copy->mColour = clip->mColour;
    }
    stage.RegisterNewInstances();
}

namespace LumoActions {

void GetVariable(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* name = in->stack.Top();
    if (name->isUndefined()) return;
    ZuString text;
    Text(name, &text);
    in->PopNAndPush(1, in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, text, 1, true, false));
}

void SetVariable(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    ZuString text;
    Text(in->stack.Peek(1), &text);
    in->SetVariable(ctx->pCurrentContext, ctx->pCurWith, text, in->stack.Peek(0), true, true, false);
    in->PopN(2);
    LumoEndOfStatement(in);
}

void DefineLocal(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    ZuString text;
    Text(in->stack.Peek(1), &text);
    if (LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction)
        LumoFrameStack::DefineLocal(function, &text, in->stack.Peek(0));
    else
        in->SetVariable(ctx->pCurrentContext, ctx->pCurWith, text, in->stack.Peek(0), true, true, false);
    in->PopN(2);
}

void DefineLocal2(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    ZuString text;
    Text(in->stack.Top(), &text);
    if (LumoScriptFunction* function = LumoScriptFunction::spCurrentFunction) {
        if (!LumoFrameStack::HasLocal(function, &text)) LumoFrameStack::DefineLocal(function, &text, gpUndefinedValue);
    } else if (in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, text, 0, true, false)->isUndefined()) {
        in->SetVariable(ctx->pCurrentContext, ctx->pCurWith, text, gpUndefinedValue, false, true, false);
    }
    in->Pop();
}

void GetMember(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    LumoValue* name = in->stack.Peek(0);
    LumoValue* object = in->stack.Peek(1);
    if (LumoValue* member = LumoSiteMember(ctx->pInstruction - 1, object, name))
        return in->PopNAndPush(2, member);
    LumoValue* result = gpUndefinedValue;
    if (!name->isUndefined() && !object->isUndefined()) {
        ZuString text;
        if (object->isArray() && (name->isInteger() || name->isFloat())) {
            result = static_cast<LumoArray*>(object)->GetElement(name->ToNumber());
        } else if (object->isExtern()) {
            Text(name, &text);
            LumoValue* host = gLumoFuncs.pfnGetExternVariable ? gLumoFuncs.pfnGetExternVariable(text.c_str()) : nullptr;
            if (host) result = host;
        } else {
            Text(name, &text);
            result = in->GetVariable(object, nullptr, text, 1, false, true);
        }
    }
    in->PopNAndPush(2, result ? result : gpUndefinedValue);
}

void SetMember(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    const uint8_t* site = ctx->pInstruction - 1;
    const LumoSlot word = in->stack.PeekSlot(0), nameSlot = in->stack.PeekSlot(1), objectSlot = in->stack.PeekSlot(2);
    if (!LumoSlots::IsValue(word) && LumoSlots::IsValue(nameSlot) && LumoSlots::IsValue(objectSlot) &&
        LumoSiteStoreMemberWord(site, LumoSlots::AsValue(objectSlot), LumoSlots::AsValue(nameSlot), word)) {
        in->PopN(3);
        return LumoEndOfStatement(in);
    }
    LumoValue* value = in->stack.Peek(0);
    LumoValue* name = in->stack.Peek(1);
    LumoValue* object = in->stack.Peek(2);
    if (LumoSiteStoreMember(site, object, name, value)) {
        in->PopN(3);
        return LumoEndOfStatement(in);
    }
    ZuString text;
    Text(name, &text);
    if (object->isArray() && (name->isInteger() || name->isFloat())) {
        static_cast<LumoArray*>(object)->SetElement(name->ToNumber(), value);
    } else if (!object->ContainsNativeHashVirtual() && !object->isCIH()) {
        if (object->isExtern() && gLumoFuncs.pfnSetExternVariable) {
            ZuString valueText;
            Text(value, &valueText);
            gLumoFuncs.pfnSetExternVariable(text.c_str(), valueText.c_str());
        }
    } else {
        in->SetVariable(object, ctx->pCurWith, text, value, true, false, true);
        if (text == "__proto__" && (object->isObject() || object->isCIH())) object->SetProtoOverridden(true);
    }
    in->PopN(3);
    LumoEndOfStatement(in);
}

void GetProperty(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 2)) return;
    const ZuString* property = PropertyName(in->stack.Peek(0));
    LumoValue* target = in->ResolveTarget(ctx->pCurrentContext, ctx->pCurWith, in->stack.Peek(1));
    LumoValue* result = gpUndefinedValue;
    if (target && property) result = in->GetVariable(target, ctx->pCurWith, *property, 1, true, false);
    in->PopNAndPush(2, result);
}

void SetProperty(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    const ZuString* property = PropertyName(in->stack.Peek(1));
    LumoValue* target = in->ResolveTarget(ctx->pCurrentContext, ctx->pCurWith, in->stack.Peek(2));
    if (target && property) in->SetVariable(target, ctx->pCurWith, *property, in->stack.Peek(0), true, true, false);
    in->PopN(3);
}

void SetTarget(Interp* in, Ctx* ctx) {
    const char* text = LumoReadTextOperand(ctx);
    if (!*text) return ReplaceWith(ctx, nullptr);
    LUMO_CHECK_MSG(!ctx->pCurWith, , "!pLocalContext->pCurWith");
    LumoValue* target = nullptr;
    if (text[0] == '/' || text[0] == '.') {
        LumoCIH* clip = AsClip(ctx->pCurrentContext);
        for (const char* c = text; *c;) {
            if (*c == '/') {
                ++c;
            } else if (c[0] == '.' && c[1] == '.') {
                if (clip && clip->mpParent) clip = clip->mpParent;
                c += 2;
            } else {
                break;
            }
        }
        target = clip;
    } else {
        uint32_t length = static_cast<uint32_t>(std::strlen(text));
        while (length > 0 && text[length - 1] == '/') --length;
        ZuString trimmed;
        trimmed.AppendN(text, length);
        target = in->ResolveTargetPath(ctx->pCurrentContext, nullptr, trimmed);
    }
    LUMO_CHECK_MSG(target, , "pTarget");
    ReplaceWith(ctx, target);
}

void SetTarget2(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    ZuString text;
    Text(in->stack.Top(), &text);
    if (text.GetLength() == 0) {
        ReplaceWith(ctx, nullptr);
    } else if (ctx->pCurWith) {
        LUMO_REPORT("!pLocalContext->pCurWith");
    } else if (LumoValue* target = in->ResolveTargetPath(ctx->pCurrentContext, ctx->pCurWith, text)) {
        ReplaceWith(ctx, target);
    } else {
        LUMO_REPORT("pTarget");
    }
    in->Pop();
}

void NextFrame(Interp*, Ctx* ctx) {
    if (LumoCIH* clip = AsClip(ctx->pCurrentContext))
        GoAndStop(clip, LumoGetStageServices().GetCurrentFrame(clip) + 1, false);
}

void PreviousFrame(Interp*, Ctx* ctx) {
    if (LumoCIH* clip = AsClip(ctx->pCurrentContext))
        GoAndStop(clip, LumoGetStageServices().GetCurrentFrame(clip) - 1, false);
}

void Play(Interp*, Ctx* ctx) {
    LumoCIH* context = AsClip(ctx->pCurrentContext);
    if (!ctx->pCurrentContext || ctx->pCurrentContext->isUndefined() || (context && context->isLevelInst())) return;
    if (LumoCIH* clip = GotoClip(ctx)) LumoGetStageServices().SetPlaying(clip, true);
}

void Stop(Interp*, Ctx* ctx) {
    LumoCIH* clip = AsClip(ctx->pCurrentContext);
    if (!clip || clip->isLevelInst()) return;
    LumoGetStageServices().SetPlaying(clip, false);
}

void GotoFrame(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    ctx->pInstruction = at + 4;
    if (LumoCIH* clip = GotoClip(ctx)) GoAndStop(clip, static_cast<int32_t>(LumoStream::ReadU32(at)), false);
    LumoEndOfStatement(in);
}

void GoToLabel(Interp*, Ctx* ctx) {
    const char* label = LumoReadTextOperand(ctx);
    LumoCIH* clip = GotoClip(ctx);
    if (!clip) return;
    const int32_t frame = LumoGetStageServices().FindFrameLabel(clip, label);
    if (frame >= 0) GoAndStop(clip, frame, false);
}

// The frame a frame value names: a label (with an optional target path and
// colon) in the named sprite's labels, or an integer frame. -1 when none.
int32_t FrameOf(Interp* in, Ctx* ctx, LumoValue* value, LumoCIH** named) {
    if (value->isString()) {
        LumoString* label = value->AsString();
        if (!label) return -1;
        ZuString leaf;
        bool absolute = false;
        LumoCIH* target =
            AsClip(in->SplitPath(ctx->pCurrentContext, ctx->pCurWith, label->GetText(), &leaf, &absolute));
        if (!target || !target->isSpriteInstBase()) return -1;
        *named = target;
        return LumoGetStageServices().FindFrameLabel(target, leaf.c_str());
    }
    if (value->isInteger()) return value->ToNumber();
    return -2;
}

void GotoFrame2(Interp* in, Ctx* ctx) {
    const uint8_t* at = LumoAlignOperand(ctx);
    ctx->pInstruction = at + 4;
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoCIH* named = nullptr;
    const int32_t frame = FrameOf(in, ctx, in->stack.Top(), &named);
    LumoCIH* clip = GotoClip(ctx);
    if (clip && frame >= 0) GoAndStop(clip, frame, LumoStream::ReadU32(at) != 0);
    in->Pop();
}

void Call(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoCIH* named = nullptr;
    const int32_t frame = FrameOf(in, ctx, in->stack.Top(), &named);
    if (frame == -2) LUMO_REPORT("NOT_REACHED");
    LumoCIH* context = AsClip(ctx->pCurrentContext);
    if (frame >= 0 && context) LumoGetStageServices().CallFrameActions(named ? named : context, frame, context);
    in->Pop();
}

void TargetPath(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* target = in->ResolveTarget(ctx->pCurrentContext, ctx->pCurWith, in->stack.Top());
    LumoValue* result = gpUndefinedValue;
    if (LumoCIH* clip = AsClip(target)) {
        ZuString path;
        in->GetTargetPathDots(clip, &path);
        result = LumoNewString(path.c_str());
    } else if (target) {
        result = LumoNewString("");
    }
    in->PopNAndPush(1, result ? result : gpUndefinedValue);
}

void CloneSprite(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    in->CloneSprite(ctx->pCurrentContext, ctx->pCurWith, in->stack.Peek(2), in->stack.Peek(1),
                    in->stack.Peek(0)->ToNumber());
    in->PopN(3);
}

void RemoveSprite(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 1)) return;
    LumoValue* value = in->stack.Top();
    if (!value->isUndefined())
        if (LumoCIH* clip = AsClip(in->ResolveTarget(ctx->pCurrentContext, ctx->pCurWith, value)))
            LumoGetStageServices().RemoveInstance(clip);
    in->Pop();
}

void StartDrag(Interp* in, Ctx* ctx) {
    if (!LumoHasOperands(in, ctx, 3)) return;
    LumoValue* constrain = in->stack.Peek(2);
    const int32_t operands = constrain->isInteger() ? 7 : 3;
    if (!LumoHasOperands(in, ctx, operands)) return;
    LumoValue* value = in->stack.Top();
    if (value->isString()) {
        LumoString* name = value->AsString();
        value = name ? in->GetVariable(ctx->pCurrentContext, ctx->pCurWith, name->GetText(), 1, true, false) : nullptr;
    }
    LumoCIH* clip = AsClip(value);
    LumoDragState* drag = LumoGetStageServices().GetDragState();
    if (!clip) LUMO_REPORT("pTarget->isCIH()");
    if (clip && drag) {
        LumoBeginDrag(drag, clip, in->stack.Peek(1)->isInteger());
        if (operands == 7) {
            drag->bottom = in->stack.Peek(3)->ToFloat();
            drag->right = in->stack.Peek(4)->ToFloat();
            drag->top = in->stack.Peek(5)->ToFloat();
            drag->left = in->stack.Peek(6)->ToFloat();
        }
    }
    in->PopN(operands);
}

void EndDrag(Interp*, Ctx*) {
    LumoDragState* drag = LumoGetStageServices().GetDragState();
    if (!drag) return;
    LumoValue* old = drag->pTarget;
    drag->pTarget = gpUndefinedValue;
    if (old) old->Release();
}

}  // namespace LumoActions
