// Writes the SVG engine's built-in font data as C++ source: one block of
// 16-bit words per face, read with FreeType from an outline font file.
//
//   moltra_svg_font_gen <output.cpp> <font file>...
//
// Block: N (character codes 0..N-1 covered), ascent, descent, then the glyph
// identifier of each code (the word offset of its glyph record from the
// start of the glyph area), then the glyph records: five metrics (advance,
// x min, y min, x max, y max), the command count C, the coordinate count P,
// ceil(C/5) words of five 3-bit commands each (least significant first; a
// command v is the path segment 2v: 0 close, 1 move, 2 line, 5 quadratic,
// 6 cubic), then P coordinates as x, y pairs. Values are em units x 4096.
// Glyph 0 (the font's missing-glyph shape) is the first record, so codes
// the font lacks map to it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCodes = 256;

struct Glyph {
    std::vector<int> commands;
    std::vector<int> coordinates;
    double scale = 0;
};

int Word(double fontUnits, double scale)
{
    return static_cast<int>(std::lround(fontUnits * scale));
}

void Add(Glyph* g, int command, std::initializer_list<const FT_Vector*> points)
{
    g->commands.push_back(command);
    for (const FT_Vector* p : points) {
        g->coordinates.push_back(Word(p->x, g->scale));
        g->coordinates.push_back(Word(p->y, g->scale));
    }
}

int MoveTo(const FT_Vector* to, void* user)
{
    auto* g = static_cast<Glyph*>(user);
    // A new contour closes the one before it.
    if (!g->commands.empty())
        g->commands.push_back(0);
    Add(g, 1, {to});
    return 0;
}

int LineTo(const FT_Vector* to, void* user)
{
    Add(static_cast<Glyph*>(user), 2, {to});
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    Add(static_cast<Glyph*>(user), 5, {control, to});
    return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
{
    Add(static_cast<Glyph*>(user), 6, {control1, control2, to});
    return 0;
}

bool Fits(int value)
{
    return value >= -32768 && value <= 32767;
}

// The face's block, or an empty vector with a message written.
std::vector<int> Block(FT_Library library, const char* path)
{
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        std::fprintf(stderr, "moltra_svg_font_gen: cannot read the font %s\n", path);
        return {};
    }
    const double scale = 4096.0 / face->units_per_EM;
    std::vector<int> block = {kCodes, Word(face->ascender, scale), Word(-face->descender, scale)};
    std::vector<int> area;
    std::map<FT_UInt, int> offsets;
    FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    auto record = [&](FT_UInt index) -> int {
        auto found = offsets.find(index);
        if (found != offsets.end())
            return found->second;
        Glyph g;
        g.scale = scale;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
            return -1;
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &g) != 0)
            return -1;
        if (!g.commands.empty())
            g.commands.push_back(0);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        const int offset = static_cast<int>(area.size());
        for (int v : {Word(face->glyph->metrics.horiAdvance, scale), Word(box.xMin, scale), Word(box.yMin, scale),
                      Word(box.xMax, scale), Word(box.yMax, scale), static_cast<int>(g.commands.size()),
                      static_cast<int>(g.coordinates.size())})
            area.push_back(v);
        for (size_t i = 0; i < g.commands.size(); i += 5) {
            int word = 0;
            for (size_t k = 0; k < 5 && i + k < g.commands.size(); ++k)
                word |= g.commands[i + k] << (3 * k);
            // Five commands take 15 bits: the word is written as the
            // signed 16-bit value of the same bits.
            area.push_back(word);
        }
        area.insert(area.end(), g.coordinates.begin(), g.coordinates.end());
        offsets[index] = offset;
        return offset;
    };
    record(0);
    for (int code = 0; code < kCodes; ++code) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        const int offset = record(index);
        if (offset < 0 || !Fits(offset)) {
            std::fprintf(stderr, "moltra_svg_font_gen: %s: glyph of code %d cannot be written\n", path, code);
            FT_Done_Face(face);
            return {};
        }
        block.push_back(offset);
    }
    block.insert(block.end(), area.begin(), area.end());
    FT_Done_Face(face);
    for (int v : block) {
        if (!Fits(v)) {
            std::fprintf(stderr, "moltra_svg_font_gen: %s: a value outside 16 bits\n", path);
            return {};
        }
    }
    return block;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: moltra_svg_font_gen <output.cpp> <font file>...\n");
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "moltra_svg_font_gen: FreeType did not start\n");
        return 1;
    }
    std::string text =
        "// Made by moltra_svg_font_gen: do not edit.\n#include \"svg_integration_layer.h\"\n\n"
        "namespace {\n";
    for (int i = 2; i < argc; ++i) {
        std::vector<int> block = Block(library, argv[i]);
        if (block.empty()) {
            FT_Done_FreeType(library);
            return 1;
        }
        text += "// " + std::string(argv[i]) + "\nconst int16_t kFace" + std::to_string(i - 2) + "[] = {";
        for (size_t k = 0; k < block.size(); ++k) {
            if (k % 16 == 0)
                text += "\n   ";
            const int v = block[k] > 32767 ? block[k] - 65536 : block[k];
            text += " " + std::to_string(v) + ",";
        }
        text += "\n};\n";
    }
    FT_Done_FreeType(library);
    text += "}  // namespace\n\nconst int16_t* const kSvgBuiltinFontData[SVG_BUILTIN_FACES] = {";
    for (int i = 2; i < argc; ++i)
        text += "kFace" + std::to_string(i - 2) + (i + 1 < argc ? ", " : "");
    text += "};\n";
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "moltra_svg_font_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
