// What the fuzzers feed untrusted bytes to: a recorder disk image read through the library the
// way the tool reads it, and a stream of recorder frames through the AVI muxer. Shared by the
// libFuzzer targets and by the regression test that replays every stored input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The bytes are a disk image: discovery-free open, a search of everything, every recording
// opened, sought, read frame by frame and batch by batch, and made-up locators tried.
void ExerciseDiskImage(const uint8_t* data, size_t size);

// The bytes are frames: a 16-bit little-endian length, then that many bytes, repeated. Each frame
// goes to the AVI muxer with a capture time; the file is finalized at the end.
void ExerciseAviMuxer(const uint8_t* data, size_t size);

}  // namespace fuzz
