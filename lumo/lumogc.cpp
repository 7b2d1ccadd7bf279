// The global reference visitor, the collector and the value-graph dumps.
#include "lumo/lumogc.h"

#include <cstring>
#include <unordered_map>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"

// Collects unreachable values by mark and sweep, and prints the same value graph as tagged text.
// Both jobs share one hook: MarkReferences on a value is expected to report through
// LumoVisitReference, and the visitor installed here decides whether a report marks or prints.
// Sweep marks from the roots, makes unmarked values drop their references, and only then deletes
// them. CleanAll does the last two steps for the whole heap. The visitor, mark stack and dump
// pointers are global, so they must be set up and reset around each walk.
LumoReferenceVisitor gpReferenceVisitor = nullptr;

void LumoVisitReference(LumoValue* referrer, LumoValue* value, const char* name) {
    // With no visitor installed a report is dropped, so walking references outside a VisitorScope
    // has no effect through this function.
    if (gpReferenceVisitor) gpReferenceVisitor(referrer, value, name);
}

namespace {

// This is the largest 32-bit value, printed as FROM when a reference has no referrer; serials
// count up from 1, well away from it.
constexpr uint32_t kNoReferrer = 4294967295u;
constexpr uint32_t kFirstMarkCapacity = 256;

int32_t sDumpCounter = 0;

// Values waiting for their references to be marked. Chains of values can be
// as long as the heap, so marking works from this stack instead of
// recursing; it lives in host memory for one collection.
struct MarkStack {
    LumoValue** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    // On failure the stack is unchanged and the value is not stored, so the caller has to deal
    // with it.
    bool Push(LumoValue* value) {
        if (count == capacity && !Grow()) return false;
        items[count++] = value;
        return true;
    }
    bool Grow() {
        // Capacity goes 0, 256, 512 and so on. Doubling 2147483648 would wrap to 0, which the test
        // below rejects as smaller than the current capacity.
        const uint32_t bigger = capacity ? capacity * 2 : kFirstMarkCapacity;
        if (!gLumoFuncs.pfnMemAlloc || bigger < capacity) return false;
        auto* grown = static_cast<LumoValue**>(gLumoFuncs.pfnMemAlloc(bigger * sizeof(LumoValue*)));
        if (!grown) return false;
        if (items) std::memcpy(grown, items, count * sizeof(LumoValue*));
        // The old array may go only after the copy. Free also zeroes capacity, so the new array
        // and size are set after it; count is kept.
        Free();
        items = grown;
        capacity = bigger;
        return true;
    }
    void Free() {
        if (items && gLumoFuncs.pfnMemFree) gLumoFuncs.pfnMemFree(items);
        items = nullptr;
        capacity = 0;
    }
};

MarkStack sMarkStack;

// Marks the value's references, and theirs, until nothing is left to walk.
void MarkFrom(LumoValue* value) {
    // The first value is walked directly and the visitor pushes what it reaches. The loop takes an
    // entry off before walking it, since that walk may push more and move the array.
    value->MarkReferences();
    while (sMarkStack.count > 0) sMarkStack.items[--sMarkStack.count]->MarkReferences();
}

LumoValue* FirstValue() {
    // Without a pool manager this gives null, so ForEachValue does nothing and NextValue never
    // touches the missing manager.
    return gpGCPoolManager ? static_cast<LumoValue*>(gpGCPoolManager->FirstAllocated()) : nullptr;
}
LumoValue* NextValue(LumoValue* value) { return static_cast<LumoValue*>(gpGCPoolManager->NextAllocated(value)); }

// Visits every collected value in heap order; the next one is found before
// the visit, which may delete the value.
template <typename Visit>
void ForEachValue(Visit visit) {
    for (LumoValue* value = FirstValue(); value;) {
        // A visit may delete its own value but must not free this next one, which is held across
        // the call.
        LumoValue* next = NextValue(value);
        visit(value);
        value = next;
    }
}

void FlushReleaseList() {
    if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
}

void DrainValuePools() {
    DrainBooleanPool();
    DrainIntegerPool();
    DrainFloatPool();
    DrainStringPool();
}

// Restores the visitor and the release flag when a walk ends.
class VisitorScope {
public:
    // The previous visitor is saved before the new one is set, so nested scopes unwind in order; a
    // copy would restore it twice, so copying is deleted.
    explicit VisitorScope(LumoReferenceVisitor visitor) : mSaved(gpReferenceVisitor) { gpReferenceVisitor = visitor; }
    ~VisitorScope() { gpReferenceVisitor = mSaved; }
    VisitorScope(const VisitorScope&) = delete;
    VisitorScope& operator=(const VisitorScope&) = delete;

private:
    LumoReferenceVisitor mSaved;
};

class ReleaseFlagScope {
public:
    ReleaseFlagScope() : mSaved(gbInGCRelease) { gbInGCRelease = true; }
    ~ReleaseFlagScope() { gbInGCRelease = mSaved; }
    ReleaseFlagScope(const ReleaseFlagScope&) = delete;
    ReleaseFlagScope& operator=(const ReleaseFlagScope&) = delete;

private:
    bool mSaved;
};

// Dump identifiers: 32-bit serials numbered per dump, the heap first in heap order.
struct DumpSerials {
    std::unordered_map<const LumoValue*, uint32_t> ids;
    uint32_t Of(const LumoValue* value) {
        // The candidate serial is used only if the value is new: the first value gets 1, the
        // second 2, and asking for the first again still gives 1.
        auto [it, added] = ids.emplace(value, static_cast<uint32_t>(ids.size() + 1));
        return it->second;
    }
    void NumberHeap() {
        ForEachValue([&](LumoValue* value) { Of(value); });
    }
};

// Set only while a dump runs; the printing functions use it without a null test.
DumpSerials* spSerials = nullptr;
LumoValue* spExternalTarget = nullptr;

const char* RootText(const LumoValue* value) { return value->getGCRoot() > 0 ? "TRUE" : "FALSE"; }

bool IsScriptFunctionKind(const LumoValue* value) {
    // The range test relies on the script function kinds being contiguous in the enumeration.
    // Callers cast on its answer, so a foreign kind placed between the two ends would be cast
    // wrongly.
    return value->getVtblIndex() >= LumoVFT_ScriptFunction1 && value->getVtblIndex() <= LumoVFT_ScriptFunctionByteCode;
}
bool IsHandleKind(const LumoValue* value) {
    return value->getVtblIndex() >= LumoVFT_CharShapeInst && value->getVtblIndex() <= LumoVFT_CharLevelInst;
}

const char* MovieNameOf(LumoCIH* instance) {
    LumoCIH* movie = instance ? instance->FindAnimationRoot() : nullptr;
    // A missing instance, no enclosing movie, or a level gives an empty name, which the dumps
    // print as just ".uix".
    if (!movie || movie->getVtblIndex() == LumoVFT_CharLevelInst) return "";
    return LumoGetStageServices().GetMovieName(movie);
}

void PrintGraphNode(LumoValue* value) {
    const uint32_t id = spSerials->Of(value);
    const char* type = LumoGetTypeName(value);
    const int32_t refs = static_cast<int32_t>(value->getRefCount());
    if (IsHandleKind(value)) {
        auto* handle = static_cast<LumoCIH*>(value);
        LumoDebugPrintf(0,
                        "<NODE ID=\"%u\" PTR=\"0x%X\" TYPE=\"%s\" REFCOUNT=\"%d\" GCROOT=\"%s\" FILENAME=\"%s.uix\" "
                        "DISCRIPTION=\"%s\"/>\n",
                        id, id, type, refs, RootText(value), MovieNameOf(handle), handle->mName.c_str());
    } else if (IsScriptFunctionKind(value)) {
        auto* function = static_cast<LumoScriptFunction*>(value);
        LumoValue* anim = function->GetParentAnim();
        const char* file = anim && IsHandleKind(anim) ? MovieNameOf(static_cast<LumoCIH*>(anim)) : "";
        const char* name = function->GetName() ? function->GetName() : "";
        LumoDebugPrintf(0,
                        "<NODE ID=\"%u\" PTR=\"0x%X\" TYPE=\"%s\" REFCOUNT=\"%d\" GCROOT=\"%s\" FILENAME=\"%s.uix\" "
                        "DISCRIPTION=\"%s\"/>\n",
                        id, id, type, refs, RootText(value), file, name);
    } else {
        LumoDebugPrintf(0, "<NODE ID=\"%u\" PTR=\"0x%X\" TYPE=\"%s\" REFCOUNT=\"%d\" GCROOT=\"%s\"/>\n", id, id, type,
                        refs, RootText(value));
    }
}

void PrintReference(LumoValue* referrer, LumoValue* value, const char* name) {
    if (!value) return;
    // A value outside the heap gets its serial here on first sight, so an id can appear in a
    // reference without having a node of its own.
    const uint32_t from = referrer ? spSerials->Of(referrer) : kNoReferrer;
    LumoDebugPrintf(0, "<REFV2 FROM=\"%u\" TO=\"%u\" NAME=\"%s\"/>\n", from, spSerials->Of(value), name ? name : "");
}

void PrintExternalReference(LumoValue* referrer, LumoValue* value, const char* name) {
    // The whole graph is walked, and this test keeps only the references that lead to the function
    // being reported.
    if (!value || value != spExternalTarget) return;
    const char* label = name ? name : "";
    if (!referrer) {
        LumoDebugPrintf(4, "\t\t  <REF FROM=\"%u\" TO=\"%u\" NAME=\"%s\"/>\n", kNoReferrer, spSerials->Of(value), label);
        return;
    }
    const uint32_t id = spSerials->Of(referrer);
    LumoDebugPrintf(4,
                    "\t\t  <REF ID=\"%u\" PTR=\"0x%X\" TYPE=\"%s\" REFCOUNT=\"%d\" GCROOT=\"%s\" DISCRIPTION=\"%s\">\n",
                    id, id, LumoGetTypeName(referrer), static_cast<int32_t>(referrer->getRefCount()),
                    RootText(referrer), label);
}

void VisitEveryReference() {
    // Each heap value is asked once and the printing visitors do not follow what they are given,
    // so cycles cannot loop.
    ForEachValue([](LumoValue* value) { value->MarkReferences(); });
    MarkExtraRoots();
}

}  // namespace

void LumoGC::MarkValue(LumoValue*, LumoValue* value, const char*) {
    if (!value || value->getMarked() || !value->IsCollectable()) return;
    // The mark is set before the value is walked, which ends cycles: with A and B pointing at each
    // other, walking B reports A, already marked, and stops.
    value->setMarked(true);
    if (!sMarkStack.Push(value)) value->MarkReferences();  // no room to defer: walk it now
}

void LumoGC::Sweep() {
    // Collection is expected to run between scripts, with nothing left on the action stack.
    LUMO_ASSERT(gLumoActionInterpreter.stack.GetSize() == 0);
    FlushReleaseList();
    {
        VisitorScope marking(&LumoGC::MarkValue);
        ForEachValue([](LumoValue* pObject) {
            LUMO_ASSERT(pObject->getRefCount() > 0);
            // A root reached from an earlier root is already marked and walked, so it is skipped
            // here.
            if (pObject->getGCRoot() == 0 || pObject->getMarked()) return;
            pObject->setMarked(true);
            MarkFrom(pObject);
        });
        // Extra roots are reported through the visitor and only land on the mark stack, so the
        // loop after this call is needed to walk them, still inside the marking scope.
        MarkExtraRoots();
        while (sMarkStack.count > 0) sMarkStack.items[--sMarkStack.count]->MarkReferences();
        sMarkStack.Free();
    }
    {
        // Garbage drops its references while the other garbage still exists. If A and B point at
        // each other and A were deleted at once, B would later release freed memory.
        ReleaseFlagScope releasing;
        ForEachValue([](LumoValue* value) {
            if (value->getMarked()) return;
            value->OnDestroy();
            value->DestroyGCPointers();
        });
    }
    int32_t count = 0;
    ForEachValue([&](LumoValue* value) {
        if (value->getMarked()) {
            // Survivors are unmarked for the next collection; a mark left behind would make
            // MarkValue skip the value and its references.
            value->setMarked(false);
            return;
        }
        ++count;
        value->Delete();
    });
    FlushReleaseList();
    if (count != 0) LumoDebugPrintf(4, "Lumo-GC---------------------- Sweeping of %d objects\n", count);
    DrainValuePools();
}

void LumoGC::CleanAll() {
    FlushReleaseList();
    int32_t count = 0;
    {
        ReleaseFlagScope releasing;
        // No marks are consulted, so roots are torn down too. As in Sweep, references are dropped
        // in a full pass before deletion begins.
        ForEachValue([&](LumoValue* value) {
            value->OnDestroy();
            value->DestroyGCPointers();
            ++count;
        });
    }
    FlushReleaseList();
    ForEachValue([](LumoValue* value) {
        // The flag must be set before Delete, while the value still exists.
        value->setDestroyedGC();
        value->Delete();
    });
    FlushReleaseList();
    if (count != 0) LumoDebugPrintf(4, "Lumo-GC-CleanAll------------- Cleaned %d objects\n", count);
    DrainValuePools();
}

int32_t LumoGC::GetDumpCounter() { return sDumpCounter; }

void LumoGC::DumpObjectGraph(const char* name) {
    LumoDebugPrintf(0, "<DUMP NAME=\"%s\" INDEX=\"%d\" FORMAT=\"2\">\n", name ? name : "", sDumpCounter++);
    DumpSerials serials;
    serials.NumberHeap();
    spSerials = &serials;
    {
        VisitorScope printing(&PrintReference);
        // Nodes are printed for the whole heap before the references; only the second step goes
        // through the visitor.
        ForEachValue(&PrintGraphNode);
        VisitEveryReference();
    }
    spSerials = nullptr;
    LumoDebugPrintf(0, "</DUMP>\n");
}

void LumoGC::DumpExternalReferences(LumoCIH* animation) {
    LUMO_CHECK(animation != nullptr, );
    DumpSerials serials;
    serials.NumberHeap();
    spSerials = &serials;
    {
        VisitorScope printing(&PrintExternalReference);
        LumoDebugPrintf(4, "<EXTERNAL_REF_DUMP NAME=\"%s.uix\" ID=\"%u\" DISCRIPTION=\"%s\">\n",
                        LumoGetStageServices().GetMovieName(animation), serials.Of(animation),
                        animation->mName.c_str());
        ForEachValue([&](LumoValue* value) {
            if (!IsScriptFunctionKind(value) || value->getRefCount() == 0) return;
            auto* function = static_cast<LumoScriptFunction*>(value);
            if (function->GetParentAnim() != animation) return;
            // The visitor takes no target argument, so the function is passed through this global.
            // The graph is walked again for each match: 50 functions in a heap of 10000 values
            // means 500000 MarkReferences calls.
            spExternalTarget = function;
            const uint32_t id = serials.Of(function);
            LumoDebugPrintf(4,
                            "\t\t<REFNODE ID=\"%u\" PTR=\"0x%X\" TYPE=\"%s\" REFCOUNT=\"%d\" GCROOT=\"%s\" "
                            "DISCRIPTION=\"%s\">\n",
                            id, id, LumoGetTypeName(function), static_cast<int32_t>(function->getRefCount()),
                            RootText(function), function->GetName() ? function->GetName() : "");
            VisitEveryReference();
            LumoDebugPrintf(4, "\t\t</REFNODE>\n");
        });
        spExternalTarget = nullptr;
    }
    // The serials live on this call's stack, so the global must be cleared before returning.
    spSerials = nullptr;
    LumoDebugPrintf(4, "</EXTERNAL_REF_DUMP>\n");
}
