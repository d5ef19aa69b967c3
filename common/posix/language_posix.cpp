#include "language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The locale of messages: the first of the variables gettext takes it from that is set and not empty.
const char* MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

bool IsCLocale(const char* locale) {
    return std::strcmp(locale, "POSIX") == 0 || (locale[0] == 'C' && (locale[1] == '\0' || locale[1] == '.'));
}

}  // namespace

bool OperatorReadsRussian() {
    // The programs set no locale of their own, so the variables are read as they are, as gettext reads them: LANGUAGE, the
    // languages in the order of preference, decides before the locale, except in the C locale, where gettext
    // ignores it. Its first entry in Russian or English, the two languages the texts are in, is taken.
    const char* locale = MessagesLocale();
    const char* languages = std::getenv("LANGUAGE");
    if (languages && !IsCLocale(locale)) {
        for (const char* entry = languages; *entry; entry += std::strcspn(entry, ":"), entry += *entry == ':') {
            if (std::strncmp(entry, "ru", 2) == 0) return true;
            if (std::strncmp(entry, "en", 2) == 0) return false;
        }
    }
    return std::strncmp(locale, "ru", 2) == 0;
}
