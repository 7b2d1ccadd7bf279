#pragma once

// The game's project interface for the cinematic sequences: one static
// object handed to the sequence system before it is created.

#include "sequa/sequa.h"

class GameCinematicProject : public ISequaProject {
public:
    static GameCinematicProject& Get() {
        static GameCinematicProject project;
        return project;
    }
};
