// The filtered enumerations: items matching a pattern item, holding a text,
// filed under a category, and to-dos in a date range. Each walks the
// folder's items once, reading their properties afresh, and keeps the Oids
// of the items that pass.
#include "zv_pim_internal.h"

#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <string>
#include <vector>

namespace {

// Only a-z are folded, so other letters match only themselves.
bool PimStringContainsNoCase(const std::u16string& text, const std::u16string& search)
{
    // An empty search passes before any copying, and it matches every text, the empty one
    // included.
    if (search.empty())
        return true;
    // Both sides are folded in copies because the folding works in place and the callers' strings
    // are const. "Ann" and "aNN" both become "ANN" before the plain find.
    std::u16string upperText = text;
    std::u16string upperSearch = search;
    StringUtil::WStrToUpperAscii(upperText);
    StringUtil::WStrToUpperAscii(upperSearch);
    return upperText.find(upperSearch) != std::u16string::npos;
}

// A null pointer, null characters and a length of zero or less all give an empty string, so
// callers need only test for emptiness.
std::u16string Text(const PimString* s)
{
    return s && s->chars && s->length > 0 ? std::u16string(s->chars, static_cast<size_t>(s->length)) : u"";
}

// The pattern's texts: every STRING value with characters and every
// non-empty STRING_ARRAY element.
std::vector<std::u16string> PatternTexts(const PimItem* pattern)
{
    // The texts lose their field and index here: the search asks only whether they occur, not in
    // which property they were set.
    std::vector<std::u16string> out;
    for (int32_t f = 0; f < pattern->fieldCount; ++f) {
        const PimField* field = pattern->fields[f];
        for (int32_t v = 0; v < field->valueCount; ++v) {
            if (field->dataType == PIM_TYPE_STRING) {
                std::u16string text = Text(&static_cast<const PimStringValue*>(field->values[v])->string);
                if (!text.empty())
                    out.push_back(text);
            } else if (field->dataType == PIM_TYPE_STRING_ARRAY) {
                const PimStringArray& array = static_cast<const PimStringArrayValue*>(field->values[v])->array;
                for (int32_t e = 0; e < array.count; ++e) {
                    std::u16string text = Text(array.entries[e]);
                    if (!text.empty())
                        out.push_back(text);
                }
            }
        }
    }
    return out;
}

// Traces the texts of an item; the first index is the position of the field in the item, not its
// field identifier. Values of other data types are passed over.
void PrintPimItem(const PimItem* item)
{
    for (int32_t f = 0; f < item->fieldCount; ++f) {
        const PimField* field = item->fields[f];
        for (int32_t v = 0; v < field->valueCount; ++v) {
            std::string narrow;
            if (field->dataType == PIM_TYPE_STRING) {
                StringUtil::WStringToUtf8(Text(&static_cast<const PimStringValue*>(field->values[v])->string),
                                          narrow);
                TraceLog_PrintfA(TRACE_INFO, "PrintPimItem", __LINE__, false, false,
                                 "Item[%d].strings[%d]= \"%s\"\n", f, v, narrow.c_str());
            } else if (field->dataType == PIM_TYPE_STRING_ARRAY) {
                const auto* value = static_cast<const PimStringArrayValue*>(field->values[v]);
                for (int32_t e = 0; e < value->array.count; ++e) {
                    StringUtil::WStringToUtf8(Text(value->array.entries[e]), narrow);
                    TraceLog_PrintfA(TRACE_INFO, "PrintPimItem", __LINE__, false, false,
                                     "Item[%d].stringArrays[%d][%d]= \"%s\", attribute=%d\n", f, v, e,
                                     narrow.c_str(), static_cast<int>(value->attributes));
                }
            }
        }
    }
}

}  // namespace

int32_t ZvPIMEnumerateItemsByItem(int32_t, int32_t connectionId, const PimItem* pattern, int32_t* enumerationId)
{
    if (!pattern)
        return ZV_PIM_INVALID_ARGUMENT;
    PrintPimItem(pattern);
    // Without any text in the pattern the inner loop below leaves `all` true, so every item that
    // yields at least one search text passes.
    const std::vector<std::u16string> wanted = PatternTexts(pattern);
    const int32_t listType = pattern->listType;
    // The lambda refers to locals of this call, here and in the functions below, so it has to be
    // run before PimOpenEnumeration returns.
    return PimOpenEnumeration(
        connectionId,
        [&](IUnknown* item) {
            for (const std::u16string& text : PimSearchTexts(listType, item)) {
                // All wanted texts must occur in the same property: "ann" and "doe" find an item
                // with "Ann Doe" in one text, but not one with "Ann" and "Doe" in two. After the
                // first miss the && skips the remaining searches.
                bool all = true;
                for (const std::u16string& w : wanted)
                    all = all && PimStringContainsNoCase(text, w);
                if (all)
                    return true;
            }
            return false;
        },
        enumerationId);
}

int32_t ZvPIMEnumerateItemsByString(int32_t, int32_t connectionId, const WCHAR* text, int32_t length,
                                    int32_t* enumerationId)
{
    // A null text is accepted with length 0 and then means the empty search, which passes every
    // item that has a search text.
    if (length < 0 || (!text && length > 0))
        return ZV_PIM_INVALID_ARGUMENT;
    const std::u16string search = length > 0 ? std::u16string(text, static_cast<size_t>(length)) : u"";
    // An unknown connection is not reported at this point; the list type becomes 0 and the same id
    // goes on to PimOpenEnumeration.
    PimConnection* connection = PimFindConnection(connectionId);
    const int32_t listType = connection ? connection->listType : 0;
    return PimOpenEnumeration(
        connectionId,
        [&](IUnknown* item) {
            for (const std::u16string& property : PimSearchTexts(listType, item))
                if (PimStringContainsNoCase(property, search))
                    return true;
            return false;
        },
        enumerationId);
}

int32_t ZvPIMEnumerateItemsByCategory(int32_t, int32_t connectionId, const WCHAR* name, int32_t length,
                                      int32_t* enumerationId)
{
    // A null name or a length of zero or less becomes an empty wanted name, which the test below
    // never lets match.
    const std::u16string wanted = name && length > 0 ? std::u16string(name, static_cast<size_t>(length)) : u"";
    PimConnection* connection = PimFindConnection(connectionId);
    const int32_t listType = connection ? connection->listType : 0;
    return PimOpenEnumeration(
        connectionId,
        [&](IUnknown* item) {
            std::u16string categories = PimCategories(listType, item);
            // Uncategorized items are ruled out first, so an empty wanted name cannot select them.
            // The whole category string is compared, not searched.
            return !categories.empty() && StringUtil::WStrEqualsNoCase(categories, wanted);
        },
        enumerationId);
}

int32_t ZvPIMEnumerateItemsInDateRange(int32_t, int32_t connectionId, int32_t field, const PimDateFields* start,
                                       const PimDateFields* end, int32_t* enumerationId)
{
    DATE from = 0;
    DATE to = 0;
    // The null tests come first because the conversions read through the pointers. A date that
    // cannot be converted is refused before any item is read.
    if (!start || !end || !PimFieldsToDate(start, &from) || !PimFieldsToDate(end, &to))
        return ZV_PIM_INVALID_ARGUMENT;
    return PimOpenEnumeration(
        connectionId,
        [&](IUnknown* item) {
            DATE date = PimTaskDate(item, field);
            PrintVariantTime(date);
            // Both ends belong to the range, and a start after the end selects nothing. A DATE
            // carries the time of day as its fraction, so an end at midnight leaves out what is
            // due later that day.
            return from <= date && date <= to;
        },
        enumerationId);
}
