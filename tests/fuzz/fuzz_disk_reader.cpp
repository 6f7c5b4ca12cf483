// libFuzzer target: untrusted recorder disk images through the library.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ExerciseDiskImage(data, size);
    return 0;
}
