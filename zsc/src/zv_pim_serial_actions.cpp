// The actions of the vCard/vCalendar grammar, which build the tree of
// SerialObject records with an object stack, the property table that gives
// names their canonical form and structured values their field names, and
// the parser's entry point.
#include "zv_pim_serial_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each list ends with nullptr, which SerialAction_enterValue reads as the end of the field names.
// The order is the order of the values in the text, so moving an entry gives a value to a
// different field.
const char* const kAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "AUDIOCONTENT", nullptr};
const char* const kDisplayAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "DISPLAYSTRING", nullptr};
const char* const kMailAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "EMAIL", "NOTE", nullptr};
const char* const kProcedureAlarmFields[] = {"RUNTIME", "SNOOZETIME", "REPEATCOUNT", "PROCEDURENAME", nullptr};
const char* const kAddressFields[] = {"BOX", "EXT ADD", "STREET", "L", "R", "PC", "C", nullptr};
const char* const kNameFields[] = {"F", "G", "ADDN", "NPRE", "NSUF", nullptr};
const char* const kOrganisationFields[] = {"ORGNAME", "OUN", "OUN2", "OUN3", "OUN4", nullptr};

struct PropertyRow {
    // Matched by FindRow. A row's own spelling is also the canonical one unless alias is set.
    const char* name;
    const char* alias;
    // Null for properties without structure, whose values go straight into the property itself.
    const char* const* fields;
};

// Searched in row order, ignoring case.
const PropertyRow kProperties[] = {
    {"7BIT", nullptr, nullptr},
    {"8BIT", nullptr, nullptr},
    {"AALARM", nullptr, kAlarmFields},
    {"ADDN", nullptr, nullptr},
    {"ADR", nullptr, kAddressFields},
    {"AGENT", nullptr, nullptr},
    {"AIFF", nullptr, nullptr},
    {"AOL", nullptr, nullptr},
    {"APPLELINK", nullptr, nullptr},
    {"ATTACH", nullptr, nullptr},
    {"ATTENDEE", nullptr, nullptr},
    {"ATTMAIL", nullptr, nullptr},
    {"AUDIOCONTENT", nullptr, nullptr},
    {"AVI", nullptr, nullptr},
    {"BASE64", nullptr, nullptr},
    {"BBS", nullptr, nullptr},
    {"BDAY", nullptr, nullptr},
    {"BMP", nullptr, nullptr},
    {"BODY", nullptr, nullptr},
    {"ROLE", nullptr, nullptr},
    {"VCALENDAR", nullptr, nullptr},
    {"CAP", nullptr, nullptr},
    {"VCARD", nullptr, nullptr},
    {"CAR", nullptr, nullptr},
    {"CATEGORIES", nullptr, nullptr},
    {"CELL", nullptr, nullptr},
    {"CGM", nullptr, nullptr},
    {"CS", nullptr, nullptr},
    {"CID", "CONTENT-ID", nullptr},
    {"CIS", nullptr, nullptr},
    {"L", nullptr, nullptr},
    {"CLASS", nullptr, nullptr},
    {"NOTE", nullptr, nullptr},
    {"COMPLETED", nullptr, nullptr},
    {"CONTENT-ID", nullptr, nullptr},
    {"C", nullptr, nullptr},
    {"DALARM", nullptr, kDisplayAlarmFields},
    {"DATASIZE", nullptr, nullptr},
    {"DAYLIGHT", nullptr, nullptr},
    {"DCREATED", nullptr, nullptr},
    {"LABEL", nullptr, nullptr},
    {"DESCRIPTION", nullptr, nullptr},
    {"DIB", nullptr, nullptr},
    {"DISPLAYSTRING", nullptr, nullptr},
    {"DOM", nullptr, nullptr},
    {"DTEND", nullptr, nullptr},
    {"DTSTART", nullptr, nullptr},
    {"DUE", nullptr, nullptr},
    {"EMAIL", nullptr, nullptr},
    {"ENCODING", nullptr, nullptr},
    {"END", nullptr, nullptr},
    {"VEVENT", nullptr, nullptr},
    {"EWORLD", nullptr, nullptr},
    {"EXNUM", nullptr, nullptr},
    {"EXDATE", nullptr, nullptr},
    {"EXPECT", nullptr, nullptr},
    {"EXT ADD", nullptr, nullptr},
    {"F", nullptr, nullptr},
    {"FAX", nullptr, nullptr},
    {"FN", nullptr, nullptr},
    {"GEO", nullptr, nullptr},
    {"GIF", nullptr, nullptr},
    {"G", nullptr, nullptr},
    {"Grouping", nullptr, nullptr},
    {"HOME", nullptr, nullptr},
    {"IBMMail", nullptr, nullptr},
    {"INLINE", nullptr, nullptr},
    {"INTL", nullptr, nullptr},
    {"INTERNET", nullptr, nullptr},
    {"ISDN", nullptr, nullptr},
    {"JPEG", nullptr, nullptr},
    {"LANG", nullptr, nullptr},
    {"LAST-MODIFIED", nullptr, nullptr},
    {"REV", nullptr, nullptr},
    {"LOCATION", nullptr, nullptr},
    {"LOGO", nullptr, nullptr},
    {"MAILER", nullptr, nullptr},
    {"MALARM", nullptr, kMailAlarmFields},
    {"MCIMAIL", nullptr, nullptr},
    {"MSG", nullptr, nullptr},
    {"MET", nullptr, nullptr},
    {"MODEM", nullptr, nullptr},
    {"MPEG2", nullptr, nullptr},
    {"MPEG", nullptr, nullptr},
    {"MSN", nullptr, nullptr},
    {"NPRE", nullptr, nullptr},
    {"N", nullptr, kNameFields},
    {"NSUF", nullptr, nullptr},
    {"ORGNAME", nullptr, nullptr},
    {"ORG", nullptr, kOrganisationFields},
    {"OUN2", nullptr, nullptr},
    {"OUN3", nullptr, nullptr},
    {"OUN4", nullptr, nullptr},
    {"OUN", nullptr, nullptr},
    {"PAGER", nullptr, nullptr},
    {"PALARM", nullptr, kProcedureAlarmFields},
    {"PARCEL", nullptr, nullptr},
    {"PART", nullptr, nullptr},
    {"PCM", nullptr, nullptr},
    {"PDF", nullptr, nullptr},
    {"PGP", nullptr, nullptr},
    {"PHOTO", nullptr, nullptr},
    {"PICT", nullptr, nullptr},
    {"PMB", nullptr, nullptr},
    {"BOX", nullptr, nullptr},
    {"PC", nullptr, nullptr},
    {"POSTAL", nullptr, nullptr},
    {"POWERSHARE", nullptr, nullptr},
    {"PREF", nullptr, nullptr},
    {"PRIORITY", nullptr, nullptr},
    {"PROCEDURENAME", nullptr, nullptr},
    {"PRODID", nullptr, nullptr},
    {"PRODIGY", nullptr, nullptr},
    {"SOUND", nullptr, nullptr},
    {"PS", nullptr, nullptr},
    {"KEY", nullptr, nullptr},
    {"QP", "QUOTED-PRINTABLE", nullptr},
    {"QTIME", nullptr, nullptr},
    {"QUOTED-PRINTABLE", nullptr, nullptr},
    {"RDATE", nullptr, nullptr},
    {"R", nullptr, nullptr},
    {"RELATED-TO", nullptr, nullptr},
    {"REPEATCOUNT", nullptr, nullptr},
    {"RESOURCES", nullptr, nullptr},
    {"RNUM", nullptr, nullptr},
    {"RRULE", nullptr, nullptr},
    {"RSVP", nullptr, nullptr},
    {"RUNTIME", nullptr, nullptr},
    {"SEQUENCE", nullptr, nullptr},
    {"SNOOZETIME", nullptr, nullptr},
    {"START", nullptr, nullptr},
    {"STATUS", nullptr, nullptr},
    {"STREET", nullptr, nullptr},
    {"SUBTYPE", nullptr, nullptr},
    {"SUMMARY", nullptr, nullptr},
    {"TEL", nullptr, nullptr},
    {"TIFF", nullptr, nullptr},
    {"TZ", nullptr, nullptr},
    {"TITLE", nullptr, nullptr},
    {"TLX", nullptr, nullptr},
    {"VTODO", nullptr, nullptr},
    {"TRANSP", nullptr, nullptr},
    {"UID", nullptr, nullptr},
    {"URL", nullptr, nullptr},
    {"URLVAL", nullptr, nullptr},
    {"VALUE", nullptr, nullptr},
    {"VERSION", nullptr, nullptr},
    {"VIDEO", nullptr, nullptr},
    {"VOICE", nullptr, nullptr},
    {"WAVE", nullptr, nullptr},
    {"WMF", nullptr, nullptr},
    {"WORK", nullptr, nullptr},
    {"X400", nullptr, nullptr},
    {"X509", nullptr, nullptr},
    {"XRULE", nullptr, nullptr},
};

// Compares a counted string with a null-terminated one, folding only ASCII letters. Other bytes,
// accented letters included, must match exactly.
bool SameIgnoringCase(const char* a, size_t length, const char* b)
{
    for (size_t i = 0; i < length; ++i, ++b) {
        // Stops before reading past the terminator of b when a is the longer string.
        if (!*b)
            return false;
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y)
            return false;
    }
    // Rejects a mere prefix: "MPEG" against "MPEG2" gets through the loop but stops at the "2".
    // The order of such rows in the table therefore does not matter.
    return !*b;
}

// A linear scan that returns a pointer into the static table, so the result is never freed. An
// unknown or empty name gives nullptr.
const PropertyRow* FindRow(const char* name, size_t length)
{
    for (const PropertyRow& row : kProperties)
        if (SameIgnoringCase(name, length, row.name))
            return &row;
    return nullptr;
}

// The canonical form of a name: its row's alias or spelling, else as written.
std::string Canonical(const char* name, size_t length, const char* const** fields = nullptr)
{
    const PropertyRow* row = FindRow(name, length);
    // Written on a miss too, so the caller never keeps the field list of an earlier property.
    if (fields)
        *fields = row ? row->fields : nullptr;
    if (!row)
        return std::string(name, length);
    // The alias is final and is not looked up again. "qp" becomes "QUOTED-PRINTABLE" and "tel"
    // becomes "TEL", while an unknown "X-Foo" keeps its case.
    return row->alias ? row->alias : row->name;
}

// Uses malloc because FreeSerialObject releases names and values with free. The caller owns the
// copy, and running out of memory throws instead of returning null.
char* CopyText(const std::string& text)
{
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

SerialObject* NewObject(const std::string& name)
{
    // Zeroed memory gives the new object an empty property list and null links before anything is
    // attached.
    auto* object = static_cast<SerialObject*>(std::calloc(1, sizeof(SerialObject)));
    if (!object)
        throw std::bad_alloc();
    // Nothing else refers to the object yet, so it has to be released here if copying the name
    // throws.
    try {
        object->name = CopyText(name);
    } catch (...) {
        std::free(object);
        throw;
    }
    return object;
}

// The properties form a ring, and owner->properties points to the last one, whose next is the
// first. This gives appending in constant time while keeping the order of the text: after A, B and
// C the owner points to C, and C points to A.
void Attach(SerialObject* owner, SerialObject* property)
{
    SerialObject* last = owner->properties;
    // The first property points to itself, which closes a ring of one. Later ones take over the
    // link to the first before the old last is redirected to them.
    property->next = last ? last->next : property;
    if (last)
        last->next = property;
    owner->properties = property;
}

// The owner holds the new object as soon as this returns, so an exception while its value is being
// set leaks nothing. The pointer is only for filling it in.
SerialObject* AddSub(SerialObject* owner, const std::string& name)
{
    SerialObject* sub = NewObject(name);
    Attach(owner, sub);
    return sub;
}

// Meant for an object that has no value yet, since an earlier one is not released. The copy is
// made before kind changes, so a failed allocation leaves the object as it was.
void SetNarrow(SerialObject* object, const std::string& text)
{
    object->value.narrow = CopyText(text);
    object->kind = SERIAL_VALUE_NARROW;
    object->length = static_cast<int32_t>(text.size());
}

// UTF-16 byte by byte, with the line separators for LF and CR.
std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Each byte becomes one UTF-16 unit with the same number, so 0xE9 gives U+00E9. UTF-8 is
        // not decoded: a two-byte sequence turns into two units. The result has as many units as
        // the input has bytes, and CR LF becomes U+2029 U+2028.
        wide += byte == '\n' ? u'\u2028' : byte == '\r' ? u'\u2029' : static_cast<char16_t>(byte);
    }
    return wide;
}

void SetWide(SerialObject* object, const std::u16string& text)
{
    auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    // The old text goes only after the new copy is complete, so a failed allocation keeps the
    // previous value.
    if (object->kind == SERIAL_VALUE_WIDE)
        std::free(object->value.wide);
    object->value.wide = copy;
    object->kind = SERIAL_VALUE_WIDE;
    // Counted in UTF-16 units, without the terminator.
    object->length = static_cast<int32_t>(text.size());
}

void PopMode(SerialParser* parser)
{
    if (!parser->modes.empty())
        parser->modes.pop_back();
}

// Runs an action; exhausted memory marks the parse failed, which ends the
// token stream.
template <typename F>
void Guarded(SerialParser* parser, F action)
{
    // Only bad_alloc is handled. Whatever the action had already attached stays in the tree and is
    // freed along with it.
    try {
        action();
    } catch (const std::bad_alloc&) {
        parser->failed = true;
    }
}

}  // namespace

void SerialToken_free(SerialToken* token)
{
    // Deleting null does nothing, so the actions can pass on an absent value token unchecked.
    delete token;
}

// Does not set failed, so recording a message here does not by itself make ParseSerialText discard
// the result.
void SerialParser_error(SerialParser* parser, const char* message)
{
    // The error hook shows nothing; the last message stays for a debugger.
    parser->lastError = message;
}

void SerialAction_pushMode(SerialParser* parser, int mode)
{
    // At most nine modes are held. A further push is recorded as an error and dropped, and the
    // stack stays as it is.
    if (parser->modes.size() >= 9) {
        SerialParser_error(parser, "lexical context stack overflow");
        return;
    }
    Guarded(parser, [&] { parser->modes.push_back(mode); });
}

// Starts an object and makes it current until the matching SerialAction_close. Returns false, with
// nothing pushed or attached, when eleven objects are already open, the parse has failed or memory
// runs out. A mode of 0 leaves the mode stack alone.
bool SerialAction_open(SerialParser* parser, const char* name, int mode)
{
    if (parser->saved.size() >= 11 || parser->failed)
        return false;
    SerialObject* object = nullptr;
    try {
        // Making room first means the push_back below cannot throw. Otherwise the new object, not
        // yet attached anywhere, would be lost.
        parser->saved.reserve(parser->saved.size() + 1);
        object = NewObject(name);
    } catch (const std::bad_alloc&) {
        parser->failed = true;
        return false;
    }
    // For a top-level object this saves a null, which SerialAction_close later restores as
    // "nothing open".
    parser->saved.push_back(parser->current);
    // A nested object is a property of the one it is in; a top-level one
    // belongs to the parse until it is appended to the results.
    if (parser->current)
        Attach(parser->current, object);
    else
        parser->root = object;
    parser->current = object;
    // Parameters and values are ignored until SerialAction_addProperty names a property in the new
    // object.
    parser->property = nullptr;
    parser->fields = nullptr;
    if (mode)
        SerialAction_pushMode(parser, mode);
    return true;
}

// Returns the object that was current and goes back to the one around it. Ownership does not move:
// the object still belongs to its parent or to parser->root until SerialAction_append takes it.
SerialObject* SerialAction_close(SerialParser* parser, bool popMode)
{
    SerialObject* object = parser->current;
    if (parser->saved.empty()) {
        SerialParser_error(parser, "pop on empty Object Stack\n");
    } else {
        parser->current = parser->saved.back();
        parser->saved.pop_back();
    }
    if (popMode)
        PopMode(parser);
    parser->property = nullptr;
    parser->fields = nullptr;
    return object;
}

void SerialAction_append(SerialParser* parser, SerialObject* object)
{
    Guarded(parser, [&] {
        // The push comes before root is cleared. If it throws, root still owns the object and
        // ParseSerialText frees it once, and if it succeeds only the results own it.
        parser->results.push_back(object);
        if (object == parser->root)
            parser->root = nullptr;
    });
    parser->current = nullptr;
}

// Adds a property to the current object and makes it the target of the parameters and values that
// follow. Takes ownership of the name token, which is freed even when no object is open or memory
// runs out.
void SerialAction_addProperty(SerialParser* parser, SerialToken* name)
{
    Guarded(parser, [&] {
        if (!parser->current)
            return;
        const std::string& text = name->data;
        // Group prefixes: "A.B.TEL" is TEL with nested Grouping B, then A.
        size_t dot = text.rfind('.');
        // Only the part after the last dot is the property's name. In "A.B.TEL" the dot is at 3,
        // so the name starts at 4.
        size_t start = dot == std::string::npos ? 0 : dot + 1;
        const char* const* fields = nullptr;
        SerialObject* property = AddSub(parser->current,
                                        Canonical(text.data() + start, text.size() - start, &fields));
        parser->property = property;
        parser->fields = fields;
        // Counts the values that go into the property itself, not those taken by named fields.
        parser->ownValues = 0;
        SerialObject* owner = property;
        // Walks the prefixes from right to left. For "A.B.TEL" the first pass has end 3, previous
        // 1 and begin 2, giving "B"; the second has end 1, no previous dot and begin 0, giving
        // "A".
        while (dot != std::string::npos) {
            size_t end = dot;
            // With a leading dot, end - 1 would wrap round to npos, and rfind would find the same
            // dot again without end.
            size_t previous = end == 0 ? std::string::npos : text.rfind('.', end - 1);
            size_t begin = previous == std::string::npos ? 0 : previous + 1;
            // Reassigning owner hangs the next prefix under this one instead of beside it.
            owner = AddSub(owner, "Grouping");
            SetNarrow(owner, Canonical(text.data() + begin, end - begin));
            dot = previous;
        }
    });
    SerialToken_free(name);
}

// Adds a parameter under the current property and frees both tokens in every case. The value may
// be null, for a parameter written as a bare word, but the name may not.
void SerialAction_addParameter(SerialParser* parser, SerialToken* name, SerialToken* value)
{
    Guarded(parser, [&] {
        if (!parser->property)
            return;
        std::string canonicalName = Canonical(name->data.data(), name->data.size());
        std::string canonicalValue = value ? Canonical(value->data.data(), value->data.size()) : std::string();
        SerialObject* parameter = AddSub(parser->property, canonicalName);
        if (value)
            SetNarrow(parameter, canonicalValue);
        // The encoding can be the name, as in ";BASE64", or the value, as in ";ENCODING=BASE64".
        // Both strings are already canonical, so "QP" is caught by the test for
        // "QUOTED-PRINTABLE".
        auto is = [&](const char* word) {
            return SameIgnoringCase(canonicalName.data(), canonicalName.size(), word) ||
                   (value && SameIgnoringCase(canonicalValue.data(), canonicalValue.size(), word));
        };
        if (is("BASE64"))
            SerialAction_pushMode(parser, SERIAL_MODE_BASE64);
        else if (is("QUOTED-PRINTABLE"))
            SerialAction_pushMode(parser, SERIAL_MODE_QUOTED_PRINTABLE);
    });
    SerialToken_free(name);
    SerialToken_free(value);
}

// Stores one value of the current property and frees the token. Called once for each value in
// order, because both the field names and the semicolons are worked out from the position. A null
// token stands for an empty value.
void SerialAction_enterValue(SerialParser* parser, SerialToken* value)
{
    Guarded(parser, [&] {
        SerialObject* property = parser->property;
        if (!property)
            return;
        if (value && value->kind == SERIAL_VALUE_BYTES) {
            // Binary data never replaces a value the property already has.
            if (property->kind != SERIAL_VALUE_NONE)
                return;
            // The extra byte keeps the request above zero. For empty data malloc(0) may return
            // null, which would look like exhausted memory.
            property->value.bytes = static_cast<uint8_t*>(std::malloc(value->data.size() + 1));
            if (!property->value.bytes)
                throw std::bad_alloc();
            std::memcpy(property->value.bytes, value->data.data(), value->data.size());
            property->kind = SERIAL_VALUE_BYTES;
            property->length = static_cast<int32_t>(value->data.size());
            // The byte count is also kept as a numeric sub-property, so it can be found by name
            // like the others.
            SerialObject* size = AddSub(property, "DATASIZE");
            size->kind = SERIAL_VALUE_NUMBER;
            size->value.number = property->length;
            return;
        }
        bool present = value && value->kind == SERIAL_VALUE_NARROW;
        if (parser->fields && *parser->fields) {
            // The field is created and the list advanced even for an empty value, so later ones
            // keep their place. If an ADR has two empty values and then a street, BOX and EXT ADD
            // exist without a value and STREET gets the text.
            SerialObject* field = AddSub(property, *parser->fields++);
            if (present)
                SetWide(field, Widen(value->data));
            return;
        }
        // Reached when the property has no field list or has used it up. The values are joined
        // with semicolons into one wide text: "a", empty, "b" grows from "a" to "a;" to "a;;b".
        const int32_t before = parser->ownValues++;
        if (!present && before == 0)
            return;
        // If the first value was empty, nothing was stored for it, and the second starts with the
        // one semicolon that is owed: empty then "b" gives ";b". The stored text is read by
        // length, not up to a terminator.
        std::u16string text = property->kind == SERIAL_VALUE_WIDE
                                  ? std::u16string(property->value.wide, property->length) + u";"
                                  : std::u16string(static_cast<size_t>(before), u';');
        if (present)
            text += Widen(value->data);
        SetWide(property, text);
    });
    SerialToken_free(value);
}

// Pops the mode on top, whatever it is, and then an encoding mode if one lies directly beneath.
// That is the one SerialAction_addParameter pushed, and it must not carry over to the next
// property.
void SerialAction_endValues(SerialParser* parser)
{
    PopMode(parser);
    if (!parser->modes.empty() &&
        (parser->modes.back() == SERIAL_MODE_BASE64 || parser->modes.back() == SERIAL_MODE_QUOTED_PRINTABLE))
        PopMode(parser);
}

// Returns the first top-level object, which the caller must release with FreeSerialObject. Bad
// arguments, a failed parse, exhausted memory and text without an object all give nullptr.
SerialObject* ParseSerialText(const char* text, int32_t length)
{
    if (!text || length < 0)
        return nullptr;
    SerialParser* parser = new (std::nothrow) SerialParser{};
    if (!parser)
        return nullptr;
    parser->text = text;
    parser->length = length;
    parser->line = 1;
    SerialObject* first = nullptr;
    int status = 1;
    try {
        status = SerialParser_run(parser);
    } catch (const std::bad_alloc&) {
        parser->failed = true;
    }
    if (status == 0 && !parser->failed && !parser->results.empty()) {
        first = parser->results.front();
        // Taken out of the results so that the loop below does not free what is being returned.
        parser->results.erase(parser->results.begin());
    }
    for (SerialObject* object : parser->results)
        FreeSerialObject(object);
    // Still set only if a top-level object was opened but never appended, as when the text breaks
    // off inside it.
    FreeSerialObject(parser->root);
    delete parser;
    return first;
}

// Releases the object with everything beneath it, recursing once per level of nesting. It does not
// unlink the object from an owner, so call it on the top of a tree.
void FreeSerialObject(SerialObject* object)
{
    if (!object)
        return;
    if (SerialObject* last = object->properties) {
        SerialObject* property = last->next;
        // Cuts the ring so that the walk ends at null after the last property instead of coming
        // back to freed memory.
        last->next = nullptr;
        while (property) {
            SerialObject* next = property->next;
            FreeSerialObject(property);
            property = next;
        }
    }
    // The kind says which member of value owns memory. Numbers and objects without a value have
    // nothing to release.
    switch (object->kind) {
    case SERIAL_VALUE_NARROW: std::free(object->value.narrow); break;
    case SERIAL_VALUE_WIDE: std::free(object->value.wide); break;
    case SERIAL_VALUE_BYTES: std::free(object->value.bytes); break;
    case SERIAL_VALUE_OBJECT: FreeSerialObject(object->value.object); break;
    default: break;
    }
    std::free(object->name);
    std::free(object);
}

SerialObject* SerialObject_firstProperty(const SerialObject* object)
{
    // The owner points to the last property, whose next is the first. With a single property both
    // are the same object.
    return object && object->properties ? object->properties->next : nullptr;
}

SerialObject* SerialObject_nextProperty(const SerialObject* object, const SerialObject* property)
{
    // The last property has to be recognised here, because its next leads back to the first and a
    // caller's loop would never end. The property must belong to the given object.
    if (!object || !property || property == object->properties)
        return nullptr;
    return property->next;
}

// Returns the first match among the direct properties and does not search deeper. Names are stored
// in canonical form, so a property written as "CID" is found as "CONTENT-ID". A null object gives
// nullptr, but the name must not be null.
SerialObject* SerialObject_findProperty(const SerialObject* object, const char* name)
{
    for (SerialObject* p = SerialObject_firstProperty(object); p; p = SerialObject_nextProperty(object, p))
        if (SameIgnoringCase(p->name, std::strlen(p->name), name))
            return p;
    return nullptr;
}
