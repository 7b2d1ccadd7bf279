// The controller events editor's screen: the darkened picture, the title,
// port 0's live stick directions, the event's grid with its cursor, the
// mode, the input and message lines, or the two help pages. Positions are in
// the 2D device's coordinates as they stand (the unit square, y up).
#include "framework/modules/controllermanager/controllereditor.h"

#if !defined(HALDEN_FINAL)

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "common/hash.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/font/fontmanager.h"
#include "vandre/src/qvcamera.h"

namespace {

// Draws the editor's screen and turns the fields of a step into the text of a grid cell. Draw
// opens the overlay, shades the picture, sets the camera and font, and then either hands over to
// DrawHelp or paints the grid with the texts GetCellText makes. UpdateRenderLink decides whether
// the render message is linked, from the active flag, the debug menu and the shown configuration.
// Drawing also changes state: the message line's countdown runs here, and it stands still while
// the help is up.
enum : uint32_t {
    kRed = 1,
    kGreen = 4,
    kBlue = 7,
    kDarkGrey = 10,
    kWhite = 12,
    kYellow = 14,
    kPink = 15,
    kLightCyan = 17,
};

constexpr QvRGBA kShade = {0, 0, 0, 128};
constexpr float kRightEdge = 0.92f;
// Shared by the grid and the help blocks. The grid's 22 rows climb 21 steps from 0.15, so the top
// one lies at 0.15 + 21 * 0.03 = 0.78, just under the event line at 0.82; a larger step would run
// into that line.
constexpr float kRowStep = 0.03f;

// One help line in two columns. Both pointers go to DrawText as they stand, so a column without
// text holds "" rather than null, and a row with two empty texts still takes up a row step as a
// spacer.
struct HelpRow {
    const char* key;
    const char* text;
};

constexpr HelpRow kNavigateHelp[] = {
    {"Esc", "Exit the events editor."},
    {"Up/Down/Left/Right", "Navigate the current event."},
    {"CTRL+Left/Right", "Change the current event."},
    {"CTRL+SHIFT+Lft/Rt", "Change the current event +/- 10."},
    {"0-9", "Enter value input for time min/max."},
    {"+/-", "Cycle through possible element values."},
    {"SPACE", "Another method to cycle element values."},
    {"CTRL+Z", "Undo the last modification."},
    {"CTRL+Y", "Redo the last modification."},
    {"CTRL+C", "Copy the current sequence(column)."},
    {"CTRL+SHIFT+C", "Copy the entire current event description."},
    {"CTRL+X", "Cut the current sequence into the buffer."},
    {"CTRL+SHIFT+X", "Cut the current event desc into the buffer."},
    {"CTRL+V", "Paste buffered sequence over current sequence."},
    {"CTRL+SHIFT+V", "Paste buffered event desc. over current."},
    {"CTRL+Ins", "Insert buffered sequence at current sequence."},
    {"CTRL+SHIFT+Ins", "Insert buffered sequence after current."},
    {"CTRL+Del", "Delete the current sequence."},
    {"CTRL+SHIFT+Del", "Clear the current sequence."},
    {"':'", "Enter Command Input mode."},
};

constexpr HelpRow kValueHelp[] = {
    {"Esc", "Exit value input mode."},
    {"Enter", "Validate and set value to current element."},
};

constexpr HelpRow kCommandHelp[] = {
    {"Esc", "Exit command input mode."},
    {"Enter", "Validate and process command."},
    {"Valid Commands:", ""},
    {"", "L <filename> - loads a binary config file"},
    {"", ""},
    {"", "E <directory> - Exports a re-constructed"},
    {"", " xml format Event Config File.  This command"},
    {"", " is used to reproduce a source .ecf file"},
    {"", " that you can use to replace the current"},
    {"", " one in perforce (or locally)."},
    {"", ""},
    {"", "S - Screen dump the current controller"},
    {"", " configuration to the output window.  You"},
    {"", " must be running through Vandre Studio"},
    {"", " for this to work."},
};

void Text(FontManager& fonts, float x, float y, float size, uint32_t colour, const char* text) {
    fonts.SetColour(colour);
    QvV2d at{x, y};
    fonts.DrawText(&at, size, text);
}

void RightText(FontManager& fonts, float x, float y, float size, uint32_t colour, const char* text) {
    // Ends the text at `x`: the string width is taken as that of size 1 and scaled. A width of 0.4
    // at size 0.55 with x = 0.92 starts at 0.92 - 0.22 = 0.70. The width belongs to the selected
    // font, so SetFont has to come first.
    Text(fonts, x - fonts.GetStringWidth(text) * size, y, size, colour, text);
}

// Rows of a help block from `y` down; answers the y of the last row.
float HelpBlock(FontManager& fonts, float y, const HelpRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Stepping before drawing leaves `y` itself to the block's title, which the caller draws
        // there; the first row comes 0.03 below it. With no rows `y` is answered unchanged.
        y -= kRowStep;
        Text(fonts, 0.05f, y, 0.65f, kWhite, rows[i].key);
        Text(fonts, 0.35f, y, 0.65f, kWhite, rows[i].text);
    }
    return y;
}

}  // namespace

bool ControllerEditor::GetCellText(char* text, size_t size, uint16_t event, int row, int column) const {
    if (text == nullptr || size == 0) return false;
    // Emptied before the range checks, so a refused cell reads as "". Draw relies on this, as it
    // prints the buffer without looking at the answer.
    text[0] = '\0';
    if (m_pConfig == nullptr || event >= NumEvents() || row < 0 || row >= int(cNumRows)) return false;
    const ControllerEventDesc* desc = m_pConfig->GetEventDesc(event);
    // The stored length is capped so that a bad one cannot lead past the sequence array. A missing
    // description counts as length 0 and a negative length admits no column, so the check below
    // also guards `desc` against null.
    const int length = desc != nullptr ? std::min<int>(desc->m_Length, ControllerEventDesc::cMaxSequenceLength) : 0;
    if (column < 0 || column >= length) return false;
    const ControllerEventStep& step = desc->m_Sequence[column];
    const EditorGridRow& r = m_Rows[row];
    switch (r.m_Type) {
        case kElementTime:
            // The minimum is printed as it stands, while any negative maximum means no upper limit
            // and shows as "inf": a step with 5 and -1 shows "5" and "inf".
            if (r.m_Parameter == 1) std::snprintf(text, size, "%d", step.m_TimeMin);
            else if (step.m_TimeMax < 0) std::snprintf(text, size, "inf");
            else std::snprintf(text, size, "%d", step.m_TimeMax);
            break;
        case kElementStick: {
            // The field is chosen by row number and not by m_Parameter, so the stick rows have to
            // stay at 2 to 5 in the order left minimum, right minimum, left maximum, right
            // maximum. Moving them in the row table means changing this choice too.
            const uint8_t code = row == 2   ? step.m_LeftMin
                                 : row == 3 ? step.m_RightMin
                                 : row == 4 ? step.m_LeftMax
                                            : step.m_RightMax;
            // A code from data past the table shows as a number.
            if (code < cNumDirections) std::snprintf(text, size, "%s", m_DirectionLabels[code]);
            else std::snprintf(text, size, "%u", unsigned{code});
            break;
        }
        default:
            // The ignored mask is tested first, so a button set in both masks shows "ign".
            if (step.m_ButtonsIgnored & r.m_Parameter) std::snprintf(text, size, "ign");
            else if (step.m_ButtonsRequired & r.m_Parameter) std::snprintf(text, size, "Yes");
            else std::snprintf(text, size, "No");
            break;
    }
    return true;
}

void ControllerEditor::UpdateRenderLink() {
    const DebugMenuManager* menu = DebugMenuManager::GetSingletonPtr();
    // All three conditions can change on their own, so this has to run again after a change to any
    // of them. A debug menu that does not exist counts as closed.
    const bool wanted = m_Flags.IsSet(kFlagActive) && (menu == nullptr || !menu->IsActive()) && m_pConfig != nullptr;
    const bool linked = IsLinkedToMsg(m_DoRenderMsg);
    // Acting only when the wanted and the present state differ makes repeated calls harmless: the
    // message is never linked a second time or unlinked when it is not linked.
    if (wanted && !linked) LinkMsg(m_DoRenderMsg, nullptr, DEBUG_OVERLAY_RENDER_PRIORITY);
    else if (!wanted && linked) UnLinkMsg(m_DoRenderMsg);
}

void ControllerEditor::Draw(QvCamera* pCamera) {
    // The layout is the unit square, whatever the game's 2D drawing left.
    ScreenOverlayScope overlay(pCamera);
    if (!overlay.IsUpdating()) return;
    DrawScreenShade(kShade);
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts != nullptr) {
        FontManager& fonts = *pFonts;
        // Camera and font are set before either screen is drawn, since DrawHelp and the
        // right-aligned texts use them without setting them again.
        fonts.SetCamera(pCamera);
        fonts.SetFont(CommonHash("debug"));
        if (m_Mode == kModeHelp) {
            DrawHelp();
        } else {
            char line[160];
            Text(fonts, 0.05f, 0.92f, 1.1f, kGreen, "Controller Events Editor");
            if (ControllerManager* manager = ControllerManager::GetSingletonPtr()) {
                // Stick 0 is the left one and stick 1 the right. A code past the label table shows
                // label 0 here, whereas a grid cell shows the number.
                Text(fonts, 0.81f, 0.92f, 0.55f, kPink, GetDirectionLabel(manager->GetStickDirection(0, 0)));
                RightText(fonts, kRightEdge, 0.92f, 0.55f, kPink, GetDirectionLabel(manager->GetStickDirection(0, 1)));
            }
            const ControllerEventDesc* desc = m_pConfig != nullptr ? m_pConfig->GetEventDesc(m_CurrentEvent) : nullptr;
            if (desc != nullptr) {
                // The precision bounds the read to the field's size, so a category that fills its
                // field without a closing zero is still printed correctly. The event name below is
                // handled the same way.
                std::snprintf(line, sizeof line, "%.*s", int(ControllerEventDesc::cCategorySize), desc->m_Category);
                Text(fonts, 0.05f, 0.87f, 0.85f, kLightCyan, line);
            }
            if (m_pConfig != nullptr) RightText(fonts, kRightEdge, 0.82f, 0.7f, kDarkGrey, m_pConfig->GetName());
            if (m_Mode == kModeNavigate) {
                RightText(fonts, kRightEdge, 0.87f, 0.7f, kYellow, "NAVIGATE/QUICK EDIT MODE");
            } else {
                const bool value = m_Mode == kModeValueInput;
                const uint32_t colour = value ? kRed : kGreen;
                RightText(fonts, kRightEdge, 0.87f, 0.7f, colour, value ? "VALUE INPUT" : "COMMAND INPUT");
                std::snprintf(line, sizeof line, "> %s", m_InputLine);
                Text(fonts, 0.05f, 0.05f, value ? 0.85f : 0.8f, colour, line);
            }
            if (desc != nullptr) {
                // Events count from 0 inside and from 1 on the screen, so event 0 of 40 reads
                // "Event 1/40".
                std::snprintf(line, sizeof line, "Event %d/%d: %.*s", m_CurrentEvent + 1, int(NumEvents()),
                              int(ControllerEventDesc::cNameSize), desc->m_Name);
                Text(fonts, 0.05f, 0.82f, 0.75f, kWhite, line);
                const int length = std::clamp<int>(desc->m_Length, 0, ControllerEventDesc::cMaxSequenceLength);
                for (int r = int(cNumRows) - 1; r >= 0; --r) {
                    // The last row is the lowest because y points up: row 21 lies at 0.15 and row
                    // 20 at 0.18. Columns start at 0.2 and are 0.1 apart, so column 3 begins at
                    // 0.5.
                    const float y = 0.15f + kRowStep * float(int(cNumRows) - 1 - r);
                    Text(fonts, 0.05f, y, 0.65f, kWhite, m_Rows[r].m_Label);
                    for (int c = 0; c < length; ++c) {
                        char cell[16];
                        GetCellText(cell, sizeof cell, m_CurrentEvent, r, c);
                        // The cursor cell is larger and coloured in navigate and value mode. In
                        // command mode it is drawn like its neighbours, since typing then does not
                        // go to a cell.
                        const bool cursor = r == m_CurrentRow && c == m_CurrentColumn;
                        if (cursor && m_Mode == kModeNavigate) Text(fonts, 0.2f + 0.1f * float(c), y, 0.75f, kYellow, cell);
                        else if (cursor && m_Mode == kModeValueInput) Text(fonts, 0.2f + 0.1f * float(c), y, 0.75f, kRed, cell);
                        else Text(fonts, 0.2f + 0.1f * float(c), y, 0.65f, kWhite, cell);
                    }
                }
            }
            if (m_DisplayMsgFrames > 0) {
                // Counted down before the test, so a count of 60 shows the text on 59 draws and
                // the 60th empties it. The count goes by calls of Draw that get this far, not by
                // time.
                --m_DisplayMsgFrames;
                if (m_DisplayMsgFrames > 0)
                    Text(fonts, 0.05f, 0.10f, 0.8f, m_Flags.IsSet(kFlagMsgError) ? kYellow : kLightCyan, m_DisplayMsg);
                else
                    m_DisplayMsg[0] = '\0';
            }
            RightText(fonts, kRightEdge, 0.05f, 0.55f, kBlue, "F12: Display Help");
        }
    }
}

void ControllerEditor::DrawHelp() {
    // Not checked for null: Draw calls this only after finding the font manager.
    FontManager& fonts = *FontManager::GetSingletonPtr();
    Text(fonts, 0.05f, 0.92f, 1.1f, kYellow, "Controller Events Editor Help");
    RightText(fonts, kRightEdge, 0.92f, 0.55f, kGreen, "'ESC': Exit Help");
    char page[16];
    std::snprintf(page, sizeof page, "Page %d", m_HelpPage + 1);
    RightText(fonts, kRightEdge, 0.05f, 0.7f, kBlue, page);
    Text(fonts, 0.05f, 0.05f, 0.7f, kYellow, "ENTER");
    // Placed right behind "ENTER" by measuring that word at the same 0.7 size; the two sizes have
    // to change together.
    Text(fonts, 0.05f + fonts.GetStringWidth("ENTER") * 0.7f, 0.05f, 0.7f, kBlue, ": Cycle Help Menus");
    if (m_HelpPage == 0) {
        Text(fonts, 0.05f, 0.87f, 0.85f, kLightCyan, "NAVIGATE/QUICK EDIT MODE");
        HelpBlock(fonts, 0.87f, kNavigateHelp, std::size(kNavigateHelp));
    } else {
        Text(fonts, 0.05f, 0.87f, 0.85f, kLightCyan, "VALUE INPUT");
        // The second block hangs from the end of the first. Two value rows end at 0.87 - 0.06 =
        // 0.81, so the next title lies at 0.76 and its rows start at 0.73; added value rows push
        // the command block down.
        const float last = HelpBlock(fonts, 0.87f, kValueHelp, std::size(kValueHelp));
        Text(fonts, 0.05f, last - 0.05f, 0.85f, kLightCyan, "COMMAND INPUT");
        HelpBlock(fonts, last - 0.05f, kCommandHelp, std::size(kCommandHelp));
    }
}

#endif  // !HALDEN_FINAL
