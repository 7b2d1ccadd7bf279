// The packet players' consumer calls, answering "no packet" until the players
// exist; the tests' queue stands in for them.
#include "audio/snd/cmn/sndpktplay.h"

#if !defined(HALDEN_FINAL)
#include <deque>
#include <map>
#include <utility>
#endif

namespace {

#if !defined(HALDEN_FINAL)
struct TestPacket {
    const void* data;
    int32_t frames;
    int32_t continued;
};
using Key = std::pair<int32_t, int32_t>;
std::map<Key, std::deque<TestPacket>> g_queued;
std::map<Key, int32_t> g_freed;
#endif

}  // namespace

int32_t SNDPKTPLAYI_voicetopackethandle(int32_t voice) { return voice; }

const void* SNDPKTPLAYI_get(int32_t player, int32_t channel, int32_t* frames, int32_t* continued) {
#if !defined(HALDEN_FINAL)
    auto it = g_queued.find({player, channel});
    if (it != g_queued.end() && !it->second.empty()) {
        const TestPacket p = it->second.front();
        it->second.pop_front();
        *frames = p.frames;
        *continued = p.continued;
        return p.data;
    }
#else
    (void)player;
    (void)channel;
#endif
    *frames = 0;
    *continued = 0;
    return nullptr;
}

void SNDPKTPLAYI_freeframes(int32_t player, int32_t channel, int32_t frames) {
#if !defined(HALDEN_FINAL)
    g_freed[{player, channel}] += frames;
#else
    (void)player;
    (void)channel;
    (void)frames;
#endif
}

#if !defined(HALDEN_FINAL)
void SNDPKTPLAYI_queuefortests(int32_t player, int32_t channel, const void* data, int32_t frames, int32_t continued) {
    g_queued[{player, channel}].push_back({data, frames, continued});
}
int32_t SNDPKTPLAYI_freedfortests(int32_t player, int32_t channel) {
    auto it = g_freed.find({player, channel});
    return it == g_freed.end() ? 0 : it->second;
}
void SNDPKTPLAYI_resetfortests() {
    g_queued.clear();
    g_freed.clear();
}
#endif
