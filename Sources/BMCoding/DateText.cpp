/*
 * Turns dates into locale-worded text through ICU. The three fixed styles share one formatting
 * path, and relative() words the distance between two dates in the largest nonzero calendar unit.
 * format keeps one thread-local formatter per style and rebuilds it when the locale name or the
 * default time zone ID differs from those it was built for. When ICU gives no formatter, it falls
 * back to slices of the ISO text. relative falls back to the medium date with short time whenever
 * ICU reports a failure.
 */
#include "BMCoding/DateText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace tidora::DateText {

namespace {

// The enumerator values index the per-thread cache array, so their order and count must match
// caches[3].
enum class Style { date, dateTime, time };

// A formatter is costly to make and not safe to share, so each thread keeps one per style and
// makes it again only when the locale or the default time zone has changed.
std::string format(Date date, std::string_view localeName, Style style) {
    struct Cache {
        std::string localeName;
        icu::UnicodeString zoneID;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local Cache caches[3];
    Cache& cache = caches[static_cast<int>(style)];

    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                                  : icu::Locale(std::string(localeName).c_str());
    // The default zone is read on every call so that a change to it is noticed. When the formatter
    // is rebuilt it takes ownership of this zone; otherwise the unique_ptr deletes it at return.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    if (!cache.format || cache.localeName != locale.getName() || cache.zoneID != zoneID) {
        switch (style) {
        case Style::date:
            cache.format.reset(
                icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
            break;
        case Style::dateTime:
            cache.format.reset(icu::DateFormat::createDateTimeInstance(
                icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
            break;
        case Style::time:
            cache.format.reset(
                icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
            break;
        }
        cache.localeName = locale.getName();
        cache.zoneID = zoneID;
        if (cache.format) cache.format->adoptTimeZone(zone.release());
    }
    // Without locale data there is no formatter; the ISO text is still a date people can read.
    if (!cache.format) {
        // This fallback text is in UTC, not the default zone: characters 0 to 9 are yyyy-MM-dd and
        // characters 11 to 15 are HH:mm.
        const std::string iso = date.iso8601();
        if (style == Style::date) return iso.substr(0, 10);
        if (style == Style::time) return iso.substr(11, 5);
        return iso;
    }
    icu::UnicodeString text;
    // UDate is milliseconds since 1970 as a double, so dividing by 1000.0 keeps the
    // sub-millisecond part as a fraction.
    cache.format->format(static_cast<UDate>(date.microsecondsSince1970()) / 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string mediumDate(Date date, std::string_view locale) {
    return format(date, locale, Style::date);
}

std::string mediumDateShortTime(Date date, std::string_view locale) {
    return format(date, locale, Style::dateTime);
}

std::string shortTime(Date date, std::string_view locale) {
    return format(date, locale, Style::time);
}

std::string relative(Date date, Date now, std::string_view localeName) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                                  : icu::Locale(std::string(localeName).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    // Both constructions share status, so this one check covers a failure in either.
    if (U_FAILURE(status) || !calendar) return mediumDateShortTime(date, localeName);

    const UDate from = static_cast<UDate>(now.microsecondsSince1970()) / 1000.0;
    const UDate to = static_cast<UDate>(date.microsecondsSince1970()) / 1000.0;
    // A failure of setTime stays in status and is caught by the first check inside the loop.
    calendar->setTime(from, status);
    // fieldDifference moves the calendar on by the whole units it counts, so each unit is
    // counted on what the larger ones left over, as calendar components are.
    constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DAY_OF_MONTH, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
    std::int32_t amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    // Units are tried from largest to smallest, and the first nonzero difference wins. For dates 2
    // days and 5 hours apart, the loop stops at the day step with amount 2, so the hours are never
    // shown. When every unit is zero, amount 0 with the second unit is what gets formatted.
    for (const auto& [field, relativeUnit] : units) {
        amount = calendar->fieldDifference(to, field, status);
        unit = relativeUnit;
        if (U_FAILURE(status)) return mediumDateShortTime(date, localeName);
        if (amount != 0) break;
    }
    icu::UnicodeString text;
    // The amount is signed, negative for a date before now, so the formatter words it as past.
    formatter.format(static_cast<double>(amount), unit, text, status);
    if (U_FAILURE(status)) return mediumDateShortTime(date, localeName);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace tidora::DateText
