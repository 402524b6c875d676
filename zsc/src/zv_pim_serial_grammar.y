/* The grammar of vCard 2.1 and vCalendar 1.0 text. Every list is
   right-recursive and every action inside a production is an empty rule of
   its own; a property line that does not parse is absorbed by the error
   token of `item`. The lexer and the actions are in zv_pim_serial_lexer.cpp
   and zv_pim_serial_actions.cpp. */
%code requires {
#include "zv_pim_serial_context.h"
}
%code {
/* The parser stack starts at 200 entries and may grow to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
static int yylex(SERIAL_YYSTYPE* value, SerialParser* parser)
{
    return SerialLex_next(parser, &value->token);
}
static void yyerror(SerialParser* parser, const char* message)
{
    SerialParser_error(parser, message);
}
}

/* A run of property lines inside a calendar may group as one `items` or as
   several `calitem`s; yacc's shift keeps them in one, as intended. */
%expect 2
%define api.pure full
%define api.prefix {serial_yy}
%parse-param {SerialParser* parser}
%lex-param {SerialParser* parser}

%union {
    SerialToken* token;
    SerialObject* object;
}

%token EQ COLON SEMICOLON LINESEP
%token BEGIN_VCARD END_VCARD BEGIN_VCAL END_VCAL BEGIN_VEVENT END_VEVENT BEGIN_VTODO END_VTODO
%token <token> ID STRING
%type <token> name value
%type <object> object vcard vcal

%destructor { SerialToken_free($$); } <token>

%%

mime: objects
    ;

objects: object { SerialAction_append(parser, $1); } objects
    | object { SerialAction_append(parser, $1); }
    ;

object: vcard
    | vcal
    ;

vcard: BEGIN_VCARD { if (!SerialAction_open(parser, "VCARD", SERIAL_MODE_VCARD)) YYERROR; } items END_VCARD
        { $$ = SerialAction_close(parser, true); }
    | BEGIN_VCARD { if (!SerialAction_open(parser, "VCARD", SERIAL_MODE_VCARD)) YYERROR; } END_VCARD
        { $$ = SerialAction_close(parser, true); }
    ;

items: item items
    | item
    ;

item: prop COLON { SerialAction_pushMode(parser, SERIAL_MODE_VALUES); } values LINESEP
        { SerialAction_endValues(parser); }
    | error
    ;

/* A mid-rule action that takes a token's value clears it on the stack, so
   that error recovery does not free it a second time. */
prop: name { SerialAction_addProperty(parser, $1); $1 = nullptr; } params
    | name { SerialAction_addProperty(parser, $1); $1 = nullptr; }
    ;

params: param params
    | param
    ;

param: SEMICOLON attr
    ;

attr: name { SerialAction_addParameter(parser, $1, nullptr); }
    | name EQ name { SerialAction_addParameter(parser, $1, $3); }
    ;

name: ID { $$ = $1; }
    ;

values: value SEMICOLON { SerialAction_enterValue(parser, $1); $1 = nullptr; } values
    | value { SerialAction_enterValue(parser, $1); $1 = nullptr; }
    ;

value: STRING { $$ = $1; }
    | %empty { $$ = nullptr; }
    ;

vcal: BEGIN_VCAL { if (!SerialAction_open(parser, "VCALENDAR", 0)) YYERROR; } calitems END_VCAL
        { $$ = SerialAction_close(parser, false); }
    | BEGIN_VCAL { if (!SerialAction_open(parser, "VCALENDAR", 0)) YYERROR; } END_VCAL
        { $$ = SerialAction_close(parser, false); }
    ;

calitems: calitem calitems
    | calitem
    ;

calitem: event
    | todo
    | items
    ;

event: BEGIN_VEVENT { if (!SerialAction_open(parser, "VEVENT", SERIAL_MODE_EVENT)) YYERROR; } items END_VEVENT
        { SerialAction_close(parser, true); }
    | BEGIN_VEVENT { if (!SerialAction_open(parser, "VEVENT", SERIAL_MODE_EVENT)) YYERROR; } END_VEVENT
        { SerialAction_close(parser, true); }
    ;

todo: BEGIN_VTODO { if (!SerialAction_open(parser, "VTODO", SERIAL_MODE_TODO)) YYERROR; } items END_VTODO
        { SerialAction_close(parser, true); }
    | BEGIN_VTODO { if (!SerialAction_open(parser, "VTODO", SERIAL_MODE_TODO)) YYERROR; } END_VTODO
        { SerialAction_close(parser, true); }
    ;

%%

int SerialParser_run(SerialParser* parser)
{
    return serial_yyparse(parser);
}
