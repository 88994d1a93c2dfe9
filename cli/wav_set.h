#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/wav_file.h"

// The recordings of one run, written into one folder as a set: each file under a temporary
// name, and all of them given their names together, under a lock on the folder, once every
// one is whole. Another run saving into the same folder at the same time leaves either set,
// never a mix; a set that fails leaves no file of itself, and no folder that it made. Main
// thread.
class WavSet {
  public:
    // Makes `folder` when it is missing; throws InputError when it cannot. Main thread.
    explicit WavSet(std::string folder);
    // Discards the files unless Close gave them their names, and removes the folder when this
    // set made it and left it empty. Main thread.
    ~WavSet();
    WavSet(const WavSet&) = delete;
    WavSet& operator=(const WavSet&) = delete;

    // Starts the file `name` in the folder; throws InputError when it cannot. Main thread.
    WavWriter& Add(const std::string& name, int sampleRate, WavSamples samples = WavSamples::Pcm16);
    // The file added `index`-th. Main thread.
    WavWriter& operator[](std::size_t index) { return *writers_[index]; }

    // Finishes every file, then names them all at once and removes the files `stale` names in
    // the folder (those of another kind of set, which would mix into this one); throws
    // InputError when a file cannot be finished or named, leaving none of the set. Main thread.
    void Close(const std::vector<std::string>& stale = {});

  private:
    std::string folder_;
    bool madeFolder_ = false;
    std::vector<std::unique_ptr<WavWriter>> writers_;
};
