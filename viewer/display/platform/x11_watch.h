// Keeps the window driver alive when the X display goes away under it.
//
// Xlib's own answer to a broken connection is a message on standard error and
// exit(1), and to a request on a window that another client destroyed, a
// message and exit(1) too. While a watch is on, both are only noted, so the
// viewer can end as if its window had been closed. Xlib's handlers are
// process-wide, so there is one watch at a time.
//
// The only piece that calls Xlib directly.
#pragma once

struct SDL_SysWMmsg;
struct SDL_Window;

namespace display {

// Puts the watch's handlers in Xlib; call before SDL starts, so that SDL
// takes them for the ones to call on and to put back when it ends (it puts
// its predecessors back before its last requests are answered).
void prepare_x11_watch();

// Starts watching the connection and the window of `window`; does nothing for
// a window on another window system. Asks SDL to pass X events through.
void start_x11_watch(SDL_Window* window);

// Shows `window` and makes its surface (SDL_ShowWindow, SDL_GetWindowSurface);
// false when no surface was made. SDL waits there in Xlib for the server's
// word that the window is mapped, and on a broken connection Xlib would go on
// waiting for ever: while watched, the broken connection's handler leaves
// both calls, and the window is then lost. The watch then follows the X
// window SDL holds now (an accelerated surface may have made a new one).
bool show_x11_window(SDL_Window* window);

// Looks at one X event that SDL passed through (notes the window's destruction).
void note_x11_event(const SDL_SysWMmsg& message);

// False only when no X event can be waiting for SDL: none read and queued,
// and no bytes arrived on the connection since the last time this said true
// (the watch has the kernel raise SIGIO for them). A key test at every row of
// a drawing then costs no system call, where a round of SDL's event pump
// costs several. True without a watched connection.
bool x11_events_may_wait();

// Whether the SIGIO raised for bytes reaching the connection comes through
// now (on from the start of the watch) or is held back. The window holds it
// back while it waits in SDL, which asks the connection itself, so that no
// signal lands in the wait, in the answer to a key or in a frame on its way;
// it lets it through again for the viewer's key tests, x11_events_may_wait
// then saying true once. While it is held back that says true always.
void x11_input_signals(bool on);

// True once the connection broke or the watched window was destroyed.
bool x11_window_lost();

// Stops SDL passing X events through and the connection raising SIGIO; call
// before the window is destroyed
// (an event passed through while SDL takes the window down can make it send
// one more request to the window once it is gone).
void stop_x11_events();

// Puts Xlib's handlers from before prepare_x11_watch back; call once SDL has
// closed its display.
void stop_x11_watch();

}  // namespace display
