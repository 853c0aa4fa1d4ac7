// Toolbars of viewer windows. For now only the temporary bar a window shows
// while a script streams its output into it: a Stop button and a spinner.
#pragma once

struct ViewerWindow;

// Puts the temporary Stop bar at the top of the viewer: a toolbar with one
// "Stop" button (do_stop_script) and a running spinner (vwin_start_wait).
// A normal bar packed before in the window's "top-hbox" is taken out of the
// box and kept alive for vwin_reinstate_toolbar. Pending events are let
// through before it returns, so the bar is on screen.
void vwin_add_tmpbar(ViewerWindow *vwin);

// Takes the temporary Stop bar away again (its spinner stopped first) and
// puts back the normal bar, window-list button and finder that
// vwin_add_tmpbar took out. Nothing without a "top-hbox".
void vwin_reinstate_toolbar(ViewerWindow *vwin);
