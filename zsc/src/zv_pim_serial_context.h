// What the generated vCard/vCalendar parser shares with its hand-written
// lexer and actions: the parse state and the token values.
#pragma once

#include "zv_pim_serial_parser.h"

#include <cstdint>
#include <string>
#include <vector>

// Lexical modes.
enum : int {
    SERIAL_MODE_VCARD = 1,
    SERIAL_MODE_EVENT = 3,
    SERIAL_MODE_TODO = 4,
    SERIAL_MODE_VALUES = 5,
    SERIAL_MODE_BASE64 = 6,
    SERIAL_MODE_QUOTED_PRINTABLE = 7,
};

// The value of an ID or STRING token.
struct SerialToken {
    uint16_t kind;  // SERIAL_VALUE_NONE, _NARROW (text) or _BYTES (BASE64 data)
    std::string data;
};

struct SerialParser {
    // Input, read as signed 8-bit characters: the byte 255 reads as its end.
    const char* text;
    int32_t length;
    int32_t position;
    // Characters read ahead and given back, next first (line ends already
    // folded into LF).
    std::vector<int> pending;
    int32_t line;
    std::vector<int> modes;
    // The object being built, the objects it is nested in (the outermost
    // saved entry is null), and the top-level object that owns them all.
    SerialObject* current;
    std::vector<SerialObject*> saved;
    SerialObject* root;
    // The property values go to, and the next field of its field list.
    SerialObject* property;
    const char* const* fields;
    // Values entered into the property's own value so far: they are joined
    // with the ';' that separated them, empty ones included, so the reader
    // of a list value (CATEGORIES, RRULE) sees it as written.
    int32_t ownValues;
    // Completed top-level objects, in order.
    std::vector<SerialObject*> results;
    // Memory ran out: the parse gives no object.
    bool failed;
    const char* lastError;
};

int SerialParser_run(SerialParser* parser);

int SerialLex_next(SerialParser* parser, SerialToken** value);
void SerialParser_error(SerialParser* parser, const char* message);

// Grammar actions; those returning bool fail the parse with false.
bool SerialAction_open(SerialParser* parser, const char* name, int mode);
SerialObject* SerialAction_close(SerialParser* parser, bool popMode);
void SerialAction_append(SerialParser* parser, SerialObject* object);
void SerialAction_addProperty(SerialParser* parser, SerialToken* name);
void SerialAction_addParameter(SerialParser* parser, SerialToken* name, SerialToken* value);
void SerialAction_pushMode(SerialParser* parser, int mode);
void SerialAction_enterValue(SerialParser* parser, SerialToken* value);
void SerialAction_endValues(SerialParser* parser);
void SerialToken_free(SerialToken* token);
