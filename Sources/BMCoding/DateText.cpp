#include "BMCoding/DateText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace tidora::DateText {

namespace {

enum class Style { date, dateTime };

// A formatter is costly to make and not safe to share, so each thread keeps one per style and
// makes it again only when the locale or the default time zone has changed.
std::string format(Date date, std::string_view localeName, Style style) {
    struct Cache {
        std::string localeName;
        icu::UnicodeString zoneID;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local Cache caches[2];
    Cache& cache = caches[static_cast<int>(style)];

    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                                  : icu::Locale(std::string(localeName).c_str());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    if (!cache.format || cache.localeName != locale.getName() || cache.zoneID != zoneID) {
        cache.format.reset(style == Style::date
                               ? icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale)
                               : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                         icu::DateFormat::kShort, locale));
        cache.localeName = locale.getName();
        cache.zoneID = zoneID;
        if (cache.format) cache.format->adoptTimeZone(zone.release());
    }
    // Without locale data there is no formatter; the ISO text is still a date people can read.
    if (!cache.format) return style == Style::date ? date.iso8601().substr(0, 10) : date.iso8601();
    icu::UnicodeString text;
    cache.format->format(static_cast<UDate>(date.microsecondsSince1970()) / 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string mediumDate(Date date, std::string_view locale) { return format(date, locale, Style::date); }

std::string mediumDateShortTime(Date date, std::string_view locale) {
    return format(date, locale, Style::dateTime);
}

}  // namespace tidora::DateText
