#!/usr/bin/env python3
"""Generates the VM's time-zone table from the system's time-zone database.

For every zone id of zone_ids.txt (in that order) the rule in force today is
read from the footer of the zone's compiled file (the POSIX TZ string that
tells the offset and the daylight-saving rule for all times after the last
listed transition). Zone files are found on Python's zoneinfo search path.
Short ids that the database does not carry are taken from the zone they
have always stood for (ALIASES).

Outputs:
  table  C++ source: the name list (length byte + ASCII, zero at the end) and
         one packed record per zone (see vm/mx_time_zone_table.h).
  ref    (optional) what Python's zoneinfo says of the same zones, for the
         tests: "Z <id> <raw minutes> <jan offset> <jul offset>" for every zone
         (offsets in minutes on 15 January and 15 July of REF_YEARS[0]),
         then "T <id> <utc ms> <offset before> <offset after>" for every
         offset change of the zones with a daylight rule in REF_YEARS.

Usage: gen_tz_table.py <zone_ids.txt> <table.cpp> [<reference.txt>]
"""

import datetime
import os
import re
import sys
import zoneinfo

# Short ids of the old Java zone list that have no file of their own.
ALIASES = {
    "AST": "America/Anchorage",
    "PST": "America/Los_Angeles",
    "PNT": "America/Phoenix",
    "CST": "America/Chicago",
    "IET": "America/Indiana/Indianapolis",
    "PRT": "America/Puerto_Rico",
    "CNT": "America/St_Johns",
    "AGT": "America/Argentina/Buenos_Aires",
    "BET": "America/Sao_Paulo",
    "ACT": "Australia/Darwin",
    "AET": "Australia/Sydney",
    "CAT": "Africa/Harare",
    "ART": "Africa/Cairo",
    "EAT": "Africa/Addis_Ababa",
    "ECT": "Europe/Paris",
    "NET": "Asia/Yerevan",
    "PLT": "Asia/Karachi",
    "IST": "Asia/Kolkata",
    "BST": "Asia/Dhaka",
    "VST": "Asia/Ho_Chi_Minh",
    "CTT": "Asia/Shanghai",
    "JST": "Asia/Tokyo",
    "SST": "Pacific/Guadalcanal",
    "MIT": "Pacific/Apia",
    "NST": "Pacific/Auckland",
}

ZONE_COUNT = 318
REF_YEARS = range(2025, 2031)
# Days in each month of a common year; a rule shifted across the end of a
# February cannot be written without the year, so it keeps its time.
MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def fail(message):
    sys.exit("gen_tz_table.py: " + message)


def zone_file(key):
    for root in zoneinfo.TZPATH:
        path = os.path.join(root, key)
        if os.path.isfile(path):
            return path
    fail("no zone file for %s on %s" % (key, zoneinfo.TZPATH))


def footer(key):
    data = open(zone_file(key), "rb").read()
    if not data.startswith(b"TZif") or data[4:5] < b"2":
        fail("%s: not a version 2+ zone file" % key)
    text = data.rstrip(b"\n")
    start = text.rfind(b"\n")
    if start < 0:
        fail("%s: no footer" % key)
    return text[start + 1:].decode("ascii")


NAME = r"(?:[A-Za-z]{3,}|<[^>]*>)"
OFFSET = r"[+-]?\d{1,3}(?::\d{2}){0,2}"
TZ_RE = re.compile(r"^(%s)(%s)(?:(%s)(%s)?(?:,([^,]+),([^,]+))?)?$" % (NAME, OFFSET, NAME, OFFSET))


def minutes(text):
    """[+-]h[:mm[:ss]] as minutes; seconds are not allowed."""
    sign = -1 if text.startswith("-") else 1
    parts = [int(p) for p in text.lstrip("+-").split(":")]
    if len(parts) == 3 and parts[2] != 0:
        fail("offset with seconds: " + text)
    value = parts[0] * 60 + (parts[1] if len(parts) > 1 else 0)
    return sign * value


def parse_date(text, key):
    """M<m>.<w>.<d>[/time] or J<n>[/time]: (month 0-11, day field, dow field, minutes)."""
    date, _, time = text.partition("/")
    t = minutes(time) if time else 120
    m = re.fullmatch(r"M(\d+)\.(\d)\.(\d)", date)
    if m:
        month, week, dow = int(m.group(1)) - 1, int(m.group(2)), int(m.group(3))
        if not (0 <= month < 12 and 1 <= week <= 5 and 0 <= dow <= 6):
            fail("%s: bad rule %s" % (key, text))
        shift = t // 1440 if (t >= 1440 or t < 0) else 0
        if week <= 4:
            first = 7 * (week - 1) + 1
            if shift and 1 <= first + shift <= 31:
                # The weekday on or after a day of the month, moved by whole days.
                return month, first + shift, -(((dow + shift) % 7) + 1), t - 1440 * shift
            return month, first, -(dow + 1), t
        if shift and month != 1 and MONTH_DAYS[month] + shift <= MONTH_DAYS[month]:
            # The last weekday moved back: that weekday on or before a day.
            return month, -(MONTH_DAYS[month] + shift), -(((dow + shift) % 7) + 1), t - 1440 * shift
        return month, -1, dow + 1, t
    m = re.fullmatch(r"J(\d+)", date)
    if m:
        day = int(m.group(1))
        month = 0
        while day > MONTH_DAYS[month]:
            day -= MONTH_DAYS[month]
            month += 1
        return month, day, 0, t
    fail("%s: unsupported rule %s" % (key, text))


def zone_rule(key):
    """(raw minutes east, saving minutes, start, end) with start/end as parse_date gives."""
    text = footer(key)
    m = TZ_RE.match(text)
    if not m:
        fail("%s: unsupported TZ string %r" % (key, text))
    std_off = -minutes(m.group(2))
    if not m.group(3) or not m.group(5):
        return std_off, 0, None, None
    dst_off = -minutes(m.group(4)) if m.group(4) else std_off + 60
    start = parse_date(m.group(5), key)
    end = parse_date(m.group(6), key)
    if dst_off < std_off:
        # Daylight time behind standard time (winter time): the same instants
        # read the other way round.
        return dst_off, std_off - dst_off, end, start
    return std_off, dst_off - std_off, start, end


def signed_bits(value, bits, what):
    if not -(1 << (bits - 1)) <= value < (1 << (bits - 1)):
        fail("%s %d does not fit %d bits" % (what, value, bits))
    return value & ((1 << bits) - 1)


def pack(key, raw, saving, start, end):
    if start is None:
        return raw, 0, 0
    if not 0 < saving < 256:
        fail("%s: saving %d" % (key, saving))
    a = signed_bits(start[3], 12, key + " start time") | (signed_bits(end[3], 12, key + " end time") << 12) | (
        saving << 24)
    b = (start[0] | (signed_bits(start[1], 6, key + " start day") << 4) |
         (signed_bits(start[2], 4, key + " start dow") << 10) | (end[0] << 14) |
         (signed_bits(end[1], 6, key + " end day") << 18) | (signed_bits(end[2], 4, key + " end dow") << 24))
    return raw, a, b


def offset_minutes(zone, when):
    return int(zone.utcoffset(when).total_seconds()) // 60


def transitions(zone, year):
    """(utc ms, offset before, offset after) for every change of the year."""
    out = []
    utc = datetime.timezone.utc
    t = datetime.datetime(year, 1, 1, tzinfo=utc)
    step = datetime.timedelta(hours=12)
    last = offset_minutes(zone, t)
    while t.year == year:
        nxt = t + step
        now = offset_minutes(zone, nxt.astimezone(zone))
        if now != last:
            lo, hi = t, nxt  # offset(lo) == last, offset(hi) == now
            while hi - lo > datetime.timedelta(minutes=1):
                mid = lo + (hi - lo) / 2
                mid = mid.replace(second=0, microsecond=0)
                if mid <= lo:
                    mid = lo + datetime.timedelta(minutes=1)
                if offset_minutes(zone, mid.astimezone(zone)) == last:
                    lo = mid
                else:
                    hi = mid
            ms = int(hi.timestamp()) * 1000
            out.append((ms, last, now))
            last = now
        t = nxt
    return out


def main(argv):
    if len(argv) not in (3, 4):
        fail("usage: gen_tz_table.py <zone_ids.txt> <table.cpp> [<reference.txt>]")
    ids = [line.strip() for line in open(argv[1]) if line.strip() and not line.startswith("#")]
    if len(ids) != ZONE_COUNT or len(set(ids)) != ZONE_COUNT:
        fail("expected %d distinct zone ids, found %d" % (ZONE_COUNT, len(ids)))

    names = bytearray()
    records = []
    ref = []
    for zid in ids:
        key = ALIASES.get(zid, zid)
        raw, saving, start, end = zone_rule(key)
        raw, a, b = pack(key, raw, saving, start, end)
        offset = len(names)
        if offset > 0xFFFF or len(zid) > 255 or not zid.isascii():
            fail("zone id %r does not fit the name list" % zid)
        names.append(len(zid))
        names += zid.encode("ascii")
        records.append((offset, raw, a, b, zid, key))

        zone = zoneinfo.ZoneInfo(key)
        y = REF_YEARS[0]
        jan = offset_minutes(zone, datetime.datetime(y, 1, 15, 12, tzinfo=zone))
        jul = offset_minutes(zone, datetime.datetime(y, 7, 15, 12, tzinfo=zone))
        ref.append("Z %s %d %d %d" % (zid, raw, jan, jul))
        if start is not None:
            for year in REF_YEARS:
                for ms, before, after in transitions(zone, year):
                    ref.append("T %s %d %d %d" % (zid, ms, before, after))
    names.append(0)

    with open(argv[2], "w") as out:
        out.write("// Generated by tools/tz/gen_tz_table.py from the system's time-zone database.\n")
        out.write("// Do not edit.\n")
        out.write('#include "mx_time_zone_table.h"\n\n')
        out.write("const unsigned char mxTimeZone_names[%d] = {\n" % len(names))
        for i in range(0, len(names), 16):
            out.write("    " + ", ".join("0x%02X" % c for c in names[i:i + 16]) + ",\n")
        out.write("};\n\n")
        out.write("const mxTimeZoneRecord mxTimeZone_records[MX_TIME_ZONE_COUNT] = {\n")
        for offset, raw, a, b, zid, key in records:
            source = "" if key == zid else " (" + key + ")"
            out.write("    {%d, %d, 0x%08XU, 0x%08XU},  // %s%s\n" % (offset, raw, a, b, zid, source))
        out.write("};\n")
    if len(argv) == 4:
        with open(argv[3], "w") as out:
            out.write("\n".join(ref) + "\n")


if __name__ == "__main__":
    main(sys.argv)
