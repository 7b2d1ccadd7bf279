// The debug menu's self test: its example pages and the lines that change them.
#include "framework/modules/debugmenu/debugmenutest.h"

#include <cstdint>

#include "common/assert.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "modules/vehicleai/randomfloat.h"

namespace {

// Builds a set of example menu pages over one shared block of variables and takes them away again.
// Each Build function returns a page that no menu shows yet; the DebugMenuTest constructor hangs
// six of them under a seventh and that one under the top menu, noting each line it makes in a list
// for the destructor to delete. Picked lines call the Show, Hide, Spawn and Kill functions, and
// new lines find their target page by title while the game runs. The NPCs' lines hang in one of
// these pages, so the destructor kills the NPCs first.
enum TestGameMode : int32_t {
    GAME_MODE_SINGLEPLAYER = 1,
    GAME_MODE_DEATHMATCH = 2,
    GAME_MODE_CAPTURE_THE_FLAG = 3,
    GAME_MODE_HOLD_THE_FORT = 4,
};

// Shared by every instance for the whole program: the pages edit these.
struct SelfTestState {
    int32_t funFactor = 8;
    uint32_t maxNumberOfNpcs = 10;
    float playerRunSpeed = 300.0f;
    float timeScale = 1.0f;
    bool godMode = false;
    TestGameMode gameMode = GAME_MODE_DEATHMATCH;
    float npcAccuracy = 1.0f;
    // Null means the line is not on the page, so the pointer doubles as the shown flag: Show acts
    // only on null, Hide only on a set pointer. The NPC pointers work the same way.
    DebugMenuItemComment* pRedComment = nullptr;
    DebugMenuItemComment* pBlueComment = nullptr;
    DebugMenuTestNpc* pNpc1 = nullptr;
    DebugMenuTestNpc* pNpc2 = nullptr;
    DebugMenuTestObject object;
};
// Menu lines are given the addresses of these fields and of the object, so the block must outlive
// the pages; static storage sees to that.
SelfTestState g_state;

// The titles are lookup keys as well as headings: ShowComment, HideBlue and the NPC constructor
// find their page by them, so page and lookup must share one constant.
constexpr const char* kCommentsTitle = "Comments, Spacers, and Priorities";
constexpr const char* kNumbersTitle = "Bool, Int, UInt, and Float Items";
constexpr const char* kFunctorsTitle = "Functor Items";
constexpr const char* kNameValueTitle = "Name + Value Pair Items";
constexpr const char* kAddRemoveItemsTitle = "Adding and Removing Items";
constexpr const char* kAddRemoveMenusTitle = "Adding and Removing Menus";
constexpr const char* kFeaturesTitle = "DebugMenu Features";

bool DebugMenuTestVoidFunction() { return false; }
bool DebugMenuTestUnaryFunction(const char*) { return false; }

DebugMenu* FindPage(const char* title) { return DebugMenuManager::GetSingleton().FindSubMenu(title); }

// Takes the pointer by reference to note the new line in the caller's slot. Returns true only when
// a line was added.
bool ShowComment(DebugMenuItemComment*& pComment, const char* text, int32_t priority) {
    if (pComment != nullptr) return false;
    // Looked up first, so that a missing page leaves no line behind.
    DebugMenu* pAddRemoveMenu = FindPage(kAddRemoveItemsTitle);
    ZU_CHECK(pAddRemoveMenu, false);
    pComment = new DebugMenuItemComment(text, priority);
    pAddRemoveMenu->AddItem(pComment);
    return true;
}

// Priorities 3 and 2 lie between the page's heading at 4 and its calls at 0, so Red stands above
// Blue whichever was shown first.
bool ShowRed() { return ShowComment(g_state.pRedComment, "Red is best.", 3); }
bool ShowBlue() { return ShowComment(g_state.pBlueComment, "Blue rules.", 2); }

// Red goes by deleting the line itself, Blue by name: both ways of removal.
bool HideRed() {
    if (g_state.pRedComment == nullptr) return false;
    delete g_state.pRedComment;
    g_state.pRedComment = nullptr;
    return true;
}

bool HideBlue() {
    if (g_state.pBlueComment == nullptr) return false;
    DebugMenu* pAddRemoveMenu = FindPage(kAddRemoveItemsTitle);
    ZU_ASSERT(pAddRemoveMenu);
    // The name is in capitals while the line was made as "Blue rules.", so this removal counts on
    // a name match that ignores case.
    if (pAddRemoveMenu != nullptr)
        pAddRemoveMenu->RemoveItemByName("BLUE RULES.", true);
    else
        delete g_state.pBlueComment;
    g_state.pBlueComment = nullptr;
    return true;
}

bool SpawnNpc(DebugMenuTestNpc*& pNpc, const char* name) {
    if (pNpc != nullptr) return false;
    pNpc = new DebugMenuTestNpc(name);
    return true;
}

bool KillNpc(DebugMenuTestNpc*& pNpc) {
    if (pNpc == nullptr) return false;
    delete pNpc;
    pNpc = nullptr;
    return true;
}

bool SpawnNpc1() { return SpawnNpc(g_state.pNpc1, "NPC #1"); }
bool SpawnNpc2() { return SpawnNpc(g_state.pNpc2, "NPC #2"); }
bool KillNpc1() { return KillNpc(g_state.pNpc1); }
bool KillNpc2() { return KillNpc(g_state.pNpc2); }

void AddComment(DebugMenu* pMenu, const char* text, int32_t priority) {
    pMenu->AddItem(new DebugMenuItemComment(text, priority));
}
void AddSpacer(DebugMenu* pMenu, int32_t priority) { pMenu->AddItem(new DebugMenuItemSpacer(priority)); }
void AddCall(DebugMenu* pMenu, const char* name, bool (*function)(), int32_t priority) {
    pMenu->AddItem(new DebugMenuItemVoidFunctor(name, VoidFunctor<bool>(function), priority));
}

DebugMenu* BuildCommentsPage() {
    DebugMenu* pMenu = new DebugMenu(kCommentsTitle);
    // Added first but shown last: its priority 0 sorts below the 2 of the three lines that follow.
    AddComment(pMenu, "This will appear at the bottom of the list due to its priority.", 0);
    AddComment(pMenu, "This is an example of how to use comment and spacer items.", 2);
    AddComment(pMenu, "It's pretty self explanatory.", 2);
    AddSpacer(pMenu, 2);
    return pMenu;
}

DebugMenu* BuildNumbersPage() {
    SelfTestState& s = g_state;
    DebugMenu* pMenu = new DebugMenu(kNumbersTitle);
    AddComment(pMenu, "This is an example of how to use bool, int, uint, and float items.", 2);
    AddComment(pMenu, "Use good min, max, & iterAmount values to make modifying", 2);
    AddComment(pMenu, "numbers easy.", 2);
    AddSpacer(pMenu, 2);
    // After the variable's address come minimum, maximum, step and priority. Player Run Speed, for
    // example, starts at 300 and moves by 10 between 0 and 700, so 40 steps up reach its maximum.
    pMenu->AddItem(new DebugMenuItemInt("Fun Factor", &s.funFactor, 1, 10, 1, 2));
    pMenu->AddItem(new DebugMenuItemUInt("Max Number of NPCs", &s.maxNumberOfNpcs, 1, 20, 1, 2));
    pMenu->AddItem(new DebugMenuItemFloat("Player Run Speed", &s.playerRunSpeed, 0.0f, 700.0f, 10.0f, 2));
    pMenu->AddItem(new DebugMenuItemFloat("Time Scale", &s.timeScale, 0.0f, 1.0f, 0.05f, 2));
    pMenu->AddItem(new DebugMenuItemBool("God Mode", &s.godMode, 2));
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "Here are non-mutable versions of the above items.", 2);
    AddSpacer(pMenu, 2);
    pMenu->AddItem(new DebugMenuItemIntReadOnly("Fun Factor", &s.funFactor, 2));
    pMenu->AddItem(new DebugMenuItemUIntReadOnly("Max Number of NPCs", &s.maxNumberOfNpcs, 2));
    pMenu->AddItem(new DebugMenuItemFloatReadOnly("Player Run Speed", &s.playerRunSpeed, 2));
    pMenu->AddItem(new DebugMenuItemFloatReadOnly("Time Scale", &s.timeScale, 2));
    pMenu->AddItem(new DebugMenuItemBoolReadOnly("God Mode", &s.godMode, 2));
    return pMenu;
}

DebugMenu* BuildFunctorsPage() {
    typedef DebugMenuItemVoidFunctor::NameFunctor NameFunctor;
    DebugMenu* pMenu = new DebugMenu(kFunctorsTitle);
    AddComment(pMenu, "This is an example of how to use void functors.", 2);
    AddSpacer(pMenu, 2);
    AddCall(pMenu, "Restart Map", DebugMenuTestVoidFunction, 2);
    pMenu->AddItem(new DebugMenuItemVoidFunctor(
        "Exit Map", VoidFunctor<bool>(&g_state.object, &DebugMenuTestObject::VoidMethod), 2));
    AddSpacer(pMenu, 2);
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "This is an example of how to create a load map menu w/ unary functors.", 2);
    AddComment(pMenu, "The parameter passed back is the name of the item that was picked.", 2);
    AddSpacer(pMenu, 2);
    pMenu->AddItem(new DebugMenuItemVoidFunctor("Harbour Watch HQ", NameFunctor(DebugMenuTestUnaryFunction), 2));
    // One functor serves both maps because the picked line's name is passed in: picking "Mount
    // Doom" calls UnaryMethod("Mount Doom").
    const NameFunctor loadMap(&g_state.object, &DebugMenuTestObject::UnaryMethod);
    pMenu->AddItem(new DebugMenuItemVoidFunctor("Mount Doom", loadMap, 2));
    pMenu->AddItem(new DebugMenuItemVoidFunctor("Pebble Beach", loadMap, 2));
    AddSpacer(pMenu, 2);
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "Both VoidFunctors and UnaryFunctors are supported,", 2);
    AddComment(pMenu, "and they work with both Functions and Object::Method calls.", 2);
    return pMenu;
}

// A template because the editable and the read-only line are different types that both have
// AddPair. Returning the line lets the call stand inside AddItem.
template <class Item>
Item* WithGameModes(Item* pItem) {
    pItem->AddPair("Singleplayer", GAME_MODE_SINGLEPLAYER);
    pItem->AddPair("Deathmatch", GAME_MODE_DEATHMATCH);
    pItem->AddPair("Capture the Flag", GAME_MODE_CAPTURE_THE_FLAG);
    pItem->AddPair("Hold the Fort", GAME_MODE_HOLD_THE_FORT);
    return pItem;
}

DebugMenu* BuildNameValuePage() {
    SelfTestState& s = g_state;
    DebugMenu* pMenu = new DebugMenu(kNameValueTitle);
    AddComment(pMenu, "This is an example of how to use Name/Value Pair items.", 2);
    AddComment(pMenu, "You won't loose type information by using this item.", 2);
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "Name + Value pairs with a user created typedef enum.", 2);
    pMenu->AddItem(WithGameModes(new DebugMenuItemNameValuePair<TestGameMode>("Game Mode", &s.gameMode, 2)));
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "This is a non-mutable version of the above.", 2);
    pMenu->AddItem(
        WithGameModes(new DebugMenuItemNameValuePairReadOnly<TestGameMode>("Game Mode", &s.gameMode, 2)));
    AddSpacer(pMenu, 2);
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "Name + Value pairs with floats.", 2);
    auto* pAccuracy = new DebugMenuItemNameValuePair<float>("NPC Accuracy", &s.npcAccuracy, 2);
    pAccuracy->AddPair("Terrible", 0.1f);
    pAccuracy->AddPair("Half asleep", 0.279f);
    pAccuracy->AddPair("Pretty good", 0.72f);
    pAccuracy->AddPair("Perfect shots", 1.0f);
    pMenu->AddItem(pAccuracy);
    AddSpacer(pMenu, 2);
    AddComment(pMenu, "Here's what's actually happening to the variable.", 2);
    pMenu->AddItem(new DebugMenuItemFloatReadOnly("NPC Accuracy", &s.npcAccuracy, 2));
    return pMenu;
}

struct NamedCall {
    const char* name;
    bool (*function)();
};

// The two add-and-remove pages open alike: what they show, a spacer, then
// their four calls at priority 0.
DebugMenu* BuildAddRemovePage(const char* title, const char* example, const NamedCall (&calls)[4]) {
    DebugMenu* pMenu = new DebugMenu(title);
    AddComment(pMenu, example, 4);
    AddComment(pMenu, "Priorities are used for each item so that we can order them nicely.", 4);
    AddSpacer(pMenu, 4);
    // The spacer before this one closes the heading, and this one leads the calls. Lines added
    // later with a priority from 3 to 1, such as Red at 3 or an NPC's line at 2, land between the
    // two.
    AddSpacer(pMenu, 0);
    // The array type fixes the count at four: a list of five does not compile, and a list of three
    // would leave a last entry with a null name and function.
    for (const NamedCall& call : calls) AddCall(pMenu, call.name, call.function, 0);
    return pMenu;
}

DebugMenu* BuildAddRemoveItemsPage() {
    return BuildAddRemovePage(kAddRemoveItemsTitle, "This is an example of how to add and remove items at sim time.",
                              {{"Hide Red", HideRed}, {"Show Red", ShowRed}, {"Hide Blue", HideBlue},
                               {"Show Blue", ShowBlue}});
}

DebugMenu* BuildAddRemoveMenusPage() {
    DebugMenu* pMenu =
        BuildAddRemovePage(kAddRemoveMenusTitle, "This is an example of how to add and remove menus at sim time.",
                           {{"Kill NPC #1", KillNpc1}, {"Spawn NPC #1", SpawnNpc1}, {"Kill NPC #2", KillNpc2},
                            {"Spawn NPC #2", SpawnNpc2}});
    AddSpacer(pMenu, 0);
    AddSpacer(pMenu, 0);
    AddComment(pMenu, "So, for example, each NPC in the game could create their own", 0);
    AddComment(pMenu, "submenu inside the NPC menu where you could view & modify", 0);
    AddComment(pMenu, "their debug settings individually.  When they're killed, they", 0);
    AddComment(pMenu, "would remove their submenu themselves.", 0);
    return pMenu;
}

}  // namespace

DebugMenuTest::DebugMenuTest(const AttributePacket* pPacket)
    : Base(pPacket), m_pAddedItems(new std::vector<DebugMenuItem*>) {
    // Without a manager the constructor stops at the check with no pages and an empty list, which
    // the destructor can still walk and free.
    DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    DebugMenuManager& debugMenuManager = *pManager;
    // Checked before the pages are built, since the new ones carry the same titles. The titles are
    // spelled out here, so a change to a title constant has to be made in these lines too.
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu( "Comments, Spacers, and Priorities"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("Bool, Int, UInt, and Float Items"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("Functor Items"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("Name + Value Pair Items"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("Adding and Removing Items"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("Adding and Removing Menus"));
    ZU_ASSERT(0 == debugMenuManager.FindSubMenu("DebugMenu Features"));

    DebugMenu* const pages[] = {BuildCommentsPage(),  BuildNumbersPage(),        BuildFunctorsPage(),
                                BuildNameValuePage(), BuildAddRemoveItemsPage(), BuildAddRemoveMenusPage()};

    DebugMenu* pFeatureMenu = new DebugMenu(kFeaturesTitle);
    const auto record = [this](DebugMenu* pMenu, DebugMenuItem* pItem) {
        // Noted even when there is no menu to add it to, so that the destructor finds it. The list
        // may grow only until the last loop has handed out the addresses of its entries: a later
        // push_back could move them.
        m_pAddedItems->push_back(pItem);
        if (pMenu != nullptr) pMenu->AddItem(pItem);
    };
    record(pFeatureMenu, new DebugMenuItemComment("Here are some examples of what you can do with the", 2));
    record(pFeatureMenu, new DebugMenuItemComment("DebugMenu System.", 2));
    record(pFeatureMenu, new DebugMenuItemSpacer(2));
    // Deletion follows the order of recording: the three lines above, these six with their pages,
    // then the two root lines, 11 entries in all, so the feature page goes last.
    for (DebugMenu* pPage : pages) record(pFeatureMenu, new DebugMenuItemSubMenu(pPage, 2));

    // Without a root page the feature line is still made and recorded, so
    // that the teardown deletes its page; it is just not shown.
    DebugMenu* pTopMenu = debugMenuManager.GetTopMenu();
    ZU_ASSERT(pTopMenu);
    record(pTopMenu, new DebugMenuItemSpacer(0));
    record(pTopMenu, new DebugMenuItemSubMenu(pFeatureMenu, 0));
    // The list is complete: each line clears its own entry when it goes.
    for (DebugMenuItem*& pItem : *m_pAddedItems) pItem->SetHolder(&pItem);
}

DebugMenuTest::~DebugMenuTest() {
    // Done while the parent page still exists: an NPC may look its line up by name there.
    KillNpc1();
    KillNpc2();
    if (DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr()) {
        DebugMenuManager& debugMenuManager = *pManager;
        // The lookups serve the asserts alone; the list below decides what is deleted. They must
        // come before that loop, which takes the pages away.
        DebugMenu* pCommentSpacerPrioritySubMenu = debugMenuManager.FindSubMenu(kCommentsTitle);
        DebugMenu* pBoolIntFloatSubMenu = debugMenuManager.FindSubMenu(kNumbersTitle);
        DebugMenu* pFunctorSubMenu = debugMenuManager.FindSubMenu(kFunctorsTitle);
        DebugMenu* pNameValuePairSubMenu = debugMenuManager.FindSubMenu(kNameValueTitle);
        DebugMenu* pAddRemoveItemMenu = debugMenuManager.FindSubMenu(kAddRemoveItemsTitle);
        DebugMenu* pAddRemoveMenu = debugMenuManager.FindSubMenu(kAddRemoveMenusTitle);
        DebugMenu* pFeatureMenu = debugMenuManager.FindSubMenu(kFeaturesTitle);
        ZU_ASSERT(pCommentSpacerPrioritySubMenu);
        ZU_ASSERT(pBoolIntFloatSubMenu);
        ZU_ASSERT(pFunctorSubMenu);
        ZU_ASSERT(pNameValuePairSubMenu);
        ZU_ASSERT(pAddRemoveItemMenu);
        ZU_ASSERT(pAddRemoveMenu);
        ZU_ASSERT(pFeatureMenu);
    }
    // A page still on the manager's stack leaves it, with the pages above
    // it, as it is deleted (DebugMenu::~DebugMenu): the stack never keeps a
    // freed page.
    for (DebugMenuItem* pItem : *m_pAddedItems) delete pItem;
    // The comments went with their page.
    g_state.pRedComment = nullptr;
    // The shared block outlives this object, so a pointer left set would make the next Show do
    // nothing and the next Hide use a deleted line.
    g_state.pBlueComment = nullptr;
    // Freed last, because each line clears its entry in this list as it is deleted.
    delete m_pAddedItems;
}

DebugMenuTestNpc::DebugMenuTestNpc(const char* name) : m_name(name) {
    DebugMenu* pMenu = new DebugMenu(name);
    // The lines edit this object's own fields, so the page must be gone before they are; the
    // destructor body removes it before any member is destroyed.
    pMenu->AddItem(new DebugMenuItemBool("Run AI", &m_runAI, 2));
    pMenu->AddItem(new DebugMenuItemBool("Vision Enabled", &m_visionEnabled, 2));
    auto* pSubMenuItem = new DebugMenuItemSubMenu(pMenu, 2);
    // Held before the parent page is looked up, so the holder knows the line even when a missing
    // page ends the constructor early.
    m_subMenuItem.Hold(pSubMenuItem);
    DebugMenu* pParentMenu = FindPage(kAddRemoveMenusTitle);
    ZU_CHECK(pParentMenu, );
    pParentMenu->AddItem(pSubMenuItem);
}

// Uses either way of removal: a draw of 0.5 or more, say 0.7, deletes through the holder, while
// 0.3 looks the line up by name. Without a manager no lookup is possible, so the holder is used
// and no number is drawn.
DebugMenuTestNpc::~DebugMenuTestNpc() {
    // The line itself only while it lives: a tree replaced meanwhile took it.
    if (DebugMenuManager::GetSingletonPtr() == nullptr || RandomFloat() >= 0.5f) {
        m_subMenuItem.DeleteItem();
        return;
    }
    DebugMenuItemSubMenu* pMySubMenuItem = DebugMenuManager::GetSingleton().FindSubMenuItem(m_name.c_str());
    ZU_ASSERT(pMySubMenuItem);
    delete pMySubMenuItem;
}
