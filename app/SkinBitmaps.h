// The tab buttons' four images and the application icon, drawn in code: flat fills inside a
// 2-pixel grey (0x686868) frame; the pressed and disabled images leave their right side open so
// that the active tab runs into the page.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

enum SkinBitmapId : unsigned {
    kBitmapDisabled = 137,
    kBitmapHover = 138,
    kBitmapNormal = 139,
    kBitmapPressed = 141,
};

// The image for a resource id, or an invalid bitmap for 0 or an unknown id.
wxBitmap LoadSkinBitmap(unsigned id);

// Resource 128: a 128 x 128 icon (a tape reel over a disk), and the sizes a window wants.
wxIcon MakeApplicationIcon(int size = 128);
