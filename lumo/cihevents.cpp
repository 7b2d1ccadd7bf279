// Clip events of sprite instances: the timeline's clip actions and the
// script's handler functions, queued on the player's action queue.
#include <cstring>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostacks.h"
#include "lumo/string/stringpool.h"

namespace {

struct HandlerRow {
    uint32_t mask;
    int32_t name;  // the name's string constant: no string is built per event
};
// The first row whose mask meets the event names its handler.
constexpr HandlerRow kHandlers[] = {
    {LumoCIH::kEventEnterFrame, SC_onEnterFrame}, {LumoCIH::kEventKeyUp, SC_onKeyUp},
    {LumoCIH::kEventKeyDown, SC_onKeyDown},       {LumoCIH::kEventLoad, SC_onLoad},
    {LumoCIH::kEventUnload, SC_onUnload},         {LumoCIH::kEventData, SC_onData},
};


// The name's value along the table's __proto__ chain (not the table itself).
LumoValue* LookupInherited(LumoNativeHash* table, const ZuString& name) {
    LumoValue* found = nullptr;
    LumoWalkProtoChain(table->GetProtoLink(), [&](LumoValue* p) {
        LumoNativeHash* t = p->ContainsNativeHashVirtual() ? p->GetPropertyTable() : nullptr;
        found = t ? t->Lookup(&name) : nullptr;
        return found != nullptr || t == nullptr;
    });
    return found;
}

bool IsFunction(const LumoValue* value) {
    return value && !value->isUndefined() && (value->isScriptFunction() || value->isNativeFunction());
}

uint32_t ReadWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Calls the function on the instance with no arguments before returning,
// under a debug frame of that label; its result is dropped.
void CallAtOnce(LumoCIH* instance, LumoValue* function, const char* label) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    const int32_t base = in.stack.GetSize();
    LumoActionsInfo info;
    info.pContext = instance;
    info.szName = label;
    LumoValue** mark = in.BeginNamedActions(info);
    in.CallFunction(instance, function, 0);
    in.EndNamedActions(mark, info);
    if (in.stack.GetSize() > base) in.PopN(in.stack.GetSize() - base);
}

// Initialise, construct and unload code runs before the event returns: as
// a call of a function over the stream, bound to the instance, that no one
// else holds.
void RunNow(LumoCIH* instance, const uint8_t* stream, bool initialize) {
    auto* function = new LumoScriptFunctionByteCode(stream, -1, 0, nullptr, initialize ? "onLoad" : "onUnload",
                                                    instance, nullptr);
    function->AddRef();
    CallAtOnce(instance, function, "LumoClipEvents");
    LUMO_ASSERT_MSG(function->getRefCount() == 1, "pFuncValue->getRefCount() == 1");
    function->Release();
}

}  // namespace

bool LumoCIH::HasClipEventListener(uint32_t mask) {
    if (LumoSpriteInstBase* sprite = LumoGetSpriteData(this))
        if (sprite->nClipEventMask & mask) return true;
    LumoNativeHash* table = GetPropertyTable();
    if (!table) return false;
    if (table->GetActionFlags() & mask) return true;
    LumoValue* proto = table->GetProtoLink();
    LumoNativeHash* protoTable =
        proto && proto->ContainsNativeHashVirtual() ? proto->GetPropertyTable() : nullptr;
    return protoTable && (protoTable->GetActionFlags() & mask);
}

void LumoCIH::AddHandlerMask(uint32_t bits) {
    if (LumoNativeHash* table = GetPropertyTable()) table->SetActionFlags(bits);
}

void LumoCIH::RemoveHandlerMask(uint32_t bits) {
    if (LumoNativeHash* table = GetPropertyTable()) table->ClearActionFlags(bits);
}

bool LumoCIH::RegisterInheritedHandlers() {
    LumoNativeHash* table = GetPropertyTable();
    if (!table) return false;
    bool keys = false;
    for (const HandlerRow& row : kHandlers) {
        if ((row.mask & kTimelineEvents) != row.mask || (table->GetActionFlags() & row.mask)) continue;
        if (!LookupInherited(table, StringPool::GetString(row.name))) continue;
        table->SetActionFlags(row.mask);
        keys |= (row.mask & kKeyEvents) != 0;
    }
    return keys;
}

void LumoCIH::RunUnloadEvent() {
    if (isUndefined() || getVtblIndex() != LumoVFT_CharSpriteInst) return;
    FireClipEvent(kEventUnload, 0, false);
    LumoNativeHash* table = GetPropertyTable();
    if (!table) return;
    const ZuString name("onUnload");
    LumoValue* handler = table->Lookup(&name);
    if (!handler) handler = LookupInherited(table, name);
    if (!handler || handler->isUndefined() || !handler->isScriptFunction()) return;
    handler->AddRef();
    CallAtOnce(this, handler, "onUnload");
    handler->Release();
}

bool LumoCIH::FireClipEvent(uint32_t mask, uint32_t argument, bool bCallHandler) {
    if (isUndefined() || !isSpriteInstBase() || !gpPool) return false;
    if (!HasClipEventListener(mask)) return false;
    LumoActionPool& queue = gpPool->actionPool;
    bool fired = false;

    LumoSpriteInstBase* sprite = LumoGetSpriteData(this);
    const LumoMovie* movie = sprite && sprite->pCharacter ? sprite->pCharacter->pMovie : nullptr;
    if (movie && sprite->pClipActions) {
        // The list and its streams were checked when the movie loaded.
        namespace C = LumoMovieFormat::ClipActions;
        const uint32_t count = ReadWord(sprite->pClipActions + C::nCount);
        const uint32_t events = ReadWord(sprite->pClipActions + C::aEventActions);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = events + i * C::kEventSize;
            const uint32_t flags = movie->Word(record + C::kEventFlags) & mask;
            if (!flags) continue;
            const uint8_t* stream = movie->pImage + movie->Word(record + C::kEventStream);
            if (flags & kEventEnterFrame) {
                queue.PushFrontActions(stream, this, 0, argument);
            } else if (flags & kEventKeyPress) {
                if (movie->Word(record + C::kEventKey) != argument >> 17) continue;
                queue.PushFrontActions(stream, this, 0, argument);
            } else if (flags & (kEventUnload | kEventInitialize | kEventConstruct)) {
                RunNow(this, stream, (flags & kEventInitialize) != 0);
            } else {
                queue.PushBackActions(stream, this, 0, argument);
            }
            fired = true;
        }
    }

    if (!bCallHandler) return fired;
    const HandlerRow* row = nullptr;
    for (const HandlerRow& r : kHandlers)
        if (r.mask & mask) {
            row = &r;
            break;
        }
    LumoNativeHash* table = GetPropertyTable();
    if (!row || !table) return fired;
    const ZuString& name = StringPool::GetString(row->name);
    if (LumoValue* own = table->Lookup(&name); IsFunction(own)) {
        queue.PushFrontFunction(this, own, 0, 0, argument);
        return true;
    }
    LumoValue* inherited = LookupInherited(table, name);
    if (!inherited || inherited->isUndefined() || !inherited->isScriptFunction()) return fired;
    // A handler bound to another instance runs as a copy bound to this one;
    // the queue's reference, which the collector follows, keeps the copy.
    auto* function = static_cast<LumoScriptFunction*>(inherited);
    if (function->GetCIH() && function->GetCIH() != this)
        if (LumoScriptFunction* copy = function->Clone(this)) inherited = copy;
    queue.PushFrontFunction(this, inherited, 0, 0, argument);
    if (row->mask == kEventLoad) queue.PushBackFunction(this, inherited, 0, 0, argument);
    return true;
}

namespace {

// The name of the first export of the character's movie that exports it; null for none.
const char* ExportNameOf(const LumoCharDef* character) {
    const LumoMovie* movie = character ? character->pMovie : nullptr;
    if (!movie) return nullptr;
    namespace F = LumoMovieFormat;
    const uint32_t count = movie->Word(movie->nMain + F::Animation::nExports);
    const uint32_t array = movie->Word(movie->nMain + F::Animation::aExports);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = array + i * F::Export::kSize;
        const uint32_t id = movie->Word(at + F::Export::nID);
        if (id < movie->apCharacters.size() && movie->apCharacters[id] == character)
            return movie->Text(movie->Word(at + F::Export::szName));
    }
    return nullptr;
}

}  // namespace

void LumoCIH::InitInstance() {
    if (!isSpriteInstBase()) return;
    LumoSpriteInstBase* sprite = LumoGetSpriteData(this);
    if (sprite && sprite->bOwnsCharacter) return;
    LumoNativeHash* table = GetPropertyTable();
    if (!table) return;
    if (auto* prototype = new LumoPrototype()) table->SetPrototypeLink(prototype);
    if (gpMovieClipPrototype) table->SetProtoLink(gpMovieClipPrototype);

    const char* exportName = sprite ? ExportNameOf(sprite->pCharacter) : nullptr;
    LumoValue* cls = nullptr;
    if (exportName && gpRegisteredClasses) {
        const ZuString key(exportName);
        cls = gpRegisteredClasses->Lookup(&key);
    }
    if (cls && !cls->isUndefined()) {
        LumoNativeHash* classTable = cls->ContainsNativeHashVirtual() ? cls->GetPropertyTable() : nullptr;
        if (LumoValue* prototype = classTable ? classTable->GetPrototypeLink() : nullptr)
            table->SetProtoLink(prototype);
        // Held across the frame and the constructor: scripts may unregister it.
        cls->AddRef();
        LumoAdvanceSprite(this);
        SetProtoOverridden(true);
        if (!isUndefined()) CallAtOnce(this, cls, exportName);
        cls->Release();
    }
    // An inherited key handler makes the clip one that input reaches.
    if (RegisterInheritedHandlers() && gpPool) gpPool->AddToInputSet(this);
}
