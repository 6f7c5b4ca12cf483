// libFuzzer target: untrusted recorder frames through the AVI muxer.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ExerciseAviMuxer(data, size);
    return 0;
}
