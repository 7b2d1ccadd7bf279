#pragma once

// The movie loader: one counted file record per movie name, requested from
// the host, fixed up when its data arrives, linked once its imports are
// loaded and attached to the instances that asked for it. The loader holds
// one reference to every file in its list until the file is unloaded by
// name; targets, import slots, the completed queue and the host hold
// theirs. Everything runs inside the player's entry points, on its thread.

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/lumocontainers.h"

class LumoCIH;

class LumoLoader {
public:
    static constexpr uint32_t kMaxHeldFiles = 96;  // what one update holds at most

    LumoLoader() = default;
    // Gives back every file: targets and queue dropped, then each file's hold.
    ~LumoLoader();
    LumoLoader(const LumoLoader&) = delete;
    LumoLoader& operator=(const LumoLoader&) = delete;

    // The file of that name in any state, or null.
    LumoFile* Find(const char* name) const;
    // The file of that name in state 4 or 5, or null.
    LumoFile* FindLoaded(const char* name) const;
    // Find, or a new file in state 1 at the front of the list.
    LumoFilePtr GetOrCreate(const char* name);

    // Requests new files from the host and links files whose imports are
    // loaded, until a pass changes nothing.
    void ProcessFiles();
    // ProcessFiles, then attaches completed files to the targets waiting for them.
    void Poll();
    // The loader's part of LumoLoadMovie: the target path from _level0
    // becomes an empty level waiting for the url's file (none for "").
    void LoadMovieInto(const char* url, const char* targetPath);
    // The host's data for a waiting file: checked, fixed up, the constant
    // file given back. A refused image is given back at once (the file stays
    // waiting, its targets empty); the same image delivered for a second file
    // serves the first file's targets.
    void DataReady(const LumoFilePtr& file, const uint8_t* image, uint32_t imageSize, const uint8_t* constFile,
                   uint32_t constSize, uintptr_t hFile);
    // Drops the loader's hold on the named file, and first on the files it
    // imports that no target's movie imports.
    void Unload(const char* name);
    // Forgets the target's entry, if any.
    void CancelTarget(LumoCIH* target);
    // References to every file, at most maxSize; returns the count.
    uint32_t GetLoadedFiles(LumoFilePtr* array, uint32_t maxSize) const;
    // A file leaves the list (its destruction, or a duplicate delivery).
    void Unlink(LumoFile* file);

    // Playback: a checkpoint of the recording reached a file's name.
    void NoteCheckpoint(const char* name);
    // Whether no file of the playback list waits (none in state 1 or 3).
    bool PlaybackGateOpen() const;

    // Scripts' and the host's road to a load, through the installed stage.
    static void LoadMovie(const char* url, const char* target);

    struct TargetEntry {
        LumoFilePtr file;
        LumoCIH* target = nullptr;  // not counted
        bool attached = false;
    };
    struct PlaybackEntry {
        ZuString name;
        int32_t state = 0;
    };

    LumoFile* mpHead = nullptr;
    LumoVector<TargetEntry> mTargets;
    LumoVector<LumoFilePtr> mCompleted;
    LumoVector<PlaybackEntry> mPlayback;

private:
    void Complete(LumoFile* file);
    bool ImportsLoaded(LumoFile* file) const;
    bool ImportsReach(LumoFile* from, LumoFile* to, LumoVector<LumoFile*>& seen) const;
    bool ImportedByATarget(const char* name) const;
    void Attach(LumoCIH* target, const LumoFilePtr& file);
    void DropHold(LumoFile* file);
};

// The player's loader; null outside LumoInit to LumoShutdown.
extern LumoLoader* gpLumoLoader;
