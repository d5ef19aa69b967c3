#include "language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool OperatorReadsRussian() {
    // The variables gettext takes the language of messages from, the first one set deciding. hex2ver sets no locale
    // of its own, so they are read as they are.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::strncmp(value, "ru", 2) == 0;
    }
    return false;
}
