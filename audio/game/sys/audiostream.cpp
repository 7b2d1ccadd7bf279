// The audio stream's records, its library stream, the start-request queue,
// the sequence items and the track state machine.

#include "audio/game/sys/audiostream.h"

#include <cstring>

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asystem.h"
#include "common/assert.h"
#include "common/report.h"

namespace {

const char* const kItemNames[STREAM_SEQUENCE_ITEMS] = {"SequenceItem1", "SequenceItem2", "SequenceItem3",
                                                        "SequenceItem4"};

bool IsEmpty(const String& text) { return text.Length() == 0; }

}  // namespace

// Fields not saved here go back to the struct's defaults, so a field added there is cleared by
// this call unless it is put back like these three.
void StreamTrackInfo::Reset() {
    // The library stream and its buffer outlive every reset.
    void* const keptBuffer = buffer;
    void* const keptAligned = alignedBuffer;
    const int32_t keptStream = sndStream;
    *this = StreamTrackInfo{};
    buffer = keptBuffer;
    alignedBuffer = keptAligned;
    sndStream = keptStream;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    // This is just the provider's buffer part. CreateSndStream adds the stream memory size to it
    // in place, so a Reset belongs before each creation, or the second sum would start from the
    // first total.
    bufferSize = provider != nullptr ? provider->GetStreamBufferSize() : 0;
}

void AudioStream::Init(uint32_t idx) {
    index = idx;
    Reset();
}

void AudioStream::Reset() {
    claimed = 0;
    hStream = 0;
    name.Clear();
    m_trackInfo.Reset();
    for (uint32_t i = 0; i < STREAM_SEQUENCE_ITEMS; ++i) {
        StreamSequence& item = sequences[i];
        item.name = kItemNames[i];
        item.next.Clear();
        item.intro.Clear();
        item.loop.Clear();
        item.outro.Clear();
        item.loopCount = 0;
        item.volume = 1.0f;
        item.phase = StreamSequence::kIntro;
        item.valid = 1;
    }
    nextSequence = 0;
}

bool AudioStream::CreateSndStream() {
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    ASystem* system = ASystem::GetSingletonPtr();
    if (provider == nullptr || system == nullptr) return false;
    const uint32_t size = provider->GetStreamMemorySize();
    const uint32_t align = provider->GetStreamBufferAlignment();
    if (size == 0 || align == 0) return false;
    // The sums are 64-bit so that a large size can't wrap into a small request; one above
    // UINT32_MAX skips the allocation and takes the failure path below. The extra align - 1 bytes
    // leave room to move the start up to a boundary.
    const uint64_t total = uint64_t{m_trackInfo.bufferSize} + size;
    const uint64_t request = total + align - 1;
    m_trackInfo.bufferSize = static_cast<uint32_t>(total);
    m_trackInfo.buffer = request <= UINT32_MAX ? system->Alloc(static_cast<uint32_t>(request), 4) : nullptr;
    if (m_trackInfo.buffer == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "Failed to allocate audio stream buffer, size of %d.\n",
                     static_cast<int32_t>(m_trackInfo.bufferSize));
        return false;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_trackInfo.buffer);
    // Rounds the address up to a multiple of align: 0x1004 with an alignment of 0x100 becomes
    // 0x1103 / 0x100 = 0x11, times 0x100 = 0x1100. The unrounded pointer stays in buffer because
    // that is the one Free must get.
    m_trackInfo.alignedBuffer = reinterpret_cast<void*>((at + align - 1) / align * align);
    m_trackInfo.sndStream = provider->CreateStream(m_trackInfo.alignedBuffer, m_trackInfo.bufferSize);
    if (m_trackInfo.sndStream < 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "<SND> Fatal Error: Couldn't create audio stream\nhandle =%d bfr=%d\n",
                     m_trackInfo.sndStream, static_cast<int32_t>(m_trackInfo.bufferSize));
        m_trackInfo.sndStream = -1;
        return false;
    }
    const bool ok = provider->SetStreamVolume(m_trackInfo.sndStream, 0.0f);
    AudioDebugPrintf(AUDIO_DBG_STREAM, "Audio Stream Created : SND stream handle = 0x%08x buffer size = %d\n",
                     static_cast<uint32_t>(m_trackInfo.sndStream), static_cast<int32_t>(m_trackInfo.bufferSize));
    return ok;
}

// The library stream goes first because it works in the buffer that is freed next. If the provider
// is absent or refuses, handle and buffer stay as they were.
bool AudioStream::DestroySndStream() {
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    if (m_trackInfo.sndStream < 0 || provider == nullptr || !provider->DestroyStream(m_trackInfo.sndStream))
        return false;
    m_trackInfo.sndStream = -1;
    if (ASystem* system = ASystem::GetSingletonPtr()) system->Free(m_trackInfo.buffer);
    m_trackInfo.buffer = nullptr;
    m_trackInfo.alignedBuffer = nullptr;
    return true;
}

bool AudioStream::Claim() {
    if (claimed != 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "AStreamManager::AudioStream::Claim FAILED\n");
        return false;
    }
    // Init ends with claimed at 0, so the flag has to be set after it.
    Init(index);
    claimed = 1;
    return true;
}

bool AudioStream::Release() {
    if (claimed == 0) return false;
    Init(index);
    return true;
}

// The sound doesn't start here: what plays is told to fade, an item is filled in and a request
// queued. UpdateState takes the request once the state is back at SILENT.
bool AudioStream::Play(uint32_t handle, const char* file, const StreamOpts* opts, int32_t hold) {
    ZU_CHECK(opts != nullptr, false);
    hStream = handle;
    const uint32_t state = m_trackInfo.state;
    if (state == STREAM_TRACK_PLAY || state == STREAM_TRACK_TRANSITION || state == STREAM_TRACK_FADE_IN) {
        const StreamFadeOpts now{};
        FadeOut(&now);
    }
    if (file == nullptr || std::strcmp(file, "silent") == 0) {
        m_trackInfo.iNumInQueue = 0;
        m_trackInfo.queueHead = 0;
        return true;
    }
    StreamSequence& streamSeq = sequences[nextSequence];
    // Items are handed out in turn, 0, 1, 2, 3 and then 0 again; the assertion below catches a
    // wrap onto the item still in use.
    nextSequence = (nextSequence + 1) % STREAM_SEQUENCE_ITEMS;
    ZU_ASSERT_MSG(m_trackInfo.state == STREAM_TRACK_SILENT || m_trackInfo.pCurrentSequence != &streamSeq,
                  "m_trackInfo.pCurrentSequence != &streamSeq");
    streamSeq.volume = opts->volume < 0.0f ? 0.0f : opts->volume > 1.0f ? 1.0f : opts->volume;
    streamSeq.value0 = opts->value0;
    streamSeq.value1 = opts->value1;
    streamSeq.loopCount = opts->loop != 0 ? 0 : 1;
    streamSeq.loop = file;
    return Enqueue(&streamSeq, opts, hold);
}

// The queue is a ring starting at queueHead. With head 3 and two entries the new one goes to (3 +
// 2) % 4 = 1. When it is full with head 1, slot (1 + 3) % 4 = 0 holds the newest request, which is
// overwritten, so the older ones keep their turn.
bool AudioStream::Enqueue(StreamSequence* item, const StreamOpts* opts, int32_t hold) {
    StreamTrackInfo& t = m_trackInfo;
    uint32_t slot;
    if (t.iNumInQueue <= 0) {
        t.queueHead = 0;
        t.iNumInQueue = 1;
        slot = 0;
    } else if (t.iNumInQueue < static_cast<int32_t>(STREAM_QUEUE_ENTRIES)) {
        slot = (t.queueHead + static_cast<uint32_t>(t.iNumInQueue)) % STREAM_QUEUE_ENTRIES;
        ++t.iNumInQueue;
    } else {
        slot = (t.queueHead + STREAM_QUEUE_ENTRIES - 1) % STREAM_QUEUE_ENTRIES;
    }
    StreamQueueEntry& entry = t.queue[slot];
    entry.pStreamSeq = item;
    entry.options = *opts;
    entry.hold = hold;
    entry.hStream = hStream;
    return true;
}

// The new hold also governs files queued later for this item and the BUFFERED test in Update.
// Requests waiting in the queue carry their own hold, which replaces this one when they start.
bool AudioStream::ReleaseHold(int32_t hold) {
    m_trackInfo.hold = hold;
    if (SoundProvider* provider = SoundProvider::GetSingletonPtr())
        provider->ModifyStreamHold(m_trackInfo.firstRequest, hold);
    return true;
}

void AudioStream::ProcessNextInQueue() {
    StreamTrackInfo& t = m_trackInfo;
    if (t.iNumInQueue <= 0) return;
    const StreamQueueEntry& entry = t.queue[t.queueHead];
    ZU_CHECK_MSG(entry.pStreamSeq != nullptr, , "queueEntry.pStreamSeq");
    t.queueHead = (t.queueHead + 1) % STREAM_QUEUE_ENTRIES;
    --t.iNumInQueue;
    AudioDebugPrintf(AUDIO_DBG_STREAM, "ProcessNextInQueue : iNumInQueue-- now = %d\n", t.iNumInQueue);
    // An item can be played again, through a next link or by Play taking it in turn, and would
    // otherwise still be at the phase where it ended.
    entry.pStreamSeq->phase = StreamSequence::kIntro;
    t.pCurrentSequence = entry.pStreamSeq;
    const uint32_t now = ASystem::GetSingletonPtr() != nullptr ? ASystem::GetSingleton().GetTime() : 0;
    t.fadeStartMs = now;
    t.itemStartMs = now;
    t.state = STREAM_TRACK_FADE_IN;
    // With SILENT as the previous state the following Update sees a change and reports STARTED,
    // even if UpdateState has already moved on to TRANSITION by then.
    t.prevState = STREAM_TRACK_SILENT;
    t.targetVolume = entry.pStreamSeq->volume;
    t.volume = 0.0f;
    t.hold = entry.hold;
    t.playingSent = 0;
    t.bufferedSent = 0;
    t.callbackHandle = entry.hStream;
    t.options = entry.options;
    t.fadingIn = 1;
    t.fadeInStarted = 0;
    t.startPending = 1;
    // Until QueueFile has put an accepted request here, UpdateMix holds the fade-in back at volume
    // 0.
    t.firstRequest = -1;
    t.lastRequest = -1;
}

// A refusal marks the item invalid, and that lets it end: the next QueueSequenceParts skips its
// remaining parts, arrives at kQueued and returns true. lastRequest takes the result even when it
// is -1, while firstRequest keeps the first accepted one.
bool AudioStream::QueueFile(StreamSequence* item, const char* file) {
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    const int32_t request = provider != nullptr ? provider->QueueStreamFile(m_trackInfo.sndStream, file, m_trackInfo.hold)
                                                : -1;
    m_trackInfo.lastRequest = request;
    if (request >= 0 && m_trackInfo.firstRequest < 0) m_trackInfo.firstRequest = request;
    if (request < 0) item->valid = 0;
    return request >= 0;
}

// The position is kept in the item's phase and loopsLeft, so a later update resumes where this one
// stopped. A file played once without intro or outro takes two calls: the first queues it, brings
// loopsLeft from 1 to 0 and returns false, the second passes on to kQueued and returns true.
bool AudioStream::QueueSequenceParts() {
    StreamSequence* item = m_trackInfo.pCurrentSequence;
    ZU_CHECK_MSG(item != nullptr, false, "m_trackInfo.pCurrentSequence");
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    // Without a library stream there is never room.
    const auto room = [&] {
        return provider != nullptr && m_trackInfo.sndStream >= 0 && provider->GetStreamStatus(m_trackInfo.sndStream);
    };
    for (bool stop = false; !stop;) {
        switch (item->phase) {
        case StreamSequence::kIntro:
            if (!IsEmpty(item->intro) && item->valid != 0) {
                if (!room() || !QueueFile(item, item->intro.c_str())) {
                    stop = true;
                    break;
                }
            }
            item->phase = StreamSequence::kLoop;
            item->loopsLeft = item->loopCount == 0 ? -1 : static_cast<int32_t>(item->loopCount);
            break;
        case StreamSequence::kLoop:
            // An endless loop has loopsLeft at -1, which is not counted down, so the same file is
            // queued again and again until room runs out or the library refuses it.
            if (!IsEmpty(item->loop) && item->loopsLeft != 0 && item->valid != 0) {
                if (!room() || !QueueFile(item, item->loop.c_str())) {
                    stop = true;
                } else if (item->loopsLeft > 0 && --item->loopsLeft == 0) {
                    stop = true;
                }
            } else {
                item->phase = StreamSequence::kOutro;
            }
            break;
        case StreamSequence::kOutro:
            if (!IsEmpty(item->outro) && item->valid != 0) {
                if (!room() || !QueueFile(item, item->outro.c_str())) {
                    stop = true;
                    break;
                }
            }
            item->phase = StreamSequence::kQueued;
            stop = true;
            break;
        default:
            stop = true;
            break;
        }
    }
    return item->phase == StreamSequence::kQueued;
}

void AudioStream::UpdateState() {
    StreamTrackInfo& t = m_trackInfo;
    switch (t.state) {
    case STREAM_TRACK_SILENT:
        if (t.iNumInQueue > 0) {
            ProcessNextInQueue();
            // The new item is at FADE_IN, so one nested call queues its first files in the same
            // update. The test prevents endless recursion when no item could be started.
            if (t.state != STREAM_TRACK_SILENT) UpdateState();
        }
        break;
    case STREAM_TRACK_FADE_IN:
    case STREAM_TRACK_PLAY:
        if (t.state == STREAM_TRACK_FADE_IN && t.fadingIn == 0) t.state = STREAM_TRACK_PLAY;
        if (t.pCurrentSequence != nullptr && QueueSequenceParts()) {
            const StreamSequence* item = t.pCurrentSequence;
            AudioDebugPrintf(AUDIO_DBG_STREAM, "Current StreamSequence done queuing: %s\n", item->name.c_str());
            AudioDebugPrintf(AUDIO_DBG_STREAM, "   (current state: %s, sequence item: %s)\n",
                             AudioStreamStateName(t.state), item->name.c_str());
            // The files are queued but the last may still be playing. A fade-in can go on in this
            // state, as UpdateMix goes by fadingIn and not by the state.
            t.state = STREAM_TRACK_TRANSITION;
            AudioDebugPrintf(AUDIO_DBG_STREAM, "   next state: %s, next sequence item: %s\n",
                             AudioStreamStateName(t.state), item->next.c_str());
        }
        break;
    case STREAM_TRACK_TRANSITION: {
        SoundProvider* provider = SoundProvider::GetSingletonPtr();
        if (provider != nullptr && provider->IsRequestPending(t.lastRequest)) break;
        StreamSequence* item = t.pCurrentSequence;
        StreamSequence* next = nullptr;
        if (item != nullptr) {
            AudioDebugPrintf(AUDIO_DBG_STREAM, "Current StreamSequence done playing: %s\n", item->name.c_str());
            AudioDebugPrintf(AUDIO_DBG_STREAM, "\t(current state: %s, sequence item: %s)\n",
                             AudioStreamStateName(t.state), item->name.c_str());
            next = FindSequence(item->next.c_str(), false);
        }
        t.state = STREAM_TRACK_SILENT;
        t.pCurrentSequence = nullptr;
        // The follower goes to the back of the queue, behind requests from Play, with the options
        // of the item that ended. Because the queue isn't empty, the next Update reports FINISHED
        // without releasing the stream.
        if (next != nullptr && next->valid != 0) Enqueue(next, &t.options, t.hold);
        break;
    }
    default:
        break;
    }
}

// With allowFree the result may be an invalid item that doesn't bear the name, so it means a slot
// was found, not a match.
StreamSequence* AudioStream::FindSequence(const char* wanted, bool allowFree) {
    if (wanted == nullptr) return nullptr;
    for (StreamSequence& item : sequences) {
        if (item.valid != 0 && std::strcmp(item.name.c_str(), wanted) == 0) return &item;
        if (allowFree && item.valid == 0) return &item;
    }
    return nullptr;
}

int32_t AudioStream::GetPosition() {
    if (m_trackInfo.state == STREAM_TRACK_SILENT) return -1;
    SoundProvider* provider = SoundProvider::GetSingletonPtr();
    return provider != nullptr ? provider->GetRequestStatus(m_trackInfo.firstRequest) : -1;
}
