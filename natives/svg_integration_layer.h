// The integration layer the SVG engine runs over (svg/svgi.h): its table,
// its XML parser (expat), its raw-deflate inflater (zlib), its image loader
// (the imaging factory over a spool file in "java\temp") and its five
// built-in outline font faces.
#pragma once

#include <svg/svgi.h>

#include <cstdint>

// The built-in font data, one block per face in the face table's order
// (Arial Regular, Bold, Italic, Bold Italic, Courier New Regular); made at
// build time from outline fonts of the same metrics.
enum { SVG_BUILTIN_FACES = 5 };
extern const int16_t* const kSvgBuiltinFontData[SVG_BUILTIN_FACES];
