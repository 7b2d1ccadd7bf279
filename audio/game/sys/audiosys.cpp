// The game's sound façade.
#include "audio/game/sys/audiosys.h"

ASoundHandle Audio_PlaySound(const void* /*pSound*/, const ASoundPlayParams& /*params*/) { return 0; }

void Audio_SetSoundPosition(ASoundHandle /*handle*/, const QvV3d& /*position*/) {}
