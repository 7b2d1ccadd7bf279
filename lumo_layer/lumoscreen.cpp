// Screens: the tree, the open and close sequences, the class-wide counters
// and the script methods.

#include "lumo_layer/lumoscreen.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "framework/mainloop/mainloop.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo_layer/lumomanager.h"

namespace {

const char* NameOrEmpty(const char* name) { return name != nullptr ? name : ""; }

// The text of a string argument, or null when the value is none.
const char* StringText(LumoValue* value) {
    if (value == nullptr || !value->isString()) return nullptr;
    LumoString* string = value->AsString();
    return string != nullptr ? string->GetText().c_str() : nullptr;
}

// Argument `index` as a screen: anything else is reported and refused.
LumoScreen* ScreenArgument(int32_t index, int32_t nArgs, const char* method) {
    // The count is tested first: beyond nArgs the stack holds the caller's values.
    LumoScreen* screen = index < nArgs ? LumoScreen::ScreenOf(LumoExtObject::GetParameter(index)) : nullptr;
    (void)method;  // named only in the report, which Final leaves out
    ZU_CHECK_MSG(screen != nullptr, nullptr, "LumoScreen::%s called with an argument that is not a screen", method);
    return screen;
}

}  // namespace

void LumoScreenListener::OnInput(uint32_t controller, uint32_t button) { m_pScreen->HandleInput(controller, button); }

Array<LumoScreen*>& LumoScreen::AllScreens() {
    // Made on first use, after the default allocator, and freed at exit
    // before it, so its reference on the allocator is given back.
    static AllocParam s_params;
    static Array<LumoScreen*> s_AllScreens(GetDefaultAllocator(), &s_params);
    // Reserved once, while the capacity is still 0, so that registering screens does not grow the
    // array; the constructor asserts that the capacity is still 32.
    if (s_AllScreens.Capacity() == 0) s_AllScreens.Reserve(REGISTRY_CAPACITY);
    return s_AllScreens;
}

LumoScreen::LumoScreen(const char* name, int32_t extraMethods, int32_t sequenceCapacity)
    : LumoExtObject(extraMethods + NUM_SCRIPT_METHODS),
      m_Name(name),
      m_Sequence(name, sequenceCapacity),
      m_Listener(this) {
    // Native code holds a screen from here on: a root, and off the release
    // list, whose flush would destroy it while its count is still 0.
    AddGCRoot();
    m_Rooted = true;
    LumoLeaveReleaseList(this);
    m_Children.reserve(MAX_CHILDREN);
    // Input stays off until EnableInputStep runs at the end of the open sequence.
    m_Listener.Disable();
    Array<LumoScreen*>& screens = AllScreens();
    screens.PushBack(this);
    ZU_ASSERT(screens.Capacity() == 32);
}

LumoScreen::~LumoScreen() {
    ZU_ASSERT(m_State == STATE_HIDDEN);
    ZU_ASSERT_MSG(m_Sequence.IsClearButRunningStep(), "Deleting LumoScreen %s with non-empty queue", GetName());
    // A load step still queued owns its path.
    for (int32_t i = 0; i < m_Sequence.GetCount(); ++i) {
        const LumoSequence::Step* step = m_Sequence.GetStep(i);
        // The function pointer tells what the data is: a String pointer for LoadStep, but plain
        // flags for UnloadStep, which must not be deleted.
        if (step->function == LoadStep) delete reinterpret_cast<String*>(step->data);
    }
    // The registry holds bare pointers, and LoadStep and LoadCompleteForPath walk it, so a dying
    // screen has to leave it.
    Array<LumoScreen*>& screens = AllScreens();
    for (uint32_t i = 0; i < screens.Size(); ++i) {
        if (screens[i] != this) continue;
        screens.RemoveAt(i);
        break;
    }
    delete m_Path;
    m_Path = nullptr;
    // Gives back the reference SetPredecessor took.
    if (m_Predecessor != nullptr) m_Predecessor->Release();
    m_Predecessor = nullptr;
}

void LumoScreen::AddRef() {
    // The root follows the reference count. A new screen is rooted with a count of 0, so its first
    // AddRef adds no second root; after the count has gone from 1 to 0 the root is gone, and the
    // next AddRef adds it again.
    if (getRefCount() == 0 && !m_Rooted) {
        AddGCRoot();
        m_Rooted = true;
    }
    LumoExtObject::AddRef();
}

void LumoScreen::Release() {
    // The root goes before the base call, because that call can destroy the screen and no member
    // may be touched after it.
    if (getRefCount() == 1 && m_Rooted) {
        RemoveGCRoot();
        m_Rooted = false;
    }
    LumoExtObject::Release();
}

const char* LumoScreen::GetName() {
    // A screen without a name of its own reports that of its nearest named ancestor.
    for (LumoScreen* screen = this; screen != nullptr; screen = screen->m_Parent)
        if (screen->m_Name != nullptr) return screen->m_Name;
    return "";
}

void LumoScreen::RegisterScriptMethods() {
    // Open asserts this flag, so the methods have to be registered before a screen is first
    // opened.
    m_Initialized = 1;
    SetMember("OpenChild", NewNativeFunction(ScriptOpenChild));
    SetMember("CloseAndOpen", NewNativeFunction(ScriptCloseAndOpen));
    SetMember("Close", NewNativeFunction(ScriptClose));
    SetMember("Back", NewNativeFunction(ScriptBack));
    SetMember("HasPredecessor", NewNativeFunction(ScriptHasPredecessor));
    SetMember("SetPredecessor", NewNativeFunction(ScriptSetPredecessor));
    SetMember("LoadComplete", NewNativeFunction(ScriptLoadComplete));
}

// The controller and button codes stop here; the movie only has its function called at this
// screen's path.
void LumoScreen::HandleInput(uint32_t, uint32_t) { LumoCallFunction("HandleInput", nullptr, GetPath(), 0); }

const char* LumoScreen::GetPath() const { return m_Path != nullptr ? m_Path->c_str() : ""; }

void LumoScreen::SetMovieName(const char* name) {
    // The name must not change between Open and Close. Both test it, and the AddActive of the one
    // is balanced by the UnloadStep the other queues.
    ZU_ASSERT(m_State == STATE_HIDDEN);
    m_MovieName = NameOrEmpty(name);
}

// False means the sequence refused the step, and whatever the data points to still belongs to the
// caller.
bool LumoScreen::PushStep(LumoSequence::StepFunction function, uintptr_t data) {
    return m_Sequence.Push(this, function, data);
}

// ---- the tree ----

void LumoScreen::Open(LumoScreen* parent, const char* target) {
    ZU_ASSERT_MSG(m_Initialized, "Open called on an un-initialized LumoScreen named %s at target %s", GetName(),
                  NameOrEmpty(target));
    if (m_State != STATE_HIDDEN) return;
    m_State = STATE_VISIBLE;
    ZU_ASSERT(!m_Parent);
    m_Parent = parent;
    // The open reference: it keeps the screen alive through its close sequence until HiddenStep
    // releases it.
    AddRef();
    OnOpen();
    m_Listener.Disable();
    m_Listener.Listen();
    if (m_MovieName.Length() != 0) {
        // Counted now rather than in the load step, so the layer is already active when the movie
        // loads. UnloadStep takes the count back.
        AddActive();
        ZU_ASSERT(target);
        if (target == nullptr) target = "";
        ZU_ASSERT(target[0]);
        // The path is the parent's, a dot and the target: under "_level0.menu" the target "list"
        // gives "_level0.menu.list". With no parent, or a parent without a path, it is just
        // "list".
        auto* path = new String;
        if (parent != nullptr && parent->GetPath()[0] != '\0') {
            *path = parent->GetPath();
            *path += ".";
        }
        *path += target;
        // A refused load step leaves the path with us.
        if (!PushStep(LoadStep, reinterpret_cast<uintptr_t>(path))) delete path;
        // Holds back the steps queued below until the movie reports itself loaded and
        // LoadCompleteForPath lifts the stall.
        m_Sequence.Stall();
    }
    // Steps pushed by this hook land after the load and before input is enabled.
    OnOpenQueued();
    PushStep(EnableInputStep);
    PushStep(ShownStep);
}

void LumoScreen::OpenChild(LumoScreen* screen, const char* target) {
    ZU_CHECK(screen, );
    if (m_State != STATE_VISIBLE) {
        ZU_WARNING(false, "Tried to open a child on a closed screen");
        return;
    }
    ZU_ASSERT_MSG(std::find(m_Children.begin(), m_Children.end(), screen) == m_Children.end(),
                  "Screen %s is already a child of %s", screen->GetName(), GetName());
    m_Children.push_back(screen);
    ZU_ASSERT(m_Children.size() < 8);
    // Set before Open queues anything, so the child's load waits for the parent's pending steps,
    // among them the load of the movie it sits in.
    screen->m_Sequence.WaitFor(&m_Sequence);
    screen->Open(this, target);
}

void LumoScreen::Close(uint32_t flags) {
    if (m_State != STATE_VISIBLE) return;
    // Set before the children and hooks run, so a nested Close on this screen returns at the test
    // above.
    m_State = STATE_HIDDEN;
    m_Listener.Disable();
    // Each child leaves the list as it closes: close a snapshot, oldest first.
    const std::vector<LumoScreen*> children = m_Children;
    // Children are closed with CLOSE_UNLOAD whatever flags this screen was given.
    for (LumoScreen* child : children) child->Close(CLOSE_UNLOAD);
    OnClose();
    // The flags travel as the step's data, because the unload runs later, when this call has
    // returned.
    if (m_MovieName.Length() != 0) PushStep(UnloadStep, flags);
    PushStep(StopListeningStep);
    PushStep(HiddenStep);
    if (m_Parent != nullptr) {
        // The parent waits for this close, and a child opened next waits for the parent. In
        // CloseAndOpen the old screen's steps therefore finish before the new movie loads at the
        // same path.
        m_Parent->m_Sequence.WaitFor(&m_Sequence);
        m_Parent->RemoveChild(this);
        m_Parent = nullptr;
    }
    // With the keep flag the way back survives. If A is replaced by B and B by C, each time with
    // the flag, C goes back to B, and B still has A to go back to.
    if (m_Predecessor != nullptr && (flags & CLOSE_KEEP_PREDECESSOR) == 0) {
        LumoScreen* predecessor = m_Predecessor;
        m_Predecessor = nullptr;
        predecessor->Release();
    }
}

void LumoScreen::CloseAndOpen(LumoScreen* screen, uint32_t flags) {
    if (m_State != STATE_VISIBLE) {
        ZU_WARNING(false, "Tried to close and open screen that is already closed");
        return;
    }
    ZU_CHECK(screen, );
    ZU_ASSERT(!screen->m_Parent);
    // The next screen opens as a child of the same parent, so a screen without one is refused
    // before anything is closed.
    ZU_CHECK(m_Parent, );
    // The new screen takes this path after the parent's part: refuse a path
    // that does not start with the parent's or has nothing after it.
    ZU_CHECK(!strncmp(m_Parent->GetPath(), GetPath(), strlen(m_Parent->GetPath())), );
    // Kept in a local because Close clears m_Parent.
    LumoScreen* parent = m_Parent;
    const size_t parentLength = std::strlen(parent->GetPath());
    // The extra 1 skips the dot. With the parent at "_level0" (7 characters) and this screen at
    // "_level0.menu", skip is 8 and the target is "menu". A path equal to the parent's has length
    // 7, less than 8, and is refused below.
    const size_t skip = parentLength == 0 ? 0 : parentLength + 1;
    ZU_CHECK(skip <= std::strlen(GetPath()), );
    // A copy, since the path belongs to this screen and its unload step deletes it.
    const String target(GetPath() + skip);
    Close(flags);
    parent->OpenChild(screen, target.c_str());
    // Only possible now: SetPredecessor expects the new screen to be visible and this one hidden.
    if ((flags & CLOSE_KEEP_PREDECESSOR) != 0) screen->SetPredecessor(this);
}

void LumoScreen::Back() {
    // With nowhere to go back to, Back is a plain close that unloads the movie.
    if (m_Predecessor == nullptr) {
        Close(CLOSE_UNLOAD);
        return;
    }
    ZU_ASSERT(m_State == STATE_VISIBLE);
    ZU_ASSERT(m_Predecessor->m_State == STATE_HIDDEN);
    // Closing drops our reference to it; hold it across the switch.
    LumoScreen* predecessor = m_Predecessor;
    predecessor->AddRef();
    // No flags: the movie is not unloaded first, as the predecessor loads at the same path, and
    // this screen lets go of its predecessor.
    CloseAndOpen(predecessor, 0);
    predecessor->Release();
}

void LumoScreen::SetPredecessor(LumoScreen* screen) {
    ZU_CHECK(screen, );
    ZU_ASSERT(m_State == STATE_VISIBLE);
    ZU_ASSERT(screen->m_State == STATE_HIDDEN);
    // The first predecessor stays until a close drops it; a later call changes nothing and takes
    // no reference.
    if (m_Predecessor != nullptr) return;
    m_Predecessor = screen;
    screen->AddRef();
}

void LumoScreen::RemoveChild(LumoScreen* screen) {
    ZU_CHECK(screen, );
    auto found = std::find(m_Children.begin(), m_Children.end(), screen);
    if (found != m_Children.end())
        m_Children.erase(found);
    else
        ZU_WARNING(false, "LumoScreen %s not found in parent %s", screen->GetName(), GetName());
    // The hook runs even when the screen was not in the list.
    OnChildClosed(screen);
}

LumoScreen* LumoScreen::LoadCompleteForPath(const char* path) {
    if (path == nullptr) return nullptr;
    Array<LumoScreen*>& screens = AllScreens();
    for (uint32_t i = 0; i < screens.Size(); ++i) {
        LumoScreen* screen = screens[i];
        if (std::strcmp(screen->GetPath(), path) != 0) continue;
        // Lets the steps after the load run, which enable input and call OnShown. The search stops
        // at the first match, since LoadStep asserts that paths are unique.
        screen->m_Sequence.Unstall();
        return screen;
    }
    return nullptr;
}

// ---- class-wide counters ----

void LumoScreen::Pause() {
    // Pauses nest: only the first one stops the logic, and after two pauses it takes two calls of
    // Unpause to start it again.
    if (s_Paused == 0) MainLoop::Logic::SetPausedMode();
    ++s_Paused;
}

void LumoScreen::Unpause() {
    // A call without a matching Pause is refused before the count is touched.
    ZU_CHECK(s_Paused != 0, );
    if (--s_Paused == 0) MainLoop::Logic::SetRunningMode();
}

void LumoScreen::AddActive() {
    // Only the change from 0 to 1 activates the layer; further screens with movies just raise the
    // count.
    if (s_Active == 0) {
        if (LumoModule* module = LumoModule::GetSingletonPtr()) module->Activate(false);
    }
    ++s_Active;
}

void LumoScreen::RemoveActive() {
    ZU_CHECK(s_Active != 0, );
    // Other screens still have movies, so the layer stays active until the last one is unloaded.
    if (--s_Active != 0) return;
    if (LumoModule* module = LumoModule::GetSingletonPtr()) module->Deactivate();
}

// ---- steps ----

uint32_t LumoScreen::LoadStep(void* object, uint32_t, uintptr_t data) {
    auto* screen = static_cast<LumoScreen*>(object);
    auto* path = reinterpret_cast<String*>(data);
    ZU_ASSERT(!screen->m_Path);
    delete screen->m_Path;
    // The screen now owns the path that Open allocated. Until this step has run GetPath gives "",
    // so LoadCompleteForPath cannot find the screen by its path.
    screen->m_Path = path;
    Array<LumoScreen*>& screens = AllScreens();
    for (uint32_t i = 0; i < screens.Size(); ++i) {
        LumoScreen* other = screens[i];
        ZU_ASSERT_MSG(other == screen || std::strcmp(other->GetPath(), path->c_str()) != 0,
                      "Screen with matching path %s already exists", path->c_str());
    }
    LumoLoadMovie(screen->m_MovieName.c_str(), path->c_str());
    return LumoSequence::DONE_NEXT;
}

uint32_t LumoScreen::EnableInputStep(void* object, uint32_t, uintptr_t) {
    static_cast<LumoScreen*>(object)->m_Listener.Enable();
    return LumoSequence::DONE_NEXT;
}

uint32_t LumoScreen::ShownStep(void* object, uint32_t, uintptr_t) {
    static_cast<LumoScreen*>(object)->OnShown();
    return LumoSequence::DONE_NEXT;
}

uint32_t LumoScreen::UnloadStep(void* object, uint32_t, uintptr_t flags) {
    auto* screen = static_cast<LumoScreen*>(object);
    // Loading an empty name at the path is the unload. Without the flag the movie stays there for
    // the next one to replace.
    if ((flags & CLOSE_UNLOAD) != 0) LumoLoadMovie("", screen->GetPath());
    RemoveActive();
    // Deleted only after the unload, which needs it; from here on another screen can use the path
    // without tripping the assert in LoadStep.
    delete screen->m_Path;
    screen->m_Path = nullptr;
    return LumoSequence::DONE_NEXT;
}

uint32_t LumoScreen::StopListeningStep(void* object, uint32_t, uintptr_t) {
    // Input was already disabled in Close; the listener itself is dropped only here, after the
    // unload step.
    static_cast<LumoScreen*>(object)->m_Listener.Unlisten();
    return LumoSequence::DONE_NEXT;
}

uint32_t LumoScreen::HiddenStep(void* object, uint32_t, uintptr_t) {
    auto* screen = static_cast<LumoScreen*>(object);
    // The hook first: the open reference may be the last one, and with the
    // release list full its release destroys the screen at once.
    screen->OnHidden();
    screen->Release();
    return LumoSequence::DONE_NEXT;
}

// ---- script methods ----

LumoScreen* LumoScreen::ScreenOf(LumoValue* value) {
    // The kind is tested first, because the cast below is valid only for extension objects.
    if (value == nullptr || value->getVtblIndex() != LumoVFT_Extension) return nullptr;
    return static_cast<LumoExtObject*>(value)->AsScreen();
}

LumoValue* LumoScreen::ScriptOpenChild(LumoValue* pThis, int32_t nArgs) {
    LumoScreen* self = ScreenOf(pThis);
    LumoScreen* screen = ScreenArgument(0, nArgs, "OpenChild");
    if (self == nullptr || screen == nullptr) return GetUndefined();
    LumoValue* target = nArgs > 1 ? GetParameter(1) : nullptr;
    ZU_CHECK_MSG(target != nullptr && target->isString(), GetUndefined(), "target->isString()");
    self->OpenChild(screen, StringText(target));
    return GetUndefined();
}

LumoValue* LumoScreen::ScriptCloseAndOpen(LumoValue* pThis, int32_t nArgs) {
    LumoScreen* self = ScreenOf(pThis);
    // The count is checked before any argument is read, because its value also selects the flags
    // below.
    if (nArgs != 1 && nArgs != 2) {
        ZU_WARNING(false, "LumoScreen::CloseAndOpen called with incorrect (%d) number of parameters", nArgs);
        return GetUndefined();
    }
    LumoScreen* screen = ScreenArgument(0, nArgs, "CloseAndOpen");
    if (self == nullptr || screen == nullptr) return GetUndefined();
    // The number of arguments decides, and the second one's value is not read: one argument keeps
    // the predecessors for a later Back, two pass no flags.
    self->CloseAndOpen(screen, nArgs == 1 ? uint32_t{CLOSE_KEEP_PREDECESSOR} : 0u);
    return GetUndefined();
}

LumoValue* LumoScreen::ScriptClose(LumoValue* pThis, int32_t) {
    if (LumoScreen* self = ScreenOf(pThis)) self->Close(CLOSE_UNLOAD);
    return GetUndefined();
}

LumoValue* LumoScreen::ScriptBack(LumoValue* pThis, int32_t) {
    if (LumoScreen* self = ScreenOf(pThis)) self->Back();
    return GetUndefined();
}

LumoValue* LumoScreen::ScriptHasPredecessor(LumoValue* pThis, int32_t) {
    LumoScreen* self = ScreenOf(pThis);
    // A caller that is not a screen gets false, the same answer as a screen without a predecessor.
    return LumoNewBoolean(self != nullptr && self->m_Predecessor != nullptr);
}

LumoValue* LumoScreen::ScriptSetPredecessor(LumoValue* pThis, int32_t nArgs) {
    LumoScreen* self = ScreenOf(pThis);
    LumoScreen* screen = ScreenArgument(0, nArgs, "SetPredecessor");
    if (self != nullptr && screen != nullptr) self->SetPredecessor(screen);
    return GetUndefined();
}

LumoValue* LumoScreen::ScriptLoadComplete(LumoValue*, int32_t nArgs) {
    LumoValue* obj = nArgs > 0 ? GetParameter(0) : nullptr;
    ZU_CHECK_MSG(obj != nullptr && obj->isString(), nullptr,
                 "LoadComplete called with non-string argument (from script)");
    const char* path = StringText(obj);
    // The screen is found by the path alone, so it does not matter which object the script called
    // the method on.
    LumoScreen* screen = LoadCompleteForPath(path);
    ZU_WARNING(screen != nullptr, "LoadComplete not handled for path %s", NameOrEmpty(path));
    return screen;
}

// ---- listener helpers ----

void LumoScreen::EnableButton(int32_t button, bool enable) {
    // Tested while still signed: the cast below would turn -1 into 4294967295.
    ZU_CHECK(button >= 0, );
    m_Listener.SetButton(static_cast<uint32_t>(button), enable);
}

void LumoScreen::EnableController(int32_t controller, bool enable) {
    // The same guard as for buttons, ahead of the same cast.
    ZU_CHECK(controller >= 0, );
    m_Listener.SetController(static_cast<uint32_t>(controller), enable);
}
