#include "tests/support/lumo_host.h"

#include <cstdio>
#include <cstring>

#include "lumo/lumoplayer.h"
#include "lumo/lumorender.h"
#include "platform/kernel/pages.h"

namespace test {

namespace {

LumoHost* s_host = nullptr;

void Call(const std::string& text) { s_host->calls.push_back(text); }
std::string N(uintptr_t value) { return std::to_string(value); }

// A read-only copy of a block in pages of its own.
uint8_t* ReadOnlyCopy(const std::vector<uint8_t>& bytes) {
    auto* pages = static_cast<uint8_t*>(platform::kernel::PagesAllocate(bytes.size() + 1, false));
    if (!pages) return nullptr;
    std::memcpy(pages, bytes.data(), bytes.size());
    platform::kernel::PagesSetReadOnly(pages, true);
    return pages;
}

void Deliver(const std::string& name, const LumoFilePtr& file) {
    auto it = s_host->served.find(name);
    if (it == s_host->served.end()) return;
    const LumoHost::Served& s = it->second;
    LumoFileDataReady(file, s.image, s.imageSize, s.constants, s.constantSize, s.handle);
}

void SetBackgroundColour(uint32_t colour) { Call("SetBackgroundColour " + N(colour)); }
void DebugAddSavedInput(const void* bytes, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    s_host->savedInputs.insert(s_host->savedInputs.end(), p, p + count);
}
void DebugSetScreenGrabPending(const char* name) { s_host->grabs.push_back(name); }
void LoadAnimation(const char* fileName, LumoFilePtr file) {
    Call(std::string("LoadAnimation ") + fileName);
    if (s_host->deliverAtOnce)
        Deliver(fileName, file);
    else
        s_host->pending.emplace_back(fileName, file);
}
void FreeAnimation(uintptr_t handle) { Call("FreeAnimation " + N(handle)); }
void FreeConstantTable(void* constants) {
    for (const auto& [name, s] : s_host->served)
        if (s.constants == constants) Call("FreeConstantTable " + N(s.handle));
}
void MovieLoaded(const char* fileName, const char* target) {
    Call(std::string("MovieLoaded ") + fileName + " " + target);
}
void Command(const char* command, const char* argument) { Call(std::string("Command ") + command + " " + argument); }
LumoValue* LoadVariables(const char* url) {
    Call(std::string("LoadVariables ") + url);
    return nullptr;
}
LumoValue* LoadVariablesNull() { return nullptr; }
void SetExternVariable(const char* name, const char* value) { Call(std::string("SetExtern ") + name + " " + value); }
LumoValue* GetExternVariable(const char*) { return nullptr; }
void SendVariables(const char*, const char*, const char*, const char*, int32_t) {}
uintptr_t AllocateString(void* description) {
    auto* request = static_cast<LumoTextStringRequest*>(description);
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08x", request->nColour);
    Call(std::string("AllocateString ") + request->szText + " " + (request->szFontName ? request->szFontName : "-") +
         " " + colour + " " + std::to_string(request->nUpdateFlags) + " " + N(request->hPrevious));
    if (s_host->textWidth >= 0.0f) request->rect.right = request->rect.left + s_host->textWidth;
    request->nMaxScroll = s_host->maxScroll;
    return s_host->nextString++;
}
void DeallocateString(uintptr_t string, int32_t reason) {
    Call("DeallocateString " + N(string) + " " + std::to_string(reason));
}
void DrawString(uintptr_t string, uintptr_t argument) {
    Call("DrawString " + N(string) + " " + std::to_string(static_cast<intptr_t>(argument)));
}
uintptr_t LoadSound(uintptr_t file, int32_t character, const char* exportName) {
    Call("LoadSound " + N(file) + " " + std::to_string(character) + " " + (exportName ? exportName : "(null)"));
    return file * 1000 + static_cast<uintptr_t>(character);
}
void FreeSound(uintptr_t sound) { Call("FreeSound " + N(sound)); }
void StartSound(uintptr_t sound, uintptr_t argument) { Call("StartSound " + N(sound) + " " + N(argument)); }
void StartSoundStream() {}
uintptr_t LoadTexture(uintptr_t file, int32_t character) {
    Call("LoadTexture " + N(file) + " " + std::to_string(character));
    return file * 1000 + static_cast<uintptr_t>(character);
}
void FreeTexture(uintptr_t texture) { Call("FreeTexture " + N(texture)); }
void BindTexture(uintptr_t file, int32_t character, uintptr_t texture) {
    Call("BindTexture " + N(file) + " " + std::to_string(character) + " " + N(texture));
}
uintptr_t LoadRenderingUnit(uintptr_t file, int32_t character) {
    Call("LoadRenderingUnit " + N(file) + " " + std::to_string(character));
    return file * 1000 + static_cast<uintptr_t>(character);
}
void FreeRenderingUnit(uintptr_t unit) { Call("FreeRenderingUnit " + N(unit)); }
// Render values as short decimals ("1", "0.5", "-20"), so traces read plainly.
std::string Floats(const float* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, " %g", static_cast<double>(v[i]));
        s += text;
    }
    return s;
}
void SetVertexMatrix(const float* m) { Call("SetVertexMatrix" + Floats(m, 6)); }
void SetColourTransform(const float* c) { Call("SetColourTransform" + Floats(c, 8)); }
void DrawRenderingUnit(uintptr_t unit, uintptr_t mode) {
    Call("DrawRenderingUnit " + N(unit) + " " + std::to_string(static_cast<intptr_t>(mode)));
}
// The type, the target path, the rectangle's unit and the text form ("" shown as -).
void CustomControlRender(uintptr_t type, uintptr_t target, uintptr_t unit, uintptr_t text) {
    const auto* form = reinterpret_cast<const char*>(text);
    Call(std::string("CustomControlRender ") + reinterpret_cast<const char*>(type) + " " +
         reinterpret_cast<const char*>(target) + " " + N(unit) + " " + (*form ? form : "-"));
}
bool CustomControlQuery(uintptr_t unit) {
    Call("CustomControlQuery " + N(unit));
    return s_host->customControlWantsText;
}
int32_t PointHitTest(uintptr_t, uintptr_t, uintptr_t) { return 0; }
void GetDateTime(uint32_t*, int32_t) {}
int32_t GetBytesTotal(const char*, int32_t) { return 0; }
int32_t GetBytesLoaded(const char*, int32_t) { return 0; }
void UndefinedVariable(const char*) {}
float GetStageHeight() { return 480.0f; }
float GetStageWidth() { return 640.0f; }
void CustomSavedInput(const void* bytes, uint32_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    s_host->customEvents.emplace_back(p, p + count);
}

}  // namespace

LumoHost::LumoHost(const LumoInitParms* parms, bool start) {
    s_host = this;
    gLumoFuncs.pfnSetBackgroundColour = SetBackgroundColour;
    gLumoFuncs.pfnDebugAddSavedInput = DebugAddSavedInput;
    gLumoFuncs.pfnDebugSetScreenGrabPending = DebugSetScreenGrabPending;
    gLumoFuncs.pfnLoadAnimation = LoadAnimation;
    gLumoFuncs.pfnFreeAnimation = FreeAnimation;
    gLumoFuncs.pfnFreeConstantTable = FreeConstantTable;
    gLumoFuncs.pfnMovieLoaded = MovieLoaded;
    gLumoFuncs.pfnCommand = Command;
    gLumoFuncs.pfnLoadVariables = LoadVariables;
    gLumoFuncs.pfnLoadVariablesNULL = LoadVariablesNull;
    gLumoFuncs.pfnSetExternVariable = SetExternVariable;
    gLumoFuncs.pfnGetExternVariable = GetExternVariable;
    gLumoFuncs.pfnSendVariables = SendVariables;
    gLumoFuncs.pfnAllocateString = AllocateString;
    gLumoFuncs.pfnDeallocateString = DeallocateString;
    gLumoFuncs.pfnDrawString = DrawString;
    gLumoFuncs.pfnLoadSound = LoadSound;
    gLumoFuncs.pfnFreeSound = FreeSound;
    gLumoFuncs.pfnStartSound = StartSound;
    gLumoFuncs.pfnStartSoundStream = StartSoundStream;
    gLumoFuncs.pfnLoadTexture = LoadTexture;
    gLumoFuncs.pfnFreeTexture = FreeTexture;
    gLumoFuncs.pfnBindTexture = BindTexture;
    gLumoFuncs.pfnLoadRenderingUnit = LoadRenderingUnit;
    gLumoFuncs.pfnFreeRenderingUnit = FreeRenderingUnit;
    gLumoFuncs.pfnSetVertexMatrix = SetVertexMatrix;
    gLumoFuncs.pfnSetColourTransform = SetColourTransform;
    gLumoFuncs.pfnDrawRenderingUnit = DrawRenderingUnit;
    gLumoFuncs.pfnCustomControlRender = CustomControlRender;
    gLumoFuncs.pfnCustomControlQuery = CustomControlQuery;
    gLumoFuncs.pfnPointHitTest = PointHitTest;
    gLumoFuncs.pfnGetDateTime = GetDateTime;
    gLumoFuncs.pfnGetBytesTotal = GetBytesTotal;
    gLumoFuncs.pfnGetBytesLoaded = GetBytesLoaded;
    gLumoFuncs.pfnUndefinedVariable = UndefinedVariable;
    gLumoFuncs.pfnGetStageHeight = GetStageHeight;
    gLumoFuncs.pfnGetStageWidth = GetStageWidth;
    gLumoFuncs.pfnCustomSavedInputHandler = CustomSavedInput;
    if (start) Start(parms);
}

LumoHost::~LumoHost() {
    if (m_started) Stop();
    for (auto& [name, s] : served) {
        platform::kernel::PagesRelease(s.image);
        platform::kernel::PagesRelease(s.constants);
    }
    s_host = nullptr;
}

void LumoHost::Start(const LumoInitParms* parms) {
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    LumoInit(parms);
    m_started = true;
}

void LumoHost::Stop() {
    m_started = false;
    pending.clear();
    LumoShutdown();
    LumoAllocatorShutdown();
    // The allocators' report warns of anything the player left allocated.
    EXPECT_EQ(Printed().find("!Warning!"), std::string::npos) << Printed();
}

void LumoHost::ShowOnLevel0(const std::string& name, const lumoasm::MovieImage& movie) {
    Serve(name, movie);
    LumoLoadMovie(name.c_str(), "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    ClearRecords();
    calls.clear();
}

void LumoHost::Serve(const std::string& name, const lumoasm::MovieImage& movie) {
    auto old = served.find(name);
    if (old != served.end()) {
        platform::kernel::PagesRelease(old->second.image);
        platform::kernel::PagesRelease(old->second.constants);
    }
    Served s;
    s.handle = static_cast<uint32_t>(served.size() + 1);
    s.image = ReadOnlyCopy(movie.image);
    s.imageSize = static_cast<uint32_t>(movie.image.size());
    s.constants = ReadOnlyCopy(movie.constants);
    s.constantSize = static_cast<uint32_t>(movie.constants.size());
    served[name] = s;
}

int32_t LumoHost::DeliverPending() {
    std::vector<std::pair<std::string, LumoFilePtr>> requests;
    requests.swap(pending);
    for (auto& [name, file] : requests) Deliver(name, file);
    return static_cast<int32_t>(requests.size());
}

std::vector<std::string> LumoHost::CallsOf(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    return found;
}

}  // namespace test
