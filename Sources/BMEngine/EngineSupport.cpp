#include "BMEngine/EngineSupport.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "BMEngine/Rules/BuiltinRules.h"

namespace tidora::EngineSupport {

std::string abbreviatedDate(Date date) {
    // A formatter is costly to make and not safe to share, so each thread keeps one and makes it
    // again only when the default locale or time zone has changed.
    struct Cache {
        std::string localeName;
        icu::UnicodeString zoneID;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local Cache cache;

    const icu::Locale& locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    if (!cache.format || cache.localeName != locale.getName() || cache.zoneID != zoneID) {
        cache.format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        cache.localeName = locale.getName();
        cache.zoneID = zoneID;
        if (cache.format) cache.format->adoptTimeZone(zone.release());
    }
    // Without locale data there is no formatter; the ISO day is still a date the user can read.
    if (!cache.format) return date.iso8601().substr(0, 10);
    icu::UnicodeString text;
    cache.format->format(static_cast<UDate>(date.microsecondsSince1970()) / 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool untouchedByLearning(std::string_view ruleID) {
    static const std::array<std::string, 4> untouched{BuiltinRules::appBundle().id, BuiltinRules::appData().id,
                                                      BuiltinRules::dockerVolume().id, Engine::userFilesRuleID};
    for (const auto& id : untouched) {
        if (id == ruleID) return true;
    }
    return false;
}

}  // namespace tidora::EngineSupport
