#pragma once

// Compiles the small text form of a UI movie into a UI container: the
// movie's characters, its frames and their controls, action streams in the
// assembler's text form, and the render units of its shapes. Line by line;
// '#' starts a comment outside quotes; words are separated by blanks and a
// quoted word may hold blanks. Characters are named and must be defined
// before a frame uses them. Coordinates are the movie's own units: the
// player draws its stage (the game's is 512 x 448, whatever the screen) over
// the whole render, so a movie for the game is written in stage units, its
// frame the stage's size, and a 640 x 480 layout is scaled by 0.8 across and
// 14/15 down; a text's height stays in screen pixels. A texture matrix maps
// the shape's coordinates to texels (u = a x + c y + tx, v = b x + d y + ty).
//
//   movie <width> <height> [<ms per frame>]      (once, first)
//   title <title>                                (once)
//   shape <name>                                 (render unit = its index)
//     record <r> <g> <b> <a> [texture <id> <a> <b> <tx> <c> <d> <ty>]
//     rect <x0> <y0> <x1> <y1>
//     strip <x> <y> <x> <y> <x> <y> ...
//   end
//   font <name> "<font name>"
//   sound <name>                                 (an event sound; export it
//                                                 under the name the game's
//                                                 audio knows it by)
//   text <name> <x0> <y0> <x1> <y1> <font> [colour=<hex>] [height=<h>]
//        [align=left|right|centre] [wrap] [multiline] [var=<variable>] "<text>"
//   sprite <name>                                (its frames, then end)
//   frame                                        (a frame of the enclosing
//                                                 sprite, else the main
//                                                 timeline; then end)
//     place <depth> <character> [name=<n>] [mask=<clip depth>]
//           [matrix=<a>,<b>,<c>,<d>,<tx>,<ty>]
//     remove <depth>
//     label <label>
//     action                                     (assembler lines, then end;
//       ...                                       the stream's end is added)
//     end
//   end
//   end                                          (closes a sprite)
//   export <name> <character>
//
// A refusal names the file and the line and says what is wrong; nothing is
// written then.

#include <cstdint>
#include <string>
#include <vector>

namespace lumoc {

bool Compile(const std::string& source, const std::string& fileName, std::vector<uint8_t>* container,
             std::string* error);

}  // namespace lumoc
