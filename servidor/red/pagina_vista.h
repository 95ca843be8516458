// SPDX-License-Identifier: MIT
// The live view's one page: HTML, CSS and JavaScript in one piece, no framework, nothing
// fetched from elsewhere (it works offline). It draws what /eventos sends (Server-Sent
// Events): the crane as the board panel draws it (dibujo_grua.cpp, same geometry), the
// eight output lamps and inputs, the analog channels, the last 30 s, the queue; a
// teacher's page also has the stop and end-turn buttons.
#pragma once

extern const char PAGINA_VISTA[];
