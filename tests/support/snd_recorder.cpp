#include "tests/support/snd_recorder.h"

#include <cmath>

namespace test {
namespace {

SndRecorder* g_recorder = nullptr;

SndRecorder& R() { return *g_recorder; }

int32_t Simple(const char* name, std::vector<int64_t> args, int32_t fallback) {
    R().Record(name, std::move(args));
    return R().Answer(name, fallback);
}

void Enter() {
    R().Record("SNDSYS_entercritical", {});
    R().deepest = std::max(R().deepest, ++R().depth);
}
void Leave() {
    --R().depth;
    R().Record("SNDSYS_leavecritical", {});
}
void AddClient(void (*f)()) { R().Record("SNDSYS_add100hzclient", {}, {}, reinterpret_cast<const void*>(f)); }
void RemoveClient(void (*f)()) { R().Record("SNDSYS_remove100hzclient", {}, {}, reinterpret_cast<const void*>(f)); }

int32_t PlaySetDef(SNDPLAYOPTS* o) {
    R().Record("SNDplaysetdef", {});
    *o = SNDPLAYOPTS{};
    o->vol = 127;
    o->bend = 64;
    o->keynum = 60;
    o->velocity = 127;
    o->drylevel = 127;
    o->pitchmult = o->timemult = o->multiplier = 0x1000;
    o->lowpass = 0xFFFF;
    return 0;
}

int32_t PatchInfo(int32_t bank, int32_t patch, uint32_t* rate, uint32_t* samples) {
    R().Record("SNDBANK_patchinfo", {bank, patch});
    *rate = R().patchRate;
    *samples = R().patchSamples;
    return R().Answer("SNDBANK_patchinfo", 0);
}

int32_t BankPlay(int32_t bank, int32_t patch, SNDPLAYOPTS* o) {
    R().Record("SNDBANK_play", {bank, patch, o->vol, o->pitchmult, o->timemult});
    return R().Answer("SNDBANK_play", R().nextVoice++);
}

int32_t Stop(int32_t v) { return Simple("SNDstop", {v}, 0); }
int32_t Vol(int32_t v, int32_t x) { return Simple("SNDvol", {v, x}, 0); }
int32_t Dry(int32_t v, int32_t x) { return Simple("SNDCTRL_drylevel", {v, x}, 0); }
int32_t Fx(int32_t v, int32_t b, int32_t x) { return Simple("SNDfxlevel", {v, b, x}, 0); }
int32_t Pitch(int32_t v, int32_t x) { return Simple("SNDpitchmult", {v, x}, 0); }
int32_t Time(int32_t v, int32_t x) { return Simple("SNDCTRL_timemult", {v, x}, 0); }
int32_t ProgVol(int32_t v) { return Simple("SNDCTRL_getprogvol", {v}, 127); }
int32_t Remaining(int32_t v) { return Simple("SNDtimeremaining", {v}, 50); }

int32_t BankAdd(int32_t* bank, const void* data, uint32_t size) {
    R().Record("SNDbankadd", {size}, {}, data);
    const int32_t result = R().Answer("SNDbankadd", 8);
    if (result >= 0) *bank = R().nextBank++;
    return result;
}
int32_t BankRemove(int32_t b) { return Simple("SNDbankremove", {b}, 0); }
int32_t BankReady(int32_t b) { return Simple("SNDbankready", {b}, 1); }
int32_t HeaderSize(int32_t b) { return Simple("SNDbankheadersize", {b}, 64); }
int32_t HeaderCopy(void* memory, int32_t b) {
    R().Record("SNDbankheadercopy", {b}, {}, memory);
    return R().Answer("SNDbankheadercopy", 0);
}

int32_t MemSize(int32_t m, int32_t p) { return Simple("SNDSTRM_getmemsize", {m, p}, 512 + 64 * m + 16 * p); }
int32_t Create(SNDPLAYOPTS*, int32_t m, int32_t p, void* memory, int32_t size) {
    R().Record("SNDSTRM_create", {m, p, size}, {}, memory);
    return R().Answer("SNDSTRM_create", 0);
}
int32_t Destroy(int32_t s) { return Simple("SNDSTRM_destroy", {s}, 0); }
int32_t Purge(int32_t s) { return Simple("SNDSTRM_purge", {s}, 0); }
int32_t SetVol(int32_t s, int32_t source, float v) {
    return Simple("SNDSTRM_setvol", {s, source, std::lround(v * 127.0)}, 0);
}
int32_t StrmDry(int32_t s, int32_t x) { return Simple("SNDSTRM_drylevel", {s, x}, 0); }
int32_t StrmFx(int32_t s, int32_t b, int32_t x) { return Simple("SNDSTRM_fxlevel", {s, b, x}, 0); }
int32_t StrmPitch(int32_t s, int32_t x) { return Simple("SNDSTRM_pitchmult", {s, x}, 0); }
int32_t StrmTime(int32_t s, int32_t x) { return Simple("SNDSTRM_timemult", {s, x}, 0); }
int32_t StrmProgVol(int32_t s) { return Simple("SNDSTRM_getprogvol", {s}, 127); }
int32_t ModifyHold(int32_t r, int32_t h) { return Simple("SNDSTRM_modifyhold", {r, h}, 0); }
int32_t QueueFile(int32_t s, int32_t hold, const char* name, int32_t offset) {
    R().Record("SNDSTRM_queuefile", {s, hold, offset}, name);
    return R().Answer("SNDSTRM_queuefile", R().nextRequest++);
}
int32_t QueueMem(int32_t s, int32_t hold, const void* memory, int32_t offset) {
    R().Record("SNDSTRM_queuemem", {s, hold, offset}, {}, memory);
    return R().Answer("SNDSTRM_queuemem", R().nextRequest++);
}
int32_t RequestStatus(int32_t r, SNDSTRMREQUESTSTATUS* status) {
    R().Record("SNDSTRM_requeststatus", {r});
    auto it = R().requests.find(r);
    *status = it != R().requests.end() ? it->second : SNDSTRMREQUESTSTATUS{3, 0, 0, 0};
    return R().Answer("SNDSTRM_requeststatus", 0);
}
int32_t Status(int32_t s, SNDSTRMSTATUS* status) {
    R().Record("SNDSTRM_status", {s});
    *status = R().stream;
    return R().Answer("SNDSTRM_status", 0);
}

const PathSndCalls kRecorderCalls = {
    Enter,    Leave,      AddClient,  RemoveClient, PlaySetDef, PatchInfo,    BankPlay,   Stop,
    Vol,      Dry,        Fx,         Pitch,        Time,       ProgVol,      Remaining,  BankAdd,
    BankRemove, BankReady, HeaderSize, HeaderCopy,  MemSize,    Create,       Destroy,    Purge,
    SetVol,   StrmDry,    StrmFx,     StrmPitch,    StrmTime,   StrmProgVol,  ModifyHold, QueueFile,
    QueueMem, RequestStatus, Status,
};

}  // namespace

std::string SndCall::Str() const {
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i != 0 ? "," : "") + std::to_string(args[i]);
    if (!text.empty()) s += (args.empty() ? "\"" : ",\"") + text + "\"";
    return s + ")@" + std::to_string(depth);
}

SndRecorder::SndRecorder() {
    g_recorder = this;
    m_previous = PATHI_setsndcallsfortest(&kRecorderCalls);
}

SndRecorder::~SndRecorder() {
    PATHI_setsndcallsfortest(m_previous == &kRecorderCalls ? nullptr : m_previous);
    g_recorder = nullptr;
}

void SndRecorder::Script(const std::string& name, std::vector<int32_t> answers) {
    auto& queue = m_script[name];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

int32_t SndRecorder::Answer(const std::string& name, int32_t fallback) {
    auto it = m_script.find(name);
    if (it == m_script.end() || it->second.empty()) return fallback;
    const int32_t answer = it->second.front();
    it->second.pop_front();
    return answer;
}

SndCall& SndRecorder::Record(const char* name, std::vector<int64_t> args, std::string text, const void* pointer) {
    calls.push_back(SndCall{name, std::move(args), std::move(text), pointer, depth});
    return calls.back();
}

std::vector<std::string> SndRecorder::Trace(const std::string& name) const {
    std::vector<std::string> out;
    for (const SndCall& c : calls)
        if (name.empty() ? c.name != "SNDSYS_entercritical" && c.name != "SNDSYS_leavecritical" : c.name == name)
            out.push_back(c.Str());
    return out;
}

std::vector<std::string> SndRecorder::Names() const {
    std::vector<std::string> out;
    for (const SndCall& c : calls)
        if (c.name != "SNDSYS_entercritical" && c.name != "SNDSYS_leavecritical") out.push_back(c.name);
    return out;
}

}  // namespace test
