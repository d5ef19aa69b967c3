/*
 * Holds the English and Russian usage texts as constant character arrays, each joined at compile
 * time from adjacent string literals: the switch lines come from help_switches.h, and the platform
 * picks the example path for a file named like an option and where the manual is.
 */
#include "help.h"

#include "help_switches.h"

// The texts are as plain as hex2ver's messages: no character that code page 866 lacks, so that a Russian console
// shows every one of them.
#ifdef _WIN32
#define HEX2VER_OPTION_NAMED_FILE ".\\--help"
// On Windows the manual is named as a text file beside the executable, not a man page.
#define HEX2VER_MANUAL "More: USAGE.txt beside hex2ver.exe\n"
#define HEX2VER_MANUAL_RU "Подробнее: USAGE.ru.txt рядом с hex2ver.exe\n"
#else
// The leading directory keeps such an argument from beginning with "--", so a file literally named
// --help is read as the input, not the switch.
#define HEX2VER_OPTION_NAMED_FILE "./--help"
#define HEX2VER_MANUAL "The manual page: man hex2ver\n"
#define HEX2VER_MANUAL_RU "Страница руководства: man hex2ver\n"
#endif

// The FLASH-SIZE examples follow ParseFlashSize: "64K" stops at 'K' and gives 64, "0x10000" stops
// at 'x' and gives 0, and 8192 is kDefaultFlashSize.
const char kHelpEnglish[] =
    "Usage: hex2ver FILE.hex [FLASH-SIZE]\n"
    "       hex2ver\n"
    "Converts the Intel HEX file FILE.hex into the word image of a FLASH memory,\n"
    "FILE.ver beside it: one line of four hex digits for each 16-bit word, and FF\n"
    "for the bytes that no record writes. Started without arguments, it lets you\n"
    "pick the HEX file in a dialog.\n"
    "\n"
    "  FILE.hex        the Intel HEX file; one named like an option is given with\n"
    "                  its directory, as " HEX2VER_OPTION_NAMED_FILE "\n"
    "  FLASH-SIZE      the size of the FLASH memory in bytes, in decimal: 65536,\n"
    "                  not 64K (read as 64) or 0x10000 (read as 0); 8192 when it\n"
    "                  holds no digits. Asked on the console when not given, in\n"
    "                  the dialog mode too, where no answer leaves 8192\n"
    HELP_SWITCH_LINES
    "\n"
    "Exit status: 0 when FILE.ver was written or the choice of the file was\n"
    "cancelled, 1 when a message was shown; a line on standard error before it\n"
    "says where and why.\n"
    HEX2VER_MANUAL;

// Holds the same parts in the same order as kHelpEnglish, with HELP_SWITCH_LINES_RU and
// HEX2VER_MANUAL_RU in place of the English macros.
const char kHelpRussian[] =
    "Использование: hex2ver ФАЙЛ.hex [РАЗМЕР-FLASH]\n"
    "               hex2ver\n"
    "Преобразует файл Intel HEX ФАЙЛ.hex в образ слов FLASH памяти, ФАЙЛ.ver рядом\n"
    "с ним: по строке из четырёх шестнадцатеричных цифр на каждое 16-битное слово\n"
    "и FF для байтов, которые не записала ни одна запись. Запущенный без\n"
    "аргументов, даёт выбрать HEX файл в диалоге.\n"
    "\n"
    "  ФАЙЛ.hex        файл Intel HEX; файл с именем, похожим на ключ, задаётся с\n"
    "                  каталогом, как " HEX2VER_OPTION_NAMED_FILE "\n"
    "  РАЗМЕР-FLASH    размер FLASH памяти в байтах, десятичный: 65536, а не 64K\n"
    "                  (читается как 64) или 0x10000 (читается как 0); 8192, если\n"
    "                  в нём нет цифр. Если не задан, спрашивается в консоли, и в\n"
    "                  режиме диалога тоже, где без ответа остаётся 8192\n"
    HELP_SWITCH_LINES_RU
    "\n"
    "Код выхода: 0, если ФАЙЛ.ver записан или выбор файла отменён, 1, если было\n"
    "показано сообщение; строка на стандартном потоке ошибок перед ним говорит,\n"
    "где и почему.\n"
    HEX2VER_MANUAL_RU;
