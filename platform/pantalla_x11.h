// SPDX-License-Identifier: MIT
// The end of a program whose X display has gone (the server ended, the session logged out).
// Xlib then calls one handler and exits the process when it returns; FLTK's own handler
// calls exit(), whose exit list can wait for ever on a thread that still runs. Ours ends
// the program at once, through the program's own ending when it gave one.
#pragma once

// The program's ending for a lost display: says its one line, lets go of what it must and
// ends the process without the exit list (_exit). Without one, a generic line on standard
// error and _exit(1). Any thread; set it before the display is opened.
void pantalla_al_perderse(void (*terminar)());

// Puts the handler in place. Call right after the display is opened: FLTK and SDL put
// theirs there when they open it (SDL's passes the error on to the one before it).
void pantalla_vigilar();
