// The vCard 2.1 / vCalendar 1.0 parser behind the PIM serial import: a lexer
// with a stack of lexical modes (property names, values, BASE64 and
// QUOTED-PRINTABLE data), an LALR(1) parser generated from the grammar of the
// two formats with yacc's error recovery, and actions that build a tree of
// SerialObject records. Bad input never reads outside the buffer: every
// character comes through one bounded reader.
#pragma once

#include <cstdint>

enum : uint16_t {
    SERIAL_VALUE_NONE = 0,
    SERIAL_VALUE_NARROW = 1,  // owned text
    SERIAL_VALUE_WIDE = 2,    // owned UTF-16 text
    SERIAL_VALUE_NUMBER = 4,
    SERIAL_VALUE_BYTES = 5,   // owned bytes
    SERIAL_VALUE_OBJECT = 6,  // a nested object (VEVENT, VTODO)
};

// An object (VCARD, VCALENDAR, VEVENT, VTODO) or a property of one. Siblings
// form a circular list; `properties` points at the last property of the
// object's circular list, so its `next` is the first.
struct SerialObject {
    SerialObject* next;
    char* name;
    SerialObject* properties;
    uint16_t kind;
    int32_t length;  // characters of a text, bytes of data
    union {
        char* narrow;
        char16_t* wide;
        int32_t number;
        uint8_t* bytes;
        SerialObject* object;
    } value;
};

// The first complete object of the text, or null when the text holds none
// (syntax errors that recovery cannot absorb, end of input inside an
// object, an overflowing stack, exhausted memory).
SerialObject* ParseSerialText(const char* text, int32_t length);
// Frees an object with its properties and value; null does nothing.
void FreeSerialObject(SerialObject* object);

// The properties of an object in order: first, then next until back at the
// first; null when it has none.
SerialObject* SerialObject_firstProperty(const SerialObject* object);
SerialObject* SerialObject_nextProperty(const SerialObject* object, const SerialObject* property);
// The first property of that name (ignoring case), or null.
SerialObject* SerialObject_findProperty(const SerialObject* object, const char* name);
