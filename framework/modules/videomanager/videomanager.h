#pragma once

// The video manager: plays a full-screen movie on a "Video Start" message,
// draws its pictures during the render message, paces the main loop to the
// movie's frame rate and reports the end with "VideoClose". It also gives
// the video library its memory hooks, which route every allocation of the
// library to the allocator of VideoManager::Init.
//
// Main thread only, inside message handling. Update waits for the next
// picture, running the runtime's system tasks; the wait is bounded by two
// frame periods, after which the last picture stays on screen and the wait
// resumes on the next render. A player that cannot be made or decode its
// first picture stops cleanly: Play answers false.
//
// A start that asks for subtitles has them loaded before its first picture:
// a timing or text file it does not name is the movie's own name with the
// extension ".stf" or ".loc"; its font is the one it names (a metrics file)
// or else the font manager's current font. Subtitles that cannot be had are
// reported and the movie plays without them.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vidra/source/vd/cmn/qvvdsubtitle.h"

struct QvCamera;

namespace Vidra {
class AV_PLAYER;
class AV_SUBTITLE_ARRAY;
class FRAME;
class VD_DRIVER;
}  // namespace Vidra
struct Qz2dFont;

// The ids of "Video Start" (data: the play parameters) and "VideoClose"
// (data: a pointer to an i32 reason), and two more that the video manager
// holds and nothing registers.
inline CEventId iMsgVideoStart;
inline CEventId iMsgVideoUnused0;
inline CEventId iMsgVideoUnused1;
inline CEventId iMsgVideoClose;

// What a start plays; copied by value. Names are zero-terminated within
// their arrays.
struct VideoPlayParams {
    enum : uint32_t { MAX_NAME = 128 };
    enum DisplayMode : uint32_t { DISPLAY_FULLSCREEN = 0, DISPLAY_CENTRED = 1, DISPLAY_RECT = 2 };
    enum Subtitles : uint32_t { SUBTITLES_NONE = 0, SUBTITLES_UTF8 = 1, SUBTITLES_UTF16 = 2 };

    char videoFile[MAX_NAME] = {};
    char audioFile[MAX_NAME] = {};   // empty: none
    char timingFile[MAX_NAME] = {};  // subtitle timings
    char localeFile[MAX_NAME] = {};  // subtitle texts
    char fontFile[MAX_NAME] = {};    // subtitle font
    uint32_t subtitleLanguage = 0;   // the locale file's language column
    uint32_t loop = 0;               // 1: play again when the movie ends by itself
    uint32_t audio = 1;              // 0: play without sound
    uint32_t displayMode = DISPLAY_CENTRED;
    uint32_t subtitles = SUBTITLES_NONE;  // the subtitle encoding
    int32_t rect[4] = {};            // centre x, centre y, width, height for DISPLAY_RECT
};

// The receiver of the video messages; it keeps the parameters of the movie
// playing.
class VideoDispatcher : public CEventHandler {
public:
    ~VideoDispatcher() override;
    void HandleEvents(const CMsg& msg) override;
    const VideoPlayParams& GetParams() const { return m_params; }

private:
    VideoPlayParams m_params;
};

namespace TOVU::Framework::Modules {

// Milliseconds between a start and a stop on the platform's virtual cycle
// counter, at the processor frequency the runtime detected.
class VideoStopwatch {
public:
    void Start();
    void Stop();
    uint32_t GetTicks() const { return m_ticks; }
    float GetMs() const { return m_ms; }

private:
    uint64_t m_start = 0;
    uint32_t m_ticks = 0;
    float m_ms = 0.0f;
};

// Figures of the movie playing; kept after it ends.
struct VideoStats {
    float longestFrameMs = 0.0f;
    uint32_t longestFrameIndex = 0;
    float averageFps = 0.0f;
    uint32_t frameCount = 0;
    float lastFrameMs = 0.0f;
    float totalMs = 0.0f;
};

class VideoManager : public Singleton<VideoManager> {
public:
    // The wait for the first picture the player is given (ms).
    static constexpr uint32_t kDisplayLatency = 33;
    static constexpr uint32_t kVideoBufferSize = 1048576;
    static constexpr uint32_t kAudioBufferSize = 204800;
    static constexpr uint16_t kMessagePriority = 0x8000;
    // Room for what the player finds wrong with a movie.
    static constexpr uint32_t kFaultTextSize = 128;

    VideoManager() = default;
    // Stops a movie still playing.
    ~VideoManager() override;

    // Stores the allocator, makes the dispatcher, installs the video
    // library's hooks, gives the shape library the allocator and detects the
    // processor.
    static void Init(IAllocator* pAllocator);
    // Stops a movie still playing, deletes the dispatcher and removes the
    // hooks.
    static void Shutdown();
    // Registers the message by name and format and links the dispatcher to
    // it at the priority; asserts "mDispatcher != 0".
    static void RegisterMsg(CEventId& id, const char* name, const char* format, uint16_t priority);
    static void UnlinkMsg(CEventId& id);

    // Makes the player and decodes the first picture; paused. False when
    // the player cannot be made or gives no picture (reported).
    bool Play(VideoPlayParams params);
    // What stopped the last start ("the file is missing or cannot be
    // opened", "cut short at byte N", ...), for a console to echo; empty
    // when it played. Kept past the Stop that follows.
    const char* GetStartFault() const { return m_startFault; }
    // The first call of a movie makes the display and places the picture;
    // every call updates.
    void Render(QvCamera* pCamera);
    // Draws, decodes the next picture and waits until it is due.
    void Update();
    // Deletes the display, the player, the subtitles and their files and
    // resets the state.
    void Stop();
    // Sends "VideoClose" with the reason (1: closed on request).
    void Close(int32_t reason);
    // The player's speed in 4.12 fixed point, truncated. Asked for between
    // a start and the movie's first render, it is also the speed that render
    // starts the movie at (else normal speed).
    void SetSpeed(float speed);
    // Loads the current parameters' subtitle timing and locale files; a file
    // that cannot be read or parsed is reported naming it and the movie
    // plays without subtitles.
    void LoadSubtitles();
    // True while a movie is shown: from a successful start to its close.
    static bool IsPlaying();
    void SetSubtitles(const void* pLocFile, size_t locFileSize, Qz2dFont* pFont, Vidra::AV_SUBTITLE_ARRAY* pSubtitles,
                      QvCamera* pCamera);

    static IAllocator* mAllocator;
    static VideoDispatcher* mDispatcher;
    static int32_t s_closeReason;

    Vidra::AV_PLAYER* GetPlayer() const { return m_pPlayer; }
    Vidra::VD_DRIVER* GetDisplay() const { return m_pDisplay; }
    Vidra::AV_SUBTITLE_ARRAY* GetSubtitleArray() const { return m_pSubtitles; }
    const VideoStats& GetStats() const { return m_stats; }
    float GetSpeed() const { return m_speed; }
    float GetPositionX() const { return m_positionX; }
    float GetPositionY() const { return m_positionY; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    bool IsHolding() const { return m_holding != 0; }
    bool IsStopRequested() const { return m_stopRequested != 0; }
    bool IsClosedOnRequest() const { return m_closedOnRequest != 0; }
    const VideoPlayParams& GetParams() const { return m_params; }
    float GetElapsedSeconds() const { return m_elapsedSeconds; }

private:
    // Places the picture by the display mode, origin at the raster's centre.
    void Place(QvCamera* pCamera);
    // Waits until the next picture is due, a stop is asked for or two frame
    // periods pass; answers false when the wait was cut short.
    bool WaitForNextFrame();
    void ResetPlacement();
    // Sets the drawer up with the loaded subtitles, their font and the
    // camera; without a font the subtitles are dropped (reported).
    void SetUpSubtitleDrawing(QvCamera* pCamera);
    // The font the subtitles draw in now; null when there is none.
    Qz2dFont* SubtitleFont() const;

    Vidra::AV_PLAYER* m_pPlayer = nullptr;
    Vidra::VD_DRIVER* m_pDisplay = nullptr;
    Vidra::FRAME* m_pCurrentFrame = nullptr;
    void* m_pFileBuffers[2] = {};  // subtitle timings, subtitle texts
    uint32_t m_localeSize = 0;     // bytes of the subtitle texts
    // The font manager's key of a subtitle font this manager loaded; 0 when
    // the font was there already or is the current one.
    uint32_t m_loadedFontKey = 0;
    uint32_t m_fontKey = 0;        // the named font's key; 0: the current font
    uint8_t m_managedFont = 0;     // the drawer's font is the font manager's
    QvCamera* m_pCamera = nullptr;
    uint8_t m_closedOnRequest = 0;
    uint8_t m_closing = 0;
    uint8_t m_stopRequested = 0;
    uint8_t m_stopWaiting = 0;
    float m_speed = 1.0f;
    // The speed the first render of the movie starts it at.
    float m_startSpeed = 1.0f;
    float m_positionX = -999.0f;
    float m_positionY = -666.0f;
    float m_scaleX = -1.0f;
    float m_scaleY = -1.0f;
    VideoStats m_stats;
    VideoStopwatch m_frameWatch;
    VideoStopwatch m_decodeWatch;
    int32_t m_timerStart = 0;
    int32_t m_timerEnd = 0;
    float m_elapsedSeconds = 0.0f;
    uint8_t m_holding = 0;
    uint8_t m_playerFinished = 0;
    // A decoded picture whose wait was cut short: shown once it is due.
    uint8_t m_framePending = 0;
    uint32_t m_convertMode = 0;
    Vidra::QV_VD_SUBTITLE m_subtitleRenderer;
    Vidra::AV_SUBTITLE_ARRAY* m_pSubtitles = nullptr;
    VideoPlayParams m_params;
    char m_startFault[kFaultTextSize] = {};
};

}  // namespace TOVU::Framework::Modules

using TOVU::Framework::Modules::VideoManager;
