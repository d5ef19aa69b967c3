#include "system_error.h"

#include <cerrno>
#include <cstring>

namespace {

// hex2ver sets no locale, so strerror speaks English; and the static programs carry no message catalogue at all.
// The reasons a file of a run fails for most often are therefore held here in Russian.
const char* RussianText(int code) {
    switch (code) {
    case ENOENT: return "Нет такого файла или каталога";
    case EACCES: return "Отказано в доступе";
    case EPERM: return "Операция не позволена";
    case EISDIR: return "Это каталог";
    case ENOTDIR: return "Не каталог";
    case ENOSPC: return "На устройстве не осталось места";
    case EDQUOT: return "Превышена дисковая квота";
    case EFBIG: return "Файл слишком велик";
    case EROFS: return "Файловая система доступна только для чтения";
    case EEXIST: return "Файл существует";
    case ELOOP: return "Слишком много уровней символьных ссылок";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    case EIO: return "Ошибка ввода-вывода";
    case ETXTBSY: return "Текстовый файл занят";
    case EBUSY: return "Устройство или ресурс занято";
    case ENOMEM: return "Недостаточно памяти";
    case EMFILE: return "Слишком много открытых файлов";
    case ENXIO: return "Нет такого устройства или адреса";
    case EINVAL: return "Недопустимый аргумент";
    case ESTALE: return "Устаревший дескриптор файла";
    case EAGAIN: return "Ресурс временно недоступен";
    case EMLINK: return "Слишком много ссылок";
    case ENFILE: return "Слишком много открытых файлов в системе";
    default: return nullptr;
    }
}

}  // namespace

std::string SystemErrorText(int code, bool russian) {
    const char* text = russian ? RussianText(code) : nullptr;
    return text ? text : std::strerror(code);
}
