#pragma once

// The remote-tuning link's least form: no connection is opened; the calls are
// recorded in the back end's log. Development builds only. Main thread only.

namespace SFXCom {
void Init();
void Poll();
void Shutdown();
}  // namespace SFXCom
