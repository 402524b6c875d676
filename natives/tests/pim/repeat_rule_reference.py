#!/usr/bin/env python3
"""Writes repeat_rule_dates.txt: the dates of each rule below as a reference
recurrence expander (python3-dateutil's rrule, weeks from Monday) gives
them. Run once by hand when a rule is added; the test reads the table.

A line: what | fields | start | beginning | ending | exceptions | dates
fields are "code=value" pairs of the Java RepeatRule codes (0 FREQUENCY,
1 DAY_IN_MONTH, 2 DAY_IN_WEEK, 4 DAY_IN_YEAR, 8 MONTH_IN_YEAR,
16 WEEK_IN_MONTH, 32 COUNT, 64 END as a date, 128 INTERVAL); dates are
YYYYMMDDTHHMM, exceptions remove their whole day.
"""
import datetime
import os
from dateutil import rrule

SU, MO, TU, WE, TH, FR, SA = 0x10000, 0x8000, 0x4000, 0x2000, 0x1000, 0x800, 0x400
WEEKDAYS = [(MO, rrule.MO), (TU, rrule.TU), (WE, rrule.WE), (TH, rrule.TH), (FR, rrule.FR), (SA, rrule.SA),
            (SU, rrule.SU)]
DAILY, WEEKLY, MONTHLY, YEARLY = 16, 17, 18, 19
FREQ = {DAILY: rrule.DAILY, WEEKLY: rrule.WEEKLY, MONTHLY: rrule.MONTHLY, YEARLY: rrule.YEARLY}
JAN = 0x20000
LONG_MAX_YEAR = "292278994"  # the year of Java's Long.MAX_VALUE milliseconds

CASES = [
    ("daily", {0: DAILY}, "20080301T0930", "20080305T0000", "20080308T2359", []),
    ("daily, count from the start", {0: DAILY, 32: 10}, "20080301T0930", "20080305T0000", "20080308T2359", []),
    ("daily, count ends before the window", {0: DAILY, 32: 3}, "20080301T0930", "20080305T0000",
     "20080308T2359", []),
    ("daily, window begins after the time", {0: DAILY}, "20080301T0930", "20080305T1000", "20080307T2359", []),
    ("daily, exception counts", {0: DAILY, 32: 4}, "20080301T0930", "20080301T0000", "20080331T0000",
     ["20080302T1800"]),
    ("every third day until an end", {0: DAILY, 128: 3, 64: "20080320T0930"}, "20080301T0930", "20080301T0000",
     "20080331T0000", []),
    ("weekly Monday and Friday from a Wednesday", {0: WEEKLY, 2: MO | FR}, "20080312T0800", "20080301T0000",
     "20080321T2300", []),
    ("every second Tuesday from a Tuesday", {0: WEEKLY, 2: TU, 128: 2}, "20080318T1000", "20080301T0000",
     "20080531T0000", []),
    ("every third week Sunday and Saturday, count", {0: WEEKLY, 2: SU | SA, 128: 3, 32: 6}, "20080305T0800",
     "20080101T0000", "20081231T0000", []),
    ("weekly without weekdays", {0: WEEKLY}, "20080312T0700", "20080301T0000", "20080401T0000", []),
    ("monthly first Monday", {0: MONTHLY, 16: 0x1, 2: MO}, "20080107T0900", "20080101T0000", "20081231T2359", []),
    ("monthly last Friday, count 5", {0: MONTHLY, 16: 0x20, 2: FR, 32: 5}, "20080125T1700", "20080101T0000",
     "20091231T0000", []),
    ("monthly second and last Sunday", {0: MONTHLY, 16: 0x2 | 0x20, 2: SU}, "20080301T0000", "20080301T0000",
     "20080630T0000", []),
    ("monthly fifth Thursday", {0: MONTHLY, 16: 0x10, 2: TH}, "20080101T1200", "20080101T0000", "20081231T0000",
     []),
    ("monthly on the 31st", {0: MONTHLY, 1: 31}, "20080131T0000", "20080101T0000", "20081231T2300", []),
    ("every other month on the 15th", {0: MONTHLY, 1: 15, 128: 2}, "20080215T0800", "20080101T0000",
     "20090101T0000", []),
    ("monthly without a day", {0: MONTHLY, 32: 4}, "20080130T0800", "20080101T0000", "20081231T0000", []),
    ("every 12 months", {0: MONTHLY, 1: 5, 128: 12}, "20081205T0000", "20080101T0000", "20110101T0000", []),
    ("yearly day 366", {0: YEARLY, 4: 366}, "20070101T0000", "20070101T0000", "20130101T0000", []),
    ("yearly 29 February and March", {0: YEARLY, 8: JAN << 1 | JAN << 2, 1: 29}, "20080101T0000",
     "20080101T0000", "20111231T0000", []),
    ("yearly second Friday of January and June", {0: YEARLY, 8: JAN | JAN << 5, 16: 0x2, 2: FR},
     "20080101T0000", "20080101T0000", "20091231T0000", []),
    ("yearly last Sunday of October", {0: YEARLY, 8: JAN << 9, 16: 0x20, 2: SU, 32: 3}, "20081026T0200",
     "20080101T0000", "20201231T0000", []),
    ("yearly without fields", {0: YEARLY}, "20080229T1200", "20080101T0000", "20170101T0000", []),
    ("every fourth year in March on the 15th", {0: YEARLY, 8: JAN << 2, 128: 4}, "20080315T0800",
     "20080101T0000", "20210101T0000", []),
    ("count 5 with a window to Long.MAX_VALUE", {0: WEEKLY, 2: WE, 32: 5}, "20080305T0800", "20080101T0000",
     LONG_MAX_YEAR + "1231T2359", []),
    ("largest interval", {0: YEARLY, 128: 2147483647}, "20080305T0800", "20080101T0000",
     LONG_MAX_YEAR + "1231T2359", []),
    ("largest interval, daily", {0: DAILY, 128: 2147483647}, "20080305T0800", "20080101T0000",
     LONG_MAX_YEAR + "1231T2359", []),
]


def parse(text):
    if int(text[:-9]) > 9999:
        return datetime.datetime.max.replace(second=0, microsecond=0)
    return datetime.datetime.strptime(text, "%Y%m%dT%H%M")


def expand(fields, start, beginning, ending, exceptions):
    kwargs = {"dtstart": start, "wkst": rrule.MO, "interval": fields.get(128, 1)}
    if 32 in fields:
        kwargs["count"] = fields[32]
    if 64 in fields:
        kwargs["until"] = parse(fields[64])
    if 8 in fields:
        kwargs["bymonth"] = [m + 1 for m in range(12) if fields[8] & (JAN << m)]
    if 1 in fields:
        kwargs["bymonthday"] = fields[1]
    if 4 in fields:
        kwargs["byyearday"] = fields[4]
    if 2 in fields:
        days = [day for bit, day in WEEKDAYS if fields[2] & bit]
        if 16 in fields:
            nths = [n + 1 for n in range(5) if fields[16] & (1 << n)] + \
                   [-(n + 1) for n in range(5) if fields[16] & (0x20 << n)]
            days = [day(n) for day in days for n in nths]
        kwargs["byweekday"] = days
    rule = rrule.rrule(FREQ[fields.get(0, DAILY)], **kwargs)
    excluded = {parse(e).date() for e in exceptions}
    out = []
    for date in rule:
        if date > ending:
            break
        if date >= beginning and date.date() not in excluded:
            out.append(date)
    return out


def main():
    lines = []
    for what, fields, start, beginning, ending, exceptions in CASES:
        try:
            dates = expand(fields, parse(start), parse(beginning), parse(ending), exceptions)
        except (OverflowError, ValueError):
            dates = []  # the expander's calendar ends with its year 9999
        text = ",".join("%d=%s" % (code, value) for code, value in sorted(fields.items()))
        lines.append(" | ".join([what, text, start, beginning, ending, " ".join(exceptions),
                                 " ".join(d.strftime("%Y%m%dT%H%M") for d in dates)]))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "repeat_rule_dates.txt")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
