// The video manager: the dispatcher of the video messages, the player's
// start, pacing and end, the display's placement and the library's hooks.
#include "framework/modules/videomanager/videomanager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basaltcore/debug/print.h"
#include "basaltcore/file/file.h"
#include "basaltcore/file/filesys.h"
#include "basaltcore/std/loc.h"
#include "basaltcore/system/thread.h"
#include "basaltcore/system/timer.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"
#include "common/tokeniser.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/font/fontmanager.h"
#include "platform/kernel/clock.h"
#include "trellis/shape/graphobject.h"
#include "trellis/shape/shape.h"
#include "trellis/shape/shapeelement.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrasys.h"
#include "vidra/source/vd/cmn/qvvd_xbox.h"

namespace TOVU::Framework::Modules {

IAllocator* VideoManager::mAllocator = nullptr;
VideoDispatcher* VideoManager::mDispatcher = nullptr;
int32_t VideoManager::s_closeReason = 0;

}  // namespace TOVU::Framework::Modules

namespace {

using TOVU::Framework::Modules::VideoStopwatch;

constexpr const char* kRenderFormat = "QvCamera*";
// A movie is linked to the render message when it starts, after the level's
// world, entities and HUD, which draw at the default priority: as the
// newest of equal priorities it would draw first and the level over it.
// Below them it shows over the level (the console's Video) as over the
// front end's screens.
constexpr uint16_t kMovieRenderPriority = 0x4000;
constexpr const char* kAllocatorCheck = "0 != TOVU::Framework::Modules::VideoManager::GetSingleton().mAllocator";
constexpr int32_t kPrintChannel = 2;
constexpr float kFixedPointOne = 4096.0f;
constexpr uint32_t kConvertMode = Vidra::VD_YUY2;
// The wait for a picture gives up after this many frame periods.
constexpr double kWaitFramePeriods = 2.0;
// The messages the dispatcher registered, each once, unregistered at
// shutdown: senders register every time they send.
constexpr size_t kMaxRegistered = 4;
CEventId* g_registered[kMaxRegistered] = {};

bool RememberRegistered(CEventId& id) {
    for (CEventId*& pSlot : g_registered) {
        if (pSlot == &id) return false;
        if (pSlot == nullptr) {
            pSlot = &id;
            return true;
        }
    }
    return true;
}

// A subtitle file that cannot be used is reported once, as an error on a
// line of its own; the movie plays on without subtitles.
void ReportNoSubtitles(const char* kind, const char* name, const char* what) {
    ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, kind, name, "%s; the video plays without subtitles", what);
}

// The box of a subtitle whose timings give none.
constexpr uint32_t kDefaultSubtitleBox[4] = {32, 350, 600, 50};

void* VideoAlloc(const char* /*tag*/, uint32_t size, uint32_t alignment, uint32_t alignmentOffset,
                 uint32_t /*flags*/) {
    IAllocator* pAllocator = VideoManager::mAllocator;
    ZU_CHECK_MSG(pAllocator != nullptr, nullptr, kAllocatorCheck);
    AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
    AllocParam offset(Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET, alignmentOffset);
    if (alignmentOffset != 0) align.m_pNext = &offset;
    return pAllocator->Alloc(size, &align);
}

void VideoFree(void* block) {
    IAllocator* pAllocator = VideoManager::mAllocator;
    ZU_CHECK_MSG(pAllocator != nullptr, , kAllocatorCheck);
    pAllocator->Free(block, 0);
}

// Subtitle files come from the file library's allocator and go back to it.
void FreeFileBuffer(void*& pBuffer) {
    if (pBuffer == nullptr) return;
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    if (FILESYS_getdefaultopts(&opts) && opts.allocator != nullptr) opts.allocator->Free(pBuffer, 0);
    pBuffer = nullptr;
}

// A file name's folder (with its separator) and its name without the
// extension (what follows the last '.' of its last part).
void SplitFileName(const char* pFile, std::string* pFolder, std::string* pName) {
    const char* name = PathFileName(pFile);
    pFolder->assign(pFile, name);
    const char* dot = std::strrchr(name, '.');
    pName->assign(name, dot != nullptr ? dot : name + std::strlen(name));
}

// The movie's own name with its extension replaced; left empty when that
// does not fit.
void NameBesideMovie(const char* pMovie, const char* pExtension, char (&out)[VideoPlayParams::MAX_NAME]) {
    std::string folder, name;
    SplitFileName(pMovie, &folder, &name);
    const std::string beside = folder + name + pExtension;
    if (beside.size() >= VideoPlayParams::MAX_NAME) return;
    std::memcpy(out, beside.c_str(), beside.size() + 1);
}

float TextureSide(const Vidra::FRAME* pFrame, bool width) {
    Trellis::ShapeElement* pTexture =
        pFrame != nullptr ? Trellis::Shape::FindTextureElement(pFrame->GetShape()) : nullptr;
    if (pTexture == nullptr) return 0.0f;
    return static_cast<float>(width ? Trellis::TextureElement::GetWidth(pTexture)
                                    : Trellis::TextureElement::GetHeight(pTexture));
}

}  // namespace

VideoDispatcher::~VideoDispatcher() {
    for (CEventId* pId : {&iMsgVideoStart, &iMsgVideoClose, &iMsgDoRender})
        if (IsLinkedToMsg(*pId)) UnLinkMsg(*pId);
}

void VideoDispatcher::HandleEvents(const CMsg& msg) {
    VideoManager* pManager = VideoManager::GetSingletonPtr();
    if (pManager == nullptr) return;
    if (msg.Id == GetMsgId(iMsgVideoStart)) {
        if (msg.Data == 0) return;
        std::memcpy(&m_params, reinterpret_cast<const void*>(msg.Data), sizeof m_params);
        if (pManager->Play(m_params)) {
            // Further starts are not received while the movie plays.
            UnLinkMsg(iMsgVideoStart);
            LinkMsg(iMsgDoRender, kRenderFormat, kMovieRenderPriority);
            return;
        }
        // A movie that cannot play ends at once, as one that played to its
        // end does: whoever started it hears "VideoClose" (a menu waiting
        // for it would wait for ever), and it is not played again.
        pManager->Stop();
        m_params.loop = 0;
        pManager->Close(0);
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        pManager->Render(reinterpret_cast<QvCamera*>(msg.Data));
    } else if (msg.Id == GetMsgId(iMsgVideoClose)) {
        const int32_t reason = msg.Data != 0 ? *reinterpret_cast<const int32_t*>(msg.Data) : 0;
        UnLinkMsg(iMsgVideoClose);
        pManager->Stop();
        if (m_params.loop == 1 && reason == 0) {
            if (pManager->Play(m_params)) return;
            // Its end was heard already; what could not start again goes.
            pManager->Stop();
        }
        if (IsLinkedToMsg(iMsgDoRender)) UnLinkMsg(iMsgDoRender);
    }
}

namespace TOVU::Framework::Modules {

void VideoStopwatch::Start() { m_start = platform::kernel::CycleCount(); }

void VideoStopwatch::Stop() {
    m_ticks = static_cast<uint32_t>(platform::kernel::CycleCount() - m_start);
    const CPUINFO* pCpu = CPU_getinfo();
    const double frequency = pCpu->clockRate != 0 ? static_cast<double>(pCpu->clockRate) : 1.0;
    m_ms = static_cast<float>(static_cast<double>(m_ticks) * (1000.0 / frequency));
}

VideoManager::~VideoManager() {
    if (m_pPlayer != nullptr) Stop();
}

void VideoManager::Init(IAllocator* pAllocator) {
    mAllocator = pAllocator;
    if (mDispatcher == nullptr) mDispatcher = new VideoDispatcher;
    Vidra::vidra_sys.m_AllocHook = VideoAlloc;
    Vidra::vidra_sys.m_FreeHook = VideoFree;
    Trellis::GraphObject::SetAllocator(pAllocator);
    CPU_detect();
}

void VideoManager::Shutdown() {
    // A movie still playing goes while the hooks can free it.
    if (VideoManager* pManager = GetSingletonPtr(); pManager != nullptr && pManager->m_pPlayer != nullptr)
        pManager->Stop();
    delete mDispatcher;
    mDispatcher = nullptr;
    for (CEventId*& pId : g_registered) {
        if (pId != nullptr) CEventHandler::UnRegisterMsg(*pId);
        pId = nullptr;
    }
    Vidra::vidra_sys.m_AllocHook = nullptr;
    Vidra::vidra_sys.m_FreeHook = nullptr;
    mAllocator = nullptr;
}

void VideoManager::RegisterMsg(CEventId& id, const char* name, const char* format, uint16_t priority) {
    ZU_CHECK_MSG(mDispatcher != nullptr, , "mDispatcher != 0");
    // A sender registers each time it sends; one registration is kept.
    if (mDispatcher->IsLinkedToMsg(id)) return;
    if (RememberRegistered(id) || !id.IsRegistered()) CEventHandler::RegisterMsg(id, name, format);
    mDispatcher->LinkMsg(id, format, priority);
}

void VideoManager::UnlinkMsg(CEventId& id) {
    if (mDispatcher != nullptr) mDispatcher->UnLinkMsg(id);
}

bool VideoManager::IsPlaying() {
    return mDispatcher != nullptr && mDispatcher->IsLinkedToMsg(iMsgDoRender);
}

bool VideoManager::Play(VideoPlayParams params) {
    m_params = params;
    m_stats = VideoStats{};
    m_timerStart = m_timerEnd = 0;
    m_holding = m_playerFinished = m_framePending = 0;
    m_pCurrentFrame = nullptr;
    m_stopRequested = 0;
    m_startFault[0] = '\0';

    const char* pAudio = nullptr;
    uint32_t noSound = 1;
    if (params.audio != 0) {
        noSound = 0;
        if (params.audioFile[0] != '\0') pAudio = m_params.audioFile;
    }
    m_pPlayer = Vidra::VidraNew<Vidra::AV_PLAYER>("Vidra::AV_PLAYER", static_cast<const char*>(m_params.videoFile),
                                                  kVideoBufferSize, 0u, pAudio, kAudioBufferSize, 0u,
                                                  Vidra::AV_LOAD_STREAM, noSound);
    if (m_pPlayer == nullptr) {
        std::snprintf(m_startFault, sizeof m_startFault, "no memory for its player");
        return false;
    }
    if (m_params.subtitles != VideoPlayParams::SUBTITLES_NONE) {
        // What the start does not name is looked for beside the movie.
        if (m_params.timingFile[0] == '\0') NameBesideMovie(m_params.videoFile, ".stf", m_params.timingFile);
        if (m_params.localeFile[0] == '\0') NameBesideMovie(m_params.videoFile, ".loc", m_params.localeFile);
        LoadSubtitles();
    }
    m_pPlayer->SetSubtitles(m_pSubtitles);
    m_pCurrentFrame = m_pPlayer->GetFirstFrame(1, kDisplayLatency);
    if (m_pCurrentFrame == nullptr) {
        char* fault = m_startFault;
        if (!m_pPlayer->DescribeFault(fault, sizeof m_startFault)) std::snprintf(fault, sizeof m_startFault, "no picture");
        PRINT_printf(kPrintChannel, "error: AV_PLAYER::GetFirstFrame failed for %s: %s\n", m_params.videoFile, fault);
        return false;
    }
    m_pPlayer->Pause();
    SetSpeed(0.0f);
    // Its first render starts it at normal speed, unless a speed is asked
    // for before then.
    m_startSpeed = 1.0f;
    m_convertMode = kConvertMode;
    return true;
}

void VideoManager::Render(QvCamera* pCamera) {
    if (m_pPlayer == nullptr || pCamera == nullptr) return;
    if (m_pCamera == nullptr) {
        m_pCamera = pCamera;
        m_pDisplay = Vidra::QV_VD_DRIVER_XBOX::Create(m_pPlayer->GetDecoder(), m_pCurrentFrame, m_convertMode, pCamera);
        if (m_pDisplay == nullptr) {
            Close(0);
            return;
        }
        Place(pCamera);
        SetUpSubtitleDrawing(pCamera);
        // Resumes the player: normal speed is the player's 4096. A speed
        // asked for while the movie waited for this render is kept, so a
        // movie held before it shows stays held from its first picture.
        SetSpeed(m_startSpeed);
        m_frameWatch.Start();
        m_decodeWatch.Start();
        m_timerStart = TIMER_getcount();
        m_frameWatch.Start();
    }
    Update();
}

void VideoManager::Place(QvCamera* pCamera) {
    const QvRaster* pRaster = QvCameraGetRaster(pCamera);
    const float rasterW = pRaster != nullptr ? static_cast<float>(QvRasterGetWidth(pRaster)) : 0.0f;
    const float rasterH = pRaster != nullptr ? static_cast<float>(QvRasterGetHeight(pRaster)) : 0.0f;
    const float w = TextureSide(m_pCurrentFrame, true), h = TextureSide(m_pCurrentFrame, false);
    const float safeW = w > 0.0f ? w : 1.0f, safeH = h > 0.0f ? h : 1.0f;
    switch (m_params.displayMode) {
        case VideoPlayParams::DISPLAY_FULLSCREEN:
            m_scaleX = rasterW / safeW;
            m_scaleY = rasterH / safeH;
            m_positionX = -(w * m_scaleX) / 2;
            m_positionY = -(h * m_scaleY) / 2;
            break;
        case VideoPlayParams::DISPLAY_RECT:
            m_scaleX = static_cast<float>(m_params.rect[2]) / safeW;
            m_scaleY = static_cast<float>(m_params.rect[3]) / safeH;
            m_positionX = static_cast<float>(m_params.rect[0]) - w * m_scaleX / 2;
            m_positionY = static_cast<float>(m_params.rect[1]) - h * m_scaleY / 2;
            break;
        default:
            m_scaleX = m_scaleY = 1.0f;
            m_positionX = -w / 2;
            m_positionY = -h / 2;
            break;
    }
    // The placement's origin is the raster's centre; the display takes the
    // picture's corner in screen pixels from the top left, less half the
    // scaled picture. Handed over as it was, a centred or placed picture
    // stood at the top left (a full-screen one fills the raster either way).
    const float displayX = rasterW / 2 + m_positionX - w * m_scaleX / 2;
    const float displayY = rasterH / 2 + m_positionY - h * m_scaleY / 2;
    if (m_params.displayMode == VideoPlayParams::DISPLAY_FULLSCREEN ||
        m_params.displayMode == VideoPlayParams::DISPLAY_RECT) {
        m_pDisplay->SetScale(m_scaleX, m_scaleY);
        m_pDisplay->SetPosition(displayX, displayY, 0);
    } else {
        m_pDisplay->SetPosition(displayX, displayY, 0);
        m_pDisplay->SetScale(m_scaleX, m_scaleY);
    }
}

bool VideoManager::WaitForNextFrame() {
    const int32_t frequency = TIMER_getfrequency();
    const double rate = m_pPlayer->GetDecoder() != nullptr ? m_pPlayer->GetDecoder()->GetFrameRate() : 0.0;
    // Without a running timer or a frame rate no picture can become due.
    if (frequency <= 0 || !(rate > 0.0)) return false;
    const double limit = kWaitFramePeriods * static_cast<double>(frequency) / rate;
    const int32_t start = TIMER_getcount();
    while (!m_pPlayer->IsFrameDue()) {
        if (m_stopRequested != 0) return true;
        if (static_cast<double>(TIMER_getcount() - start) > limit) return false;
        SYSTASK_run();
        THREAD_sleep(0);
    }
    return true;
}

void VideoManager::Update() {
    if (m_pPlayer == nullptr || m_pDisplay == nullptr) return;
    m_frameWatch.Start();
    if (m_holding != 0 || m_framePending != 0)
        m_pDisplay->Draw();
    else
        m_pDisplay->Update(m_pCurrentFrame);  // converts the picture, gives it back and draws
    if (m_params.subtitles != VideoPlayParams::SUBTITLES_NONE && m_subtitleRenderer.m_schedule != nullptr) {
        // A font of the font manager is taken afresh: the current one may
        // have changed or gone since the last picture.
        if (m_managedFont != 0) m_subtitleRenderer.m_font = SubtitleFont();
        if (m_subtitleRenderer.m_font != nullptr) m_subtitleRenderer.Draw(m_pPlayer->GetSubtitle());
    }

    if (m_pCurrentFrame != nullptr) {
        if (m_framePending == 0) {
            m_pDisplay->NextFrame();
            m_decodeWatch.Start();
            m_pCurrentFrame = m_pPlayer->GetFrame(m_pPlayer->GetFramePosition());
            m_decodeWatch.Stop();
        }
        // A picture that is not due after the bounded wait stays pending:
        // the last one is drawn again until it is.
        m_framePending = WaitForNextFrame() || m_pCurrentFrame == nullptr ? 0 : 1;
        m_holding = 0;
    } else {
        m_holding = 1;
        m_playerFinished = m_pPlayer->IsSoundDone() ? 1 : 0;
    }
    if (m_pCurrentFrame == nullptr) {
        m_holding = 1;
        m_playerFinished = m_pPlayer->IsSoundDone() ? 1 : 0;
    }

    if (m_playerFinished == 0 && m_stopRequested == 0) {
        m_frameWatch.Stop();
        const float ms = m_frameWatch.GetMs();
        m_stats.lastFrameMs = ms;
        m_stats.totalMs += ms;
        if (ms > m_stats.longestFrameMs) {
            m_stats.longestFrameMs = ms;
            m_stats.longestFrameIndex = m_stats.frameCount;
        }
        ++m_stats.frameCount;
        if (m_stats.totalMs > 0.0f)
            m_stats.averageFps = static_cast<float>(m_stats.frameCount) * 1000.0f / m_stats.totalMs;
        return;
    }
    // A movie whose data ended early (cut short, a bad chunk) ends where it
    // does, as if that were its end; said once, so the cut is not mistaken
    // for the end the movie was made with.
    char fault[kFaultTextSize];
    if (m_closing == 0 && m_stopRequested == 0 && m_pPlayer->DescribeFault(fault, sizeof fault))
        PRINT_printf(kPrintChannel, "error: movie %s ends early: %s\n", m_params.videoFile, fault);
    m_timerEnd = TIMER_getcount();
    const int32_t frequency = TIMER_getfrequency();
    m_elapsedSeconds = frequency > 0 ? static_cast<float>(m_timerEnd - m_timerStart) / static_cast<float>(frequency)
                                     : 0.0f;
    if (m_closedOnRequest == 0) Close(0);
}

void VideoManager::Stop() {
    delete m_pDisplay;
    m_pDisplay = nullptr;
    if (m_pPlayer != nullptr) delete m_pPlayer;  // its operator delete frees through the library
    m_pPlayer = nullptr;
    m_pCurrentFrame = nullptr;
    for (void*& pBuffer : m_pFileBuffers) FreeFileBuffer(pBuffer);
    m_pCamera = nullptr;
    Vidra::VidraDelete(m_pSubtitles);
    m_pSubtitles = nullptr;
    m_subtitleRenderer.m_schedule = nullptr;
    m_subtitleRenderer.m_font = nullptr;
    if (FontManager* pFonts = FontManager::GetSingletonPtr(); pFonts != nullptr && m_loadedFontKey != 0)
        pFonts->RemoveFont(m_loadedFontKey);
    m_loadedFontKey = m_fontKey = 0;
    m_managedFont = 0;
    m_localeSize = 0;
    m_closedOnRequest = m_closing = m_stopRequested = m_stopWaiting = 0;
    m_framePending = 0;
    m_speed = m_startSpeed = 1.0f;
    ResetPlacement();
}

void VideoManager::ResetPlacement() {
    m_positionX = -999.0f;
    m_positionY = -666.0f;
    m_scaleX = m_scaleY = -1.0f;
}

void VideoManager::Close(int32_t reason) {
    m_closing = 1;
    m_stopRequested = 1;
    if (reason == 1) m_closedOnRequest = 1;
    s_closeReason = reason;
    RegisterMsg(iMsgVideoClose, "VideoClose", nullptr, kMessagePriority);
    CEventHandler::SendMsgIfLinked(CMsg(iMsgVideoClose, &s_closeReason));
}

void VideoManager::SetSpeed(float speed) {
    m_speed = speed;
    if (m_pPlayer != nullptr && m_pCamera == nullptr) m_startSpeed = speed;
    if (m_pPlayer != nullptr) m_pPlayer->SetSpeed(static_cast<uint32_t>(speed * kFixedPointOne));
}

void VideoManager::LoadSubtitles() {
    for (void*& pBuffer : m_pFileBuffers) FreeFileBuffer(pBuffer);
    Vidra::VidraDelete(m_pSubtitles);
    m_pSubtitles = nullptr;

    uint32_t timingSize = 0;
    void* pTiming = FILE_loadquiet(m_params.timingFile, &timingSize, 0);
    if (pTiming == nullptr) {
        ReportNoSubtitles("Subtitle timings", m_params.timingFile, "cannot be read");
        return;
    }
    m_pSubtitles = Vidra::VidraNew<Vidra::AV_SUBTITLE_ARRAY>("Vidra::AV_SUBTITLE_ARRAY");
    if (m_pSubtitles != nullptr) m_pSubtitles->Parse(pTiming, timingSize);
    FreeFileBuffer(pTiming);
    if (m_pSubtitles == nullptr || m_pSubtitles->GetCount() == 0) {
        ReportNoSubtitles("Subtitle timings", m_params.timingFile, "hold no subtitle");
        Vidra::VidraDelete(m_pSubtitles);
        m_pSubtitles = nullptr;
        return;
    }

    uint32_t localeSize = 0;
    void* pLocale = FILE_loadquiet(m_params.localeFile, &localeSize, 0);
    if (pLocale == nullptr || LOC_prepare(pLocale, localeSize, 0) == nullptr) {
        ReportNoSubtitles("Subtitle texts", m_params.localeFile, "cannot be read");
        FreeFileBuffer(pLocale);
        Vidra::VidraDelete(m_pSubtitles);
        m_pSubtitles = nullptr;
        return;
    }
    m_pFileBuffers[1] = pLocale;
    m_localeSize = localeSize;
    const uint32_t languages = LOC_getinfo(pLocale, localeSize, LOC_INFO_LANGUAGECOUNT);
    const uint32_t language = m_params.subtitleLanguage < languages ? m_params.subtitleLanguage : 0;
    LOC_setinfo(pLocale, localeSize, LOC_INFO_LANGUAGE, static_cast<int32_t>(language));
    for (uint32_t i = 0; i < m_pSubtitles->GetCount(); ++i) {
        Vidra::AV_SUBTITLE* pEntry = m_pSubtitles->GetSubtitle(i);
        if (pEntry == nullptr || pEntry->GetX() != 0 || pEntry->GetY() != 0 || pEntry->GetWidth() != 0 ||
            pEntry->GetHeight() != 0)
            continue;
        pEntry->SetX(kDefaultSubtitleBox[0]);
        pEntry->SetY(kDefaultSubtitleBox[1]);
        pEntry->SetWidth(kDefaultSubtitleBox[2]);
        pEntry->SetHeight(kDefaultSubtitleBox[3]);
    }
}

void VideoManager::SetUpSubtitleDrawing(QvCamera* pCamera) {
    // Without an encoding nothing is drawn: the player only looks them up.
    if (m_params.subtitles == VideoPlayParams::SUBTITLES_NONE || m_pSubtitles == nullptr ||
        m_pFileBuffers[1] == nullptr)
        return;
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (m_params.fontFile[0] != '\0' && pFonts != nullptr) {
        std::string folder, name;
        SplitFileName(m_params.fontFile, &folder, &name);
        const uint32_t key = CommonHash(name.c_str());
        if (!pFonts->HasFont(key) && pFonts->LoadFont(folder.c_str(), name.c_str(), key) != nullptr)
            m_loadedFontKey = key;
        // Without it the subtitles do not fall back on another font.
        m_fontKey = pFonts->HasFont(key) ? key : 0;
        m_managedFont = m_fontKey != 0 ? 1 : 0;
    } else {
        m_managedFont = 1;
    }
    Qz2dFont* pFont = m_managedFont != 0 ? SubtitleFont() : nullptr;
    if (pFont == nullptr) {
        if (m_params.fontFile[0] != '\0')
            ReportNoSubtitles("Subtitle font", m_params.fontFile, "cannot be read");
        else
            ReportNoSubtitles("Movie", m_params.videoFile, "no font for its subtitles");
        m_pPlayer->SetSubtitles(nullptr);
        Vidra::VidraDelete(m_pSubtitles);
        m_pSubtitles = nullptr;
        m_managedFont = 0;
        return;
    }
    SetSubtitles(m_pFileBuffers[1], m_localeSize, pFont, m_pSubtitles, pCamera);
}

Qz2dFont* VideoManager::SubtitleFont() const {
    const FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return nullptr;
    return m_fontKey != 0 ? pFonts->GetToolkitFont(m_fontKey) : pFonts->GetCurrentToolkitFont();
}

void VideoManager::SetSubtitles(const void* pLocFile, size_t locFileSize, Qz2dFont* pFont,
                                Vidra::AV_SUBTITLE_ARRAY* pSubtitles, QvCamera* pCamera) {
    ZU_CHECK_MSG(pLocFile != nullptr, , "locFile != 0");
    ZU_CHECK_MSG(pSubtitles != nullptr, , "subtitleArray != 0");
    ZU_CHECK_MSG(pFont != nullptr, , "font != 0");
    m_pSubtitles = pSubtitles;
    const uint8_t wide = m_params.subtitles == VideoPlayParams::SUBTITLES_UTF16 ? 1 : 0;
    m_subtitleRenderer.Init(pLocFile, locFileSize, wide, pFont, pSubtitles, pCamera);
}

}  // namespace TOVU::Framework::Modules
