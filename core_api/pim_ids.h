// The numbers of the Java PIM API that the native side speaks: list types,
// open modes, data types, the field ids of the three lists, attribute bits,
// the elements of the name and address arrays, class values and the repeat
// rule's field codes and values. Java passes them as plain integers; the
// model, the natives, the porting layer's converters and its vCard/vCalendar
// serializer all name them from here, so that one place says what each is.
#pragma once

#include <cstdint>

enum : int32_t {
    PIM_LIST_CONTACT = 1,
    PIM_LIST_EVENT = 2,
    PIM_LIST_TODO = 3,
};

enum : int32_t {
    PIM_MODE_READ = 1,
    PIM_MODE_WRITE = 2,
    PIM_MODE_READ_WRITE = 3,
};

enum : int32_t {
    PIM_TYPE_BINARY = 0,
    PIM_TYPE_BOOLEAN = 1,
    PIM_TYPE_DATE = 2,
    PIM_TYPE_INT = 3,
    PIM_TYPE_STRING = 4,
    PIM_TYPE_STRING_ARRAY = 5,
    PIM_TYPE_DATE_FIELDS = 6,  // a date kept as calendar fields
};

// Field ids: each list numbers its own fields from 100.
enum : int32_t {
    PIM_CONTACT_ADDR = 100,
    PIM_CONTACT_BIRTHDAY = 101,
    PIM_CONTACT_CLASS = 102,
    PIM_CONTACT_EMAIL = 103,
    PIM_CONTACT_FORMATTED_NAME = 105,
    PIM_CONTACT_NAME = 106,
    PIM_CONTACT_NOTE = 108,
    PIM_CONTACT_TEL = 115,
    PIM_CONTACT_TITLE = 116,
    PIM_CONTACT_UID = 117,
    PIM_CONTACT_URL = 118,
};

enum : int32_t {
    PIM_EVENT_ALARM = 100,
    PIM_EVENT_CLASS = 101,
    PIM_EVENT_END = 102,
    PIM_EVENT_LOCATION = 103,
    PIM_EVENT_NOTE = 104,
    PIM_EVENT_START = 106,
    PIM_EVENT_SUMMARY = 107,
    PIM_EVENT_UID = 108,
};

enum : int32_t {
    PIM_TODO_CLASS = 100,
    PIM_TODO_COMPLETED = 101,
    PIM_TODO_COMPLETION_DATE = 102,
    PIM_TODO_DUE = 103,
    PIM_TODO_NOTE = 104,
    PIM_TODO_PRIORITY = 105,
    PIM_TODO_SUMMARY = 107,
    PIM_TODO_UID = 108,
};

// Attribute bits of a contact's values.
enum : uint32_t {
    PIM_ATTR_ASST = 1,
    PIM_ATTR_AUTO = 2,
    PIM_ATTR_FAX = 4,
    PIM_ATTR_HOME = 8,
    PIM_ATTR_MOBILE = 16,
    PIM_ATTR_OTHER = 32,
    PIM_ATTR_PAGER = 64,
    PIM_ATTR_PREFERRED = 128,
    PIM_ATTR_SMS = 256,
    PIM_ATTR_WORK = 512,
};

// Elements of a contact's NAME and ADDR string arrays, and their sizes.
enum : int32_t {
    PIM_NAME_FAMILY = 0,
    PIM_NAME_GIVEN = 1,
    PIM_NAME_OTHER = 2,
    PIM_NAME_PREFIX = 3,
    PIM_NAME_SUFFIX = 4,
    PIM_NAME_SIZE = 5,

    PIM_ADDR_POBOX = 0,
    PIM_ADDR_EXTRA = 1,
    PIM_ADDR_STREET = 2,
    PIM_ADDR_LOCALITY = 3,
    PIM_ADDR_REGION = 4,
    PIM_ADDR_POSTALCODE = 5,
    PIM_ADDR_COUNTRY = 6,
    PIM_ADDR_SIZE = 7,
};

// Values of the CLASS fields.
enum : int32_t {
    PIM_CLASS_CONFIDENTIAL = 200,
    PIM_CLASS_PRIVATE = 201,
    PIM_CLASS_PUBLIC = 202,
};

// Repeat-rule field codes and the values the expansion interprets.
enum : int32_t {
    PIM_RR_FREQUENCY = 0,
    PIM_RR_DAY_IN_MONTH = 1,
    PIM_RR_DAY_IN_WEEK = 2,
    PIM_RR_DAY_IN_YEAR = 4,
    PIM_RR_MONTH_IN_YEAR = 8,
    PIM_RR_WEEK_IN_MONTH = 16,
    PIM_RR_COUNT = 32,
    PIM_RR_END = 64,
    PIM_RR_INTERVAL = 128,

    PIM_RR_DAILY = 16,
    PIM_RR_WEEKLY = 17,
    PIM_RR_MONTHLY = 18,
    PIM_RR_YEARLY = 19,

    // DAY_IN_WEEK bits run from Sunday down to Saturday; MONTH_IN_YEAR bits
    // from January up; WEEK_IN_MONTH bits from the first week up, LAST apart.
    PIM_RR_SUNDAY = 0x10000,
    PIM_RR_MONDAY = 0x8000,
    PIM_RR_TUESDAY = 0x4000,
    PIM_RR_WEDNESDAY = 0x2000,
    PIM_RR_THURSDAY = 0x1000,
    PIM_RR_FRIDAY = 0x800,
    PIM_RR_SATURDAY = 0x400,
    PIM_RR_JANUARY = 0x20000,
    PIM_RR_FIRST = 0x1,
    PIM_RR_LAST = 0x20,
};
