// What the toolkit is told through the environment before it starts, and given back to the
// user's environment once it has started (programs started later see the user's own).
#pragma once

namespace toolkit {

// GTK loads the system's OpenGL driver when it starts, only to pick its visuals, though nothing in
// this program draws with OpenGL. With a software driver (a machine without a graphics card, a
// remote desktop, a virtual screen) that driver and its compiler stay resident: more than 40 MB
// of a window that holds 100,000 tasks in 140 MB. Call before wxEntry; a GDK_GL the user set is
// kept. Nothing on Windows.
void KeepOffOpenGl();

// Once the toolkit has started: the environment is the user's again.
void RestoreEnvironment();

}  // namespace toolkit
