#pragma once

// The interfaces through which the UI player calls back into the game. So
// far only their places in the UI module. Main thread only.

#include "lumo_layer/lumomodule.h"

class UISoundInterface : public LumoInterface {};
class UIInputInterface : public LumoInterface {};
class UILocaleInterface : public LumoInterface {};
class UICustomInterface : public LumoInterface {};
class UIVideoInterface : public LumoInterface {};
