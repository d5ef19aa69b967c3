/*
 * Builds the English and Russian usage texts as single string literals at compile time, splicing
 * in the switch lines of help_switches.h and per-platform macros for the option-like program
 * example and the manual's place. main picks one through InOperatorsLanguage and prints it with
 * WriteText.
 */
#include "help.h"

#include "help_switches.h"

// No character that code page 866 lacks, so that a Russian console shows every one of them.
#ifdef _WIN32
#define LAUNCH_OPTION_NAMED_FILE ".\\--help"
// On Windows the manual is a text file beside the executable; each manual macro ends in a line
// feed, as it closes the text.
#define LAUNCH_MANUAL "More: USAGE.txt beside launch.exe\n"
#define LAUNCH_MANUAL_RU "Подробнее: USAGE.ru.txt рядом с launch.exe\n"
#else
// Elsewhere the example uses the forward slash, so a program named --help is reached through the
// current directory.
#define LAUNCH_OPTION_NAMED_FILE "./--help"
#define LAUNCH_MANUAL "The manual page: man launch\n"
#define LAUNCH_MANUAL_RU "Страница руководства: man launch\n"
#endif

// Adjacent literals and the macros concatenate into one array, so each macro must expand to string
// literals.
const char kHelpEnglish[] =
    "Usage: launch PROGRAM [ARGUMENT...]\n"
    "Joins its arguments with single blanks into one command line, prints it,\n"
    "starts it as a new process and exits at once, without waiting for it.\n"
    "\n"
    "  PROGRAM         the program to start; one named like an option is given with\n"
    "                  its directory, as " LAUNCH_OPTION_NAMED_FILE "\n"
    "  ARGUMENT        its arguments; the command line is split again as a Windows\n"
    "                  program splits its own: double quotes group words and are\n"
    "                  removed\n"
    HELP_SWITCH_LINES
    "\n"
    "Exit status: 0 when the program was started or there was nothing to start, 1\n"
    "when the command line could not be printed or the program could not be started.\n"
    LAUNCH_MANUAL;

// Keeps the English text's layout line for line, with the Russian switch lines and manual line in
// the same places.
const char kHelpRussian[] =
    "Использование: launch ПРОГРАММА [АРГУМЕНТ...]\n"
    "Соединяет свои аргументы через одиночные пробелы в одну командную строку,\n"
    "печатает её, запускает новым процессом и сразу завершается, не дожидаясь её.\n"
    "\n"
    "  ПРОГРАММА       запускаемая программа; программа с именем, похожим на ключ,\n"
    "                  задаётся с каталогом, как " LAUNCH_OPTION_NAMED_FILE "\n"
    "  АРГУМЕНТ        её аргументы; командная строка снова разбивается так, как\n"
    "                  свою разбивает программа Windows: двойные кавычки\n"
    "                  объединяют слова и удаляются\n"
    HELP_SWITCH_LINES_RU
    "\n"
    "Код выхода: 0, если программа запущена или запускать было нечего, 1, если\n"
    "командную строку не удалось напечатать или программу не удалось запустить.\n"
    LAUNCH_MANUAL_RU;
