#pragma once

// A development module's page object: a plain attribute handler (no GUID),
// derived from or held by the module, that builds one page, hangs it into
// the top menu as a sub-menu line and, when destroyed, deletes that line.
// The tree owns the line once it is added, and a tree replaced or deleted
// meanwhile has taken it along: the line tells its holder when it goes, so
// only a line still alive is deleted. Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributehandler.h"
#include "framework/modules/debugmenu/debugmenu.h"

class DebugMenuPageHandler : public CAttributeHandler {
public:
    // `title` outlives the object.
    explicit DebugMenuPageHandler(const char* title) : m_title(title) {}
    ~DebugMenuPageHandler() override;
    // The page's line in the top menu; null when no page was built.
    DebugMenuItemSubMenu* GetMenuItem() const { return m_menuItem.Get(); }

    // The new empty page, or null when there is no debug menu or it has no
    // top menu ("pTopMenu", or `topCheck` as the check's whole text when
    // given). A page of the same title already there is asserted with
    // `onceText`; the page is built all the same.
    DebugMenu* BeginPage(const char* onceText, const char* topCheck = nullptr);
    // Adds the filled page from BeginPage to the top menu.
    void EndPage(DebugMenu* pPage, int32_t priority);

private:
    const char* m_title;
    DebugMenuItemHolder<DebugMenuItemSubMenu> m_menuItem;
};
