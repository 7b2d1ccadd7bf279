// The audio stream's per-frame update: status calls to the owner, fades,
// the mix channel's volume and pitch, stop and fade-out.

#include <cmath>

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amixer.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiostream.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

constexpr uint32_t kStreamWarningCode = REPORT_WARNING | 3;
constexpr float kStraightAhead = 1.5707964f;

constexpr int32_t N = STREAM_STATUS_NO_CHANGE;
constexpr int32_t S = STREAM_STATUS_STARTED;
constexpr int32_t F = STREAM_STATUS_FINISHED;
constexpr int32_t E = STREAM_STATUS_ERROR;
// Rows: the previous state; columns: the new one (SILENT, PAUSED, PLAY,
// TRANSITION, FADE_OUT, FADE_IN).
constexpr int32_t kStatusChange[6][6] = {
    {N, N, S, S, S, S},  // SILENT
    {N, N, N, N, N, N},  // PAUSED
    {F, N, N, N, N, E},  // PLAY
    {F, N, N, N, N, E},  // TRANSITION
    {F, N, N, E, N, N},  // FADE_OUT
    {F, N, N, S, S, N},  // FADE_IN
};

uint32_t Now() { return ASystem::GetSingletonPtr() != nullptr ? ASystem::GetSingleton().GetTime() : 0; }

// Cuts toward zero, so 0.0005 seconds gives 0.5 and then 0 ms, which the fades treat as immediate.
int32_t Milliseconds(float seconds) { return static_cast<int32_t>(seconds * 1000.0f); }

}  // namespace

// Several state changes between two updates are judged as one step: PLAY to FADE_OUT to SILENT in
// that time reads the PLAY row, SILENT column, and gives FINISHED. The states must differ on
// entry, and values beyond the table give ERROR before it is indexed.
int32_t AudioStream::GetStatusChange() const {
    const uint32_t from = m_trackInfo.prevState, to = m_trackInfo.state;
    ZU_ASSERT(from != to);
    if (from > STREAM_TRACK_FADE_IN || to > STREAM_TRACK_FADE_IN) return STREAM_STATUS_ERROR;
    return kStatusChange[from][to];
}

void AudioStream::StatusCall(int32_t status) {
    const StreamOpts& options = m_trackInfo.options;
    if (options.callback == nullptr) return;
    options.callback(m_trackInfo.callbackHandle, status, options.user);
    AudioDebugStreamCallback(m_trackInfo.callbackHandle, status, static_cast<uint32_t>(options.user));
}

// UpdateMix runs first because it can end a fade, and the change to SILENT is then reported in
// this same call. The second run at the end applies volume and pitch to whatever UpdateState did.
void AudioStream::Update() {
    StreamTrackInfo& t = m_trackInfo;
    UpdateMix();
    if (t.state != t.prevState) {
        t.startPending = 0;
        const int32_t status = GetStatusChange();
        if (status == STREAM_STATUS_ERROR) {
            ReportPrintf(AUDIO_REPORT_CODE,
                         "AudioStream::Update: stream state change error. PrevTrackState: %d StreamTrackState: %d\n",
                         static_cast<int32_t>(t.prevState), static_cast<int32_t>(t.state));
        } else if (status != STREAM_STATUS_NO_CHANGE) {
            StatusCall(status);
            if (status == STREAM_STATUS_FINISHED) {
                AudioDebugPrintf(AUDIO_DBG_STREAM, "AudioStream::Update: Stream is finished\n");
                // The count is read after the status call, so a request that the callback queues
                // on this stream keeps it claimed.
                if (t.iNumInQueue <= 0) {
                    AudioDebugPrintf(AUDIO_DBG_STREAM, "AudioStream::Update: Release Stream\n");
                    // Purges the library stream and mutes it, which Release doesn't do; that just
                    // resets the records.
                    FadeOutComplete();
                    Release();
                } else {
                    AudioDebugPrintf(AUDIO_DBG_STREAM, "AudioStream::Update Do not release Stream (%d items in queue)\n",
                                     t.iNumInQueue);
                }
            }
        }
        t.prevState = t.state;
    } else if (claimed != 0 && t.state == STREAM_TRACK_SILENT && t.iNumInQueue <= 0) {
        // Claimed with nothing to play: a start of silence, or an item that
        // was started and stopped between two updates. Without this the
        // stream would stay claimed for good.
        if (t.startPending != 0) {
            StatusCall(STREAM_STATUS_STARTED);
            StatusCall(STREAM_STATUS_FINISHED);
        }
        AudioDebugPrintf(AUDIO_DBG_STREAM, "AudioStream::Update: Release Stream\n");
        Release();
    }
    if (t.state != STREAM_TRACK_SILENT || t.iNumInQueue > 0) {
        SoundProvider* provider = SoundProvider::GetSingletonPtr();
        uint32_t ms = 0;
        if (t.options.callback != nullptr && provider != nullptr &&
            provider->GetStreamBufferedTime(t.sndStream, &ms)) {
            const int64_t buffered = ms;
            // With a hold of 50, 60 ms buffered is enough. With a hold of 2000 and 150 ms
            // buffered, the second test passes once 500 ms have gone since the item's start, and
            // the warning follows. Requiring ms > 0 keeps a hold of 0 from passing with nothing
            // buffered, and the 64-bit copy keeps a negative hold from being compared as a large
            // unsigned number.
            if (t.bufferedSent == 0 && ((buffered >= t.hold && ms > 0) ||
                                        (ms >= STREAM_FAILSAFE_BUFFERED_MS && Now() - t.itemStartMs >= STREAM_FAILSAFE_WAIT_MS))) {
                StatusCall(STREAM_STATUS_BUFFERED);
                t.bufferedSent = 1;
                if (buffered < t.hold)
                    ReportPrintf(kStreamWarningCode, "AudioStream::Update - Invoked holdtime failsafe for stream(%s)\n",
                                 t.pCurrentSequence != nullptr ? t.pCurrentSequence->intro.c_str() : "NULL");
            }
            if (t.playingSent == 0 && provider->IsRequestPlaying(t.firstRequest)) {
                // The owner gets BUFFERED before PLAYING even when playback begins ahead of the
                // hold.
                if (t.bufferedSent == 0) {
                    StatusCall(STREAM_STATUS_BUFFERED);
                    t.bufferedSent = 1;
                }
                StatusCall(STREAM_STATUS_PLAYING);
                t.playingSent = 1;
            }
        }
        UpdateState();
    }
    UpdateMix();
}

void AudioStream::UpdateMix() {
    StreamTrackInfo& t = m_trackInfo;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    uint32_t ms = 0;
    if (t.state == STREAM_TRACK_SILENT || t.sndStream < 0 || provider == nullptr ||
        !provider->GetStreamBufferedTime(t.sndStream, &ms))
        return;
    if (ms == 0) {
        // Nothing buffered is left to fade, whether or not the last request
        // is still pending, so the fade ends here rather than never.
        if (t.state == STREAM_TRACK_FADE_OUT) FadeOutComplete();
        return;
    }
    const uint32_t now = Now();
    float level = 1.0f;
    provider->SetStreamAzimuth(t.sndStream, kStraightAhead);
    if (t.fadingIn != 0) {
        if (t.firstRequest >= 0) {
            t.fadeMs = Milliseconds(t.options.fade.seconds);
            if (t.fadeMs <= 0) {
                t.volume = t.targetVolume;
                t.fadingIn = t.fadeInStarted = 0;
            } else {
                // The fade is timed from when the first file is playing, so buffering time doesn't
                // use it up; until then the volume stays at 0.
                if (t.fadeInStarted == 0 && provider->IsRequestPlaying(t.firstRequest)) {
                    t.fadeInStarted = 1;
                    t.fadeStartMs = now;
                }
                if (t.fadeInStarted != 0) {
                    const uint32_t elapsed = now - t.fadeStartMs;
                    if (elapsed >= static_cast<uint32_t>(t.fadeMs)) {
                        t.volume = t.targetVolume;
                        t.fadingIn = t.fadeInStarted = 0;
                    } else {
                        // With a fade of 2000 ms, a target of 0.8 and 500 ms elapsed this gives
                        // 0.25 * 0.8 = 0.2. The unsigned difference stays right when the clock
                        // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
                        t.volume = static_cast<float>(elapsed) / static_cast<float>(t.fadeMs) * t.targetVolume;
                    }
                }
            }
        }
    } else if (t.state == STREAM_TRACK_FADE_OUT) {
        const uint32_t elapsed = now - t.fadeStartMs;
        if (t.fadeMs <= 0 || elapsed >= static_cast<uint32_t>(t.fadeMs)) {
            FadeOutComplete();
            return;
        }
        // A new fade-out has its starting volume in targetVolume, so 0.6 with 250 of 1000 ms gone
        // gives 0.75 * 0.6 = 0.45. The test above keeps a fadeMs of 0 from reaching the division.
        t.volume = (1.0f - static_cast<float>(elapsed) / static_cast<float>(t.fadeMs)) * t.targetVolume;
    }
    level *= t.volume;
    int32_t pitch = SND_PITCH_BASE;
    float channelVolume = 1.0f, channelPitch = 1.0f;
    const AMixer* mixer = AMixer::GetSingletonPtr();
    if (mixer != nullptr && mixer->GetChannel(t.options.mixChannel, &channelVolume, &channelPitch)) {
        level *= channelVolume;
        pitch = static_cast<int32_t>(channelPitch * static_cast<float>(SND_PITCH_BASE));
    }
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    provider->SetStreamVolume(t.sndStream, level);
    t.lastVolume = level;
    // lastPitch changes only when the provider accepts the value, so a refused pitch is sent again
    // on the next call.
    if (pitch != t.lastPitch && provider->SetStreamPitch(t.sndStream, pitch)) t.lastPitch = pitch;
}

// With 0 seconds the updates run inside the call, so the owner's callback can be invoked before
// Stop returns. Another length, even 0.0005, which Milliseconds turns into 0, leaves the fade to
// the per-frame updates.
void AudioStream::Stop(const StreamFadeOpts* fade) {
    const StreamFadeOpts now{};
    if (fade == nullptr) fade = &now;
    FadeOut(fade);
    if (fade->seconds != 0.0f) return;
    Update();
    Update();
    m_trackInfo.iNumInQueue = 0;
    m_trackInfo.queueHead = 0;
}

bool AudioStream::FadeOut(const StreamFadeOpts* fade) {
    const StreamFadeOpts now{};
    if (fade == nullptr) fade = &now;
    AudioDebugPrintf(AUDIO_DBG_STREAM, "FadeOut(seconds: %5.2f)\n", static_cast<double>(fade->seconds));
    StreamTrackInfo& t = m_trackInfo;
    const bool dropCallback = (fade->dropCallback & 0xFFu) != 0;
    // An owner that drops its callback may be gone before a queued start
    // request opens its file: the queued requests forget it too, in every
    // state, or the start would report to it later.
    if (dropCallback)
        for (StreamQueueEntry& entry : t.queue) entry.options.callback = nullptr;
    if (t.state != STREAM_TRACK_FADE_IN && t.state != STREAM_TRACK_PLAY && t.state != STREAM_TRACK_TRANSITION &&
        t.state != STREAM_TRACK_FADE_OUT)
        return true;
    const int32_t d = Milliseconds(fade->seconds);
    const uint32_t stamp = Now();
    // A running fade of 1000 ms that began 300 ms ago has 700 left: a request for 500 restarts the
    // timing with 500, one for 900 leaves it alone. The 64-bit difference can go negative when the
    // fade is overdue.
    if (t.state != STREAM_TRACK_FADE_OUT ||
        static_cast<int64_t>(t.fadeMs) - static_cast<int64_t>(stamp - t.fadeStartMs) > d) {
        t.fadeMs = d;
        t.fadeStartMs = stamp;
    }
    t.targetVolume = t.volume;
    // UpdateMix looks at fadingIn before the state, so a fade-in left set would keep the fade-out
    // from running.
    t.fadingIn = t.fadeInStarted = 0;
    t.state = STREAM_TRACK_FADE_OUT;
    if (dropCallback) t.options.callback = nullptr;
    return true;
}

// prevState is left alone so that Update still sees the change and reports it. The queue is kept
// too, and UpdateState starts its next request from SILENT.
void AudioStream::FadeOutComplete() {
    StreamTrackInfo& t = m_trackInfo;
    t.pCurrentSequence = nullptr;
    t.fadeMs = 0;
    t.state = STREAM_TRACK_SILENT;
    t.firstRequest = t.lastRequest = -1;
    t.volume = t.targetVolume = 0.0f;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    if (t.sndStream >= 0 && provider != nullptr) {
        t.lastVolume = 0.0f;
        provider->SetStreamVolume(t.sndStream, 0.0f);
        provider->PurgeStream(t.sndStream);
        AudioDebugPrintf(AUDIO_DBG_STREAM, "FadeOutComplete: SNDSTRM_purge()\n");
    }
}
