// ShowDl, Video and EndVideo.
#include "framework/modules/console/videocommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/astreammanager.h"
#include "common/assert.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/console/consoletiming.h"
#include "framework/modules/videomanager/videomanager.h"

namespace {

// Implements the ShowDl, Video and EndVideo console commands. Registered display lists sit in one
// shared record that the ShowDl command, its overlay line and the unregister call read and change;
// lists are numbered from 1, so number n is slot n - 1. The overlay line has to be registered
// exactly while the shown number is not 0, and the functions here change the two together. Video
// turns its words into play parameters, sends them as a message and pauses the logic only if a
// movie then plays; EndVideo sends the close message and sets the logic running.
CmdDat_ShowDl gCmdDat_ShowDl{};
// The close message's word: 1 stops a looping movie too.
uint32_t g_videoCloseWord = 1;
constexpr uint16_t kVideoMsgPriority = 0x8000;
// The movie name, -r and its four values take six words, which leaves three for other options.
constexpr int kMaxVideoArguments = 9;

// The array reference lets sizeof give the real field size; a longer name is cut to MAX_NAME - 1
// characters and still ends in a zero. The "%s" keeps a percent sign in a typed name from being
// read as a format.
void CopyName(char (&to)[VideoPlayParams::MAX_NAME], const char* from) {
    std::snprintf(to, sizeof to, "%s", from);
}

}  // namespace

// The count is raised before the limit is tested. A third list gets slot 2, one past the array, so
// the count is put back to 2 and the function leaves before the store.
void RegisterShowDlCommand(TOVU::QpDisplayList* pList) {
    CmdDat_ShowDl& data = gCmdDat_ShowDl;
    const int slot = data.numberOfDisplayList++;
    if (data.numberOfDisplayList > MAX_NUMBER_OF_DISPLAY_LIST) {
        ZU_ASSERT_MSG(gCmdDat_ShowDl.numberOfDisplayList <= MAX_NUMBER_OF_DISPLAY_LIST,
                      "increase MAX_NUMBER_OF_DISPLAY_LIST, too many viewport?");
        data.numberOfDisplayList = MAX_NUMBER_OF_DISPLAY_LIST;
        return;
    }
    // A line already shown keeps its list: with 0 it would stay registered
    // and show nothing but an assertion every frame.
    if (ConsoleFindRetainedStringDisplay(CmdStr_ShowDl) == nullptr) data.displayListToShow = 0;
    data.displayList[slot] = pList;
    ConsoleRegisterCommand("ShowDl", ConsoleShowDlCommand, nullptr, ConsoleShowDlHelp, &gCmdDat_ShowDl);
}

// Removes every entry that holds the list, so a list registered twice leaves no stale pointer
// behind.
void UnregisterShowDlCommand(TOVU::QpDisplayList* pList) {
    ConsoleUnregisterCommand("ShowDl");
    CmdDat_ShowDl& data = gCmdDat_ShowDl;
    // The index moves on only past entries that stay: after a removal the next entry has slid into
    // slot i and must be tested too.
    for (int i = 0; i < data.numberOfDisplayList;) {
        if (data.displayList[i] != pList) {
            ++i;
            continue;
        }
        // The shown list going: its line goes with it.
        if (data.displayListToShow == i + 1) {
            ConsoleUnregisterRetainedStringDisplay(CmdStr_ShowDl);
            data.displayListToShow = 0;
        } else if (data.displayListToShow > i + 1) {
            --data.displayListToShow;
        }
        for (int j = i; j + 1 < data.numberOfDisplayList; ++j) data.displayList[j] = data.displayList[j + 1];
        data.displayList[--data.numberOfDisplayList] = nullptr;
    }
}

const CmdDat_ShowDl& GetShowDlData() { return gCmdDat_ShowDl; }

bool ConsoleShowDlCommand(int argc, char** argv, void* userData, ConsoleOutput& out) {
    CmdDat_ShowDl* pData = static_cast<CmdDat_ShowDl*>(userData);
    // A wrong word count or missing data becomes -1, and the next test stops at n < 0 before it
    // would use the null pointer.
    const int32_t n = argc == 1 && pData != nullptr ? ConsoleReadDecimal(argv[0]) : -1;
    if (n < 0 || n > pData->numberOfDisplayList) {
        ConsoleShowDlHelp(out);
        return false;
    }
    // The line is registered only on the step from 0 to a list. Going from 1 to 2 keeps the
    // registered line, which reads the new number from the shared record the next time it is
    // built.
    if (pData->displayListToShow == 0 && n != 0)
        ConsoleRegisterRetainedStringDisplay(CmdStr_ShowDl, 0.0f, CONSOLE_COLOUR_DISPLAY, 1, RETAINED_RIGHT_ALIGNED,
                                             pData);
    if (pData->displayListToShow != 0 && n == 0) ConsoleUnregisterRetainedStringDisplay(CmdStr_ShowDl);
    // The range test above keeps n between 0 and the list count, at most 2, so the narrowing loses
    // nothing.
    pData->displayListToShow = static_cast<uint8_t>(n);
    return true;
}

bool ConsoleShowDlHelp(ConsoleOutput& out) {
    static const char* const kLines[] = {
        "ShowDl viewIndex\n",
        "   Show the display list layers info for a viewport\n",
        "   ShowDl 0 to turn off\n",
    };
    return ConsolePrintHelp(out, kLines);
}

// Builds the overlay text and answers its length. With counts below 1000 the full line is 3 + 15 *
// 4 = 63 characters, so it needs a buffer of 64 bytes.
int CmdStr_ShowDl(QvCamera*, int, void* userData, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const CmdDat_ShowDl* pShowDlDat = static_cast<const CmdDat_ShowDl*>(userData);
    if (pShowDlDat == nullptr) return 0;
    if (pShowDlDat->displayListToShow == 0) {
        ZU_ASSERT_MSG(pShowDlDat->displayListToShow!=0, "There's a bug in CmdStr_ShowDl");
        return 0;
    }
    // A number past the registered lists would index a slot that holds no list.
    if (pShowDlDat->displayListToShow > pShowDlDat->numberOfDisplayList) return 0;
    const TOVU::QpDisplayList* pList = pShowDlDat->displayList[pShowDlDat->displayListToShow - 1];
    // Each count goes in only as far as the buffer holds it.
    uint32_t used = static_cast<uint32_t>(std::snprintf(buffer, size, "DL:"));
    for (uint32_t layer = 0; layer < SHOWDL_LAYERS && used + 1 < size && pList != nullptr; ++layer) {
        const int n = std::snprintf(buffer + used, size - used, " %03u",
                                    TOVU::QpDisplayListGetLayerElementCount(pList, layer));
        if (n < 0) break;
        // snprintf answers the length it wanted, not what it wrote, so the sum is held to size -
        // 1. With a size of 10, "DL:" gives 3 and the first count 7; the second would give 11, so
        // used becomes 9 and the loop ends.
        used = used + static_cast<uint32_t>(n) < size ? used + static_cast<uint32_t>(n) : size - 1;
    }
    return static_cast<int>(used);
}

bool ConsoleVideoCommand(int argc, char** argv, void*, ConsoleOutput& out) {
    // The check comes before the sound is stopped, so a line with a bad word count prints the
    // usage and changes nothing.
    if (argc < 1 || argc > kMaxVideoArguments) {
        ConsolePrint(out,
                     "invalid video syntax\n Video <videofile> [audiofile] [-s8|-s16 <localefile> <timingfile> "
                     "<fontfile>]\n [-a] [-l] [-r x=? y=? w=? h=?]\n",
                     CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out, "-a is no audio, default is with audio\n-l loops video, default is single play\n",
                     CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out,
                     "-s8 specifies we're going to draw UTF8 subititles, need: font, locale file and timing file\n",
                     CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out,
                     "-s16 specifies we're going to draw UTF16 subititles, need: font, locale file and timing file\n",
                     CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out, "-r specifies a rect to display the movie in\n", CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out, "example: video kelp_xa.vp6 -l -r x=10 y=10 w=200 h=200\n", CONSOLE_COLOUR_DISPLAY);
        ConsolePrint(out, "example: video kelp_xa.vp6 unicode-met1.met jexample.loc jexample.stf\n",
                     CONSOLE_COLOUR_DISPLAY);
        return false;
    }
    VideoPlayParams params;
    params.audio = 1;
    params.displayMode = VideoPlayParams::DISPLAY_CENTRED;
    CopyName(params.videoFile, argv[0]);
    if (AMusicManager* pMusic = AMusicManager::GetSingletonPtr()) pMusic->StopAll();
    if (AStreamManager* pStreams = AStreamManager::GetSingletonPtr()) pStreams->StopAll(nullptr);
    // Set by -r. Words such as x=10 count only after it; before it they are skipped like any
    // unknown word.
    bool rectangle = false;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        // Switches must match whole words, while files are told apart by an extension found
        // anywhere in the word, so they may come in any order. When both -s8 and -s16 are given,
        // the later one wins.
        if (std::strcmp(a, "-a") == 0) {
            params.audio = 0;
        } else if (std::strcmp(a, "-s8") == 0) {
            params.subtitles = VideoPlayParams::SUBTITLES_UTF8;
        } else if (std::strcmp(a, "-s16") == 0) {
            params.subtitles = VideoPlayParams::SUBTITLES_UTF16;
        } else if (std::strcmp(a, "-l") == 0) {
            params.loop = 1;
        } else if (std::strstr(a, ".asf") != nullptr) {
            CopyName(params.audioFile, a);
        } else if (std::strstr(a, ".met") != nullptr) {
            CopyName(params.fontFile, a);
        } else if (std::strstr(a, ".loc") != nullptr) {
            CopyName(params.localeFile, a);
        } else if (std::strstr(a, ".stf") != nullptr) {
            CopyName(params.timingFile, a);
        } else if (std::strcmp(a, "-r") == 0) {
            params.displayMode = VideoPlayParams::DISPLAY_RECT;
            rectangle = true;
        } else if (rectangle && a[0] != '\0' && a[1] == '=') {
            const char* keys = "xywh";
            // The letter's place in "xywh" is the index into the rectangle: w=200 finds place 2
            // and stores 200 in rect[2]. strchr would also match the terminator for a zero
            // character and give index 4, hence the guard. A value without digits reads as 0.
            if (const char* k = a[0] != '\0' ? std::strchr(keys, a[0]) : nullptr)
                params.rect[k - keys] = static_cast<uint32_t>(static_cast<int32_t>(std::strtol(a + 2, nullptr, 10)));
        }
    }
    if (VideoManager* pVideo = VideoManager::GetSingletonPtr()) {
        pVideo->RegisterMsg(iMsgVideoStart, "Video Start", nullptr, kVideoMsgPriority);
        CEventHandler::SendMsgIfLinked(CMsg(iMsgVideoStart, &params));
        // The manager says what went wrong on the program's output; the one
        // who typed the line hears it here.
        if (!VideoManager::IsPlaying()) {
            // The 32 spare bytes hold the fixed words, at most 15 characters, and the terminator.
            char line[VideoPlayParams::MAX_NAME + VideoManager::kFaultTextSize + 32];
            const char* fault = pVideo->GetStartFault();
            if (fault[0] != '\0') std::snprintf(line, sizeof line, "cannot play %s: %s\n", params.videoFile, fault);
            else std::snprintf(line, sizeof line, "cannot play %s\n", params.videoFile);
            ConsolePrint(out, line, CONSOLE_COLOUR_ERROR);
        }
    }
    // Only a movie that plays holds the logic until EndVideo; one that
    // cannot play leaves the game as it was.
    if (VideoManager::IsPlaying()) MainLoop::Logic::SetPausedMode();
    return true;
}

bool ConsoleVideoHelp(ConsoleOutput& out) {
    static const char* const kLines[] = {
        "Video <movie name>\n",
        "   Video english_nt_ps2.mpc\n",
    };
    return ConsolePrintHelp(out, kLines);
}

// The logic is set running even when there is no video manager, so the command also ends a pause
// when there is no movie to close.
bool ConsoleEndVideoCommand(int, char**, void*, ConsoleOutput&) {
    if (VideoManager* pVideo = VideoManager::GetSingletonPtr()) {
        pVideo->RegisterMsg(iMsgVideoClose, "VideoClose", nullptr, kVideoMsgPriority);
        CEventHandler::SendMsgIfLinked(CMsg(iMsgVideoClose, &g_videoCloseWord));
    }
    MainLoop::Logic::SetRunningMode();
    return true;
}
