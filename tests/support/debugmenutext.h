#pragma once

// A debug menu line's value text as its page would draw it after the
// frame's Update (markers left out).

#include <string>

#include "framework/modules/debugmenu/debugmenu.h"

namespace test {

inline std::string ValueText(DebugMenuItem& item) {
    item.Update();
    String text;
    item.GetValueString(text);
    return text.c_str();
}

}  // namespace test
