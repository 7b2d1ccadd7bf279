#pragma once

// The debug console's display-list and video commands. ShowDl shows, as a
// right-aligned yellow overlay line, the element counts of the 15 layers of
// a registered display list (numbered from 1; 0 hides the line). Video
// plays a movie through the video manager with the logic paused while it
// plays (a movie that cannot play pauses nothing); EndVideo stops it and
// lets the logic run. Main thread only.

#include <cstdint>

#include "framework/modules/console/consoleregistry.h"

namespace TOVU {
struct QpDisplayList;
}

constexpr int MAX_NUMBER_OF_DISPLAY_LIST = 2;  // one display list per viewport
constexpr uint32_t SHOWDL_LAYERS = 15;

struct CmdDat_ShowDl {
    uint8_t displayListToShow;  // from 1; 0 shows nothing
    int8_t numberOfDisplayList;
    TOVU::QpDisplayList* displayList[MAX_NUMBER_OF_DISPLAY_LIST];
};

// Adds the list (a third asserts and is not kept) and registers ShowDl.
void RegisterShowDlCommand(TOVU::QpDisplayList* pList);
// Unregisters ShowDl and removes the list; when it was the one shown, its
// line goes and nothing is shown.
void UnregisterShowDlCommand(TOVU::QpDisplayList* pList);
const CmdDat_ShowDl& GetShowDlData();

bool ConsoleShowDlCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleShowDlHelp(ConsoleOutput& out);
// "DL:" and the 15 counts as " %03d", cut to the buffer.
int CmdStr_ShowDl(QvCamera* camera, int line, void* userData, char* buffer, uint32_t size);

bool ConsoleVideoCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
bool ConsoleVideoHelp(ConsoleOutput& out);
bool ConsoleEndVideoCommand(int argc, char** argv, void* userData, ConsoleOutput& out);
