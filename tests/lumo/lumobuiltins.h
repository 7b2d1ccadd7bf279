#pragma once

// Calls of the built-in classes' methods from the test side: the arguments
// go on the value stack as a script's call leaves them (first on top), the
// member is looked up on the receiver and run, and the result is described.

#include <initializer_list>
#include <string>
#include <vector>

#include "lumo/lumoarray.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumointerpretertest.h"

namespace test {

// The assertion texts a test expects: none where Final keeps the checks but
// reports nothing.
inline std::vector<std::string> Reports(std::vector<std::string> texts) {
#if defined(HALDEN_FINAL)
    texts.clear();
#endif
    return texts;
}

class LumoBuiltinsTest : public LumoInterpreterTest {
protected:
    static LumoValue* S(const char* text) { return LumoNewString(text); }
    static LumoValue* I(int32_t value) { return LumoNewInteger(value); }
    static LumoArray* A(std::initializer_list<LumoValue*> values) {
        LumoArray* array = CreateArray();
        for (LumoValue* value : values) array->Push(value);
        return array;
    }

    // The member's value run on the receiver; "<no member>" when the lookup finds none.
    static std::string Call(LumoValue* self, const char* member, std::initializer_list<LumoValue*> args = {}) {
        LumoActionInterpreter& in = gLumoActionInterpreter;
        const ZuString name(member);
        LumoValue* function = self->GetNativeMember(self, &name);
        if (!function) return "<no member>";
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) in.Push(*it);
        in.CallFunction(self, function, static_cast<int32_t>(args.size()));
        LumoValue* result = in.stack.Top();
        // Pop and shift hand their result over, as the method call expects.
        const bool handedOver = function == LumoArray::spPopMethod || function == LumoArray::spShiftMethod;
        if (handedOver && !result->isUndefined()) result->Release();
        std::string text = Describe(result);
        in.Pop();
        return text;
    }
};

}  // namespace test
