#pragma once

// A screen of the game's interface: a script-visible extension object that
// may own a movie, sits in a tree of screens (one parent, open children in
// the order they were opened), remembers the screen to go back to (its
// predecessor, referenced) and orders what happens when it opens and closes
// on its own sequence. Opening a screen with a movie loads the movie into a
// path built from the parent's path and a target name and holds the
// sequence until "LoadComplete" names that path. Scripts drive screens
// through seven methods. Main thread only: script methods run inside the
// player's update, steps on `iMsgLumoTick`.
//
// Lifetime: every screen is a collector root while native code holds it
// (from construction, and again whenever its count rises from 0, until the
// count falls back to 0), so a sweep never takes an open menu that no script
// reaches; a new screen is off the release list, so its flush never takes
// one that has no reference yet. Open holds one reference until the hidden step.
//
// Failures: wrong-state calls return (Open, Close) or report and return
// (OpenChild, CloseAndOpen); a screen argument that is not a screen, a
// close-and-open whose path does not start with its parent's, and a step
// that finds the sequence full are refused with a report.

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/string.h"
#include "lumo/lumoextobject.h"
#include "lumo_layer/lumolistener.h"
#include "lumo_layer/lumosequence.h"

class LumoScreen;

// A screen's listener: the pairs it takes go to the screen's HandleInput.
class LumoScreenListener : public LumoListener {
public:
    static constexpr uint32_t PRIORITY = 1;
    explicit LumoScreenListener(LumoScreen* screen) : LumoListener(PRIORITY), m_pScreen(screen) {}
    void OnInput(uint32_t controller, uint32_t button) override;

private:
    LumoScreen* m_pScreen;
};

class LumoScreen : public LumoExtObject {
public:
    enum State : uint32_t { STATE_HIDDEN = 0, STATE_VISIBLE = 1 };
    enum CloseFlags : uint32_t { CLOSE_KEEP_PREDECESSOR = 1, CLOSE_UNLOAD = 2 };
    static constexpr int32_t NUM_SCRIPT_METHODS = 7;
    static constexpr uint32_t MAX_CHILDREN = 8;
    static constexpr uint32_t REGISTRY_CAPACITY = 32;

    // The name may be null; `extraMethods` sizes the member table for the
    // derived class's own methods; a sequence capacity of 0 means 16.
    LumoScreen(const char* name, int32_t extraMethods, int32_t sequenceCapacity);
    // Must be hidden with an empty sequence (failed checks otherwise).
    ~LumoScreen() override;

    LumoScreen* AsScreen() override { return this; }
    void AddRef() override;
    void Release() override;

    // The name, else the nearest named ancestor's, else "".
    const char* GetName() override;
    // The player's registration call: the script methods.
    void RegisterMethods() final { RegisterScriptMethods(); }
    // Overrides call the base first.
    virtual void RegisterScriptMethods();
    virtual void OnOpen() {}
    virtual void OnClose() {}
    virtual void OnOpenQueued() {}
    virtual void OnShown() {}
    virtual void OnHidden() {}
    virtual void OnChildClosed(LumoScreen*) {}
    // By default calls the movie's script function "HandleInput" with no
    // parameters; derived screens act on the pair themselves.
    virtual void HandleInput(uint32_t controller, uint32_t button);

    // The movie's path, "" while none is loaded.
    const char* GetPath() const;
    LumoSequence& GetSequence() { return m_Sequence; }
    uint32_t GetState() const { return m_State; }
    LumoScreen* GetParent() const { return m_Parent; }
    LumoScreen* GetPredecessor() const { return m_Predecessor; }
    const std::vector<LumoScreen*>& GetChildren() const { return m_Children; }
    const LumoScreenListener& GetListener() const { return m_Listener; }
    bool IsInitialized() const { return m_Initialized != 0; }
    const char* GetMovieName() const { return m_MovieName.c_str(); }
    // Only while hidden.
    void SetMovieName(const char* name);

    void Open(LumoScreen* parent, const char* target);
    void OpenChild(LumoScreen* screen, const char* target);
    // Bit 0 keeps the predecessor, bit 1 unloads the movie.
    void Close(uint32_t flags);
    // This screen closes and the other opens under the same parent at the
    // same path.
    void CloseAndOpen(LumoScreen* screen, uint32_t flags);
    void Back();
    // The first predecessor stays.
    void SetPredecessor(LumoScreen* screen);
    void RemoveChild(LumoScreen* screen);

    // The first screen whose path is exactly this is unstalled and returned;
    // null when none matches.
    static LumoScreen* LoadCompleteForPath(const char* path);
    // Every constructed screen, in construction order.
    static const Array<LumoScreen*>& GetAllScreens() { return AllScreens(); }

    // Screens that hold the game paused: the first switches the logic to
    // paused mode, the last back to running mode.
    static void Pause();
    static void Unpause();
    static uint32_t GetPausedCount() { return s_Paused; }
    // Screens whose movie is loaded or loading: the first activates the UI
    // layer, the last deactivates it.
    static void AddActive();
    static void RemoveActive();
    static uint32_t GetActiveCount() { return s_Active; }

    // The screen a script value is, or null.
    static LumoScreen* ScreenOf(LumoValue* value);
    // The "LoadComplete" script method, which the "system" object shares.
    static LumoValue* ScriptLoadComplete(LumoValue* pThis, int32_t nArgs);

protected:
    // Listener masks; out-of-range bits are refused with a report.
    void EnableButton(int32_t button, bool enable);
    void EnableController(int32_t controller, bool enable);
    void EnableAllButtons() { m_Listener.SetAllButtons(); }
    void ClearButtons() { m_Listener.ClearButtons(); }
    void ClearControllers() { m_Listener.ClearControllers(); }

private:
    static Array<LumoScreen*>& AllScreens();
    // Queues the step; a full sequence refuses it (its check reports) with false.
    bool PushStep(LumoSequence::StepFunction function, uintptr_t data = 0);

    static uint32_t LoadStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t EnableInputStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t ShownStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t UnloadStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t StopListeningStep(void* object, uint32_t ticks, uintptr_t data);
    static uint32_t HiddenStep(void* object, uint32_t ticks, uintptr_t data);

    static LumoValue* ScriptOpenChild(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptCloseAndOpen(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptClose(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptBack(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptHasPredecessor(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptSetPredecessor(LumoValue* pThis, int32_t nArgs);

    const char* m_Name;
    String m_MovieName;
    uint32_t m_State = STATE_HIDDEN;
    LumoScreen* m_Parent = nullptr;
    LumoScreen* m_Predecessor = nullptr;
    std::vector<LumoScreen*> m_Children;
    LumoSequence m_Sequence;
    String* m_Path = nullptr;
    LumoScreenListener m_Listener;
    uint32_t m_Initialized = 0;
    // Whether this screen counts one collector root of its own.
    bool m_Rooted = false;

    static inline uint32_t s_Paused = 0;
    static inline uint32_t s_Active = 0;
};
