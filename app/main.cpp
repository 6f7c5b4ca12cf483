// The tapewell executable: the application object and nothing else; it takes no arguments.
#include "TapewellApp.h"

wxIMPLEMENT_APP(CTapewellApp);
