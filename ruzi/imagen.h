// SPDX-License-Identifier: MIT
// The picture window (SDL 1.2's single frameless 300 x 300 window) and the picture sequence.
#pragma once

// Shows the BMP `archivo` (relative to the working directory) in the picture window: loads
// it, sets the video mode again (300 x 300, current depth, SDL_NOFRAME) and, when loaded,
// draws it at (0, 0) and flips; the picture is freed after drawing. A picture that cannot
// be loaded is not drawn: the window is left freshly set up (empty) and the result is still
// true. Only a regular file is opened (a FIFO, device or folder of that name is passed over
// at once), and a BMP whose header declares an absurd size is not handed to the loader:
// either is said in one line on standard error ("Ruzi: NAME: why; not drawn") and drawn as
// a missing picture. When no video mode can be set: prints "Error al entrar a modo grafico: %s\n"
// with SDL's error text on standard output, shuts SDL down and returns false. GUI thread only.
bool mostrar_imagen(const char* archivo);
