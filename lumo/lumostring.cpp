// String values and their pool.
#include "lumo/lumostring.h"

#include "lumo/lumoobject.h"

LumoString* spFreeStrings = nullptr;

LumoString* LumoString::New() {
    LumoString* pNewString =
        Take("pNewString->getVtblIndex() == LumoVFT_StringValue", "pNewString->getRefCount() == 0");
    // A reused value starts empty but keeps its small buffer.
    if (pNewString && pNewString->mText.GetLength() != 0) pNewString->mText.SetCapacity(0);
    return pNewString;
}

void LumoString::SetText(const char* text) {
    LUMO_CHECK(text != nullptr, );
    mText = text;
}

void LumoString::OnRecycle() {
    mpNextInterned = nullptr;
    if (mText.IsCapacityAbove(kKeptBufferCapacity)) mText.Clear();
}

LumoValue* LumoNewString() { return LumoString::New(); }

LumoValue* LumoNewString(const char* text) {
    LumoString* value = LumoString::New();
    if (value) value->SetText(text);
    return value;
}

void DrainStringPool() { LumoString::Drain(); }

LumoString* LumoValue::AsString() {
    LUMO_CHECK(isString(), nullptr);
    // Both kinds answer isString; only the plain one is a LumoString.
    LumoValue* text = this;
    if (getVtblIndex() == LumoVFT_StringObject) text = static_cast<LumoStringObject*>(this)->GetWrapped();
    LUMO_CHECK(text && text->getVtblIndex() == LumoVFT_StringValue, nullptr);
    return static_cast<LumoString*>(text);
}
