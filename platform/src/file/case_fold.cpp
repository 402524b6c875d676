/*
 * Folds UTF-16 units to upper case by fixed ranges, independent of the host's locale. Fold and
 * EqualsFolded both use FoldUnit, so folded keys and direct comparisons agree. One unit always
 * gives one unit, which lets EqualsFolded reject different lengths at once.
 */
#include "case_fold.h"

namespace platform::file {

char16_t FoldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // 0xF7 is the division sign; subtracting 0x20 would make it the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    // The upper case of this letter lies outside Latin-1.
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower, except the runs that
        // start on an odd code point.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F)
            return c;
        // In these runs 0x13A folds to 0x139; elsewhere 0x101 folds to 0x100.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper)
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c == 0x3C2)
        return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    // These capitals lie 0x50 lower: 0x450 folds to 0x400.
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return c;
}

std::u16string Fold(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = FoldUnit(c);
    return out;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUnit(a[i]) != FoldUnit(b[i]))
            return false;
    return true;
}

}  // namespace platform::file
