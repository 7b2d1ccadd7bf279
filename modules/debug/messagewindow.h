#pragma once

// The game's message window: a debug text window that is also the one place
// messages are written to while a level runs. Main thread only.

#include "common/singleton.h"
#include "framework/toolkits/debugtools/debugtool.h"

class MessageWindow : public DebugTextWindow, public Singleton<MessageWindow> {
public:
    using DebugTextWindow::DebugTextWindow;
    ~MessageWindow() override = default;
};
