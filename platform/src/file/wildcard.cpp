/*
 * Compares file names with Win32 patterns in up to two tries. MatchesPattern first takes the
 * pattern as written; if that fails, it drops a trailing ".*" or "." and tries the rest on names
 * without a dot.
 */
#include "wildcard.h"

#include "case_fold.h"

namespace platform::file {

namespace {

bool Match(std::u16string_view p, std::u16string_view n)
{
    // Iterative matcher with one back-track point for the last '*'.
    size_t pi = 0, ni = 0, star = std::u16string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == u'?' || FoldUnit(p[pi]) == FoldUnit(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == u'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::u16string_view::npos) {
            // The last star takes in one more character and matching resumes behind it: "*ab"
            // against "aab" fails from position 0, then succeeds from position 1.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

}  // namespace

bool HasWildcards(std::u16string_view text)
{
    return text.find_first_of(u"*?") != std::u16string_view::npos;
}

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name)
{
    if (Match(pattern, name))
        return true;
    bool noDot = name.find(u'.') == std::u16string_view::npos;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*")
        return noDot && Match(pattern.substr(0, pattern.size() - 2), name);
    if (!pattern.empty() && pattern.back() == u'.')
        return noDot && Match(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

}  // namespace platform::file
