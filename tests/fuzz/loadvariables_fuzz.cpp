// Name/value texts as the host hands them to variable loading: the bytes are
// the loaded text, stored pair by pair into a plain object, then decoded
// once more whole. Seeds: pairs written with the URL encoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lumo/lumohost.h"
#include "lumo/lumoobject.h"
#include "lumo/lumostring.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/lumoplayerstart.h"

namespace {

std::string gText;

LumoValue* ServeText(const char*) { return LumoNewString(gText.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    lumohost::StartLumoPlayer();
    gLumoFuncs.pfnLoadVariables = ServeText;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gText.assign(reinterpret_cast<const char*>(data), size);
    LumoObject* target = new LumoObject();
    if (!target) return 0;
    target->AddRef();
    LoadVariables(target, nullptr, "fuzz");
    ZuString whole(gText.c_str());
    UrlDecode(&whole);
    target->DestroyGCPointers();
    target->Release();
    gpReleaseAtEndVector->ReleaseAll();
    return 0;
}
