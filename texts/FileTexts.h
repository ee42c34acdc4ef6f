#pragma once
// The texts of the HEX file reader and of files that cannot be read.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

inline constexpr TLocStr lsHexDigitError = {
    "Error in the file format in line %d: a character that is not a hex digit (0-9, A-F)",
    "Ошибка в формате файла в строке %d: символ, не являющийся шестнадцатеричной цифрой (0-9, A-F)"};
inline constexpr TLocStr lsHexChecksumError = {"Format error in line %d: the checksum does not match",
                                               "Ошибка формата в строке %d: контрольная сумма не совпадает"};
inline constexpr TLocStr lsHexShortRecord = {"Format error in line %d: the record is shorter than its byte count",
                                             "Ошибка формата в строке %d: запись короче, чем указывает её счётчик байт"};
inline constexpr TLocStr lsHexAddressRecord = {
    "Format error in line %d: an extended address record must carry 2 bytes",
    "Ошибка формата в строке %d: запись расширенного адреса должна содержать 2 байта"};
inline constexpr TLocStr lsHexOrderError = {"Format error: later records have a lower offset than earlier ones",
                                            "Ошибка формата: смещение более поздних страниц меньше, чем у предыдущих"};
inline constexpr TLocStr lsHexNoData = {"Format error: no data", "Ошибка формата: отсутствуют данные"};
// a folder, a device or a pipe opens like a file but never reads as one (a FIFO or /dev/zero would hang)
inline constexpr TLocStr lsNotARegularFile = {"Not a regular file: a folder, a device or a pipe cannot be read as a file",
                                              "Это не обычный файл: папку, устройство или канал нельзя прочитать как файл"};
// the second paragraph of a HEX file's load error: which file, and for a file without records what that means
inline constexpr TLocStr lsHexFileNamed = {"The file: %s", "Файл: %s"};
inline constexpr TLocStr lsHexNoRecords = {
    "The file: %s. None of its lines is an Intel HEX record (a line that begins with \":\"): is it a firmware file?",
    "Файл: %s. Ни одна его строка не является записью Intel HEX (строкой, начинающейся с \":\"): это файл прошивки?"};
// a file dropped on the window that does not begin like an Intel HEX file
inline constexpr TLocStr lsDroppedNotHex = {
    "%s is not an Intel HEX file: it does not begin with a record (a line that begins with \":\").",
    "%s не является файлом Intel HEX: он не начинается с записи (строки, начинающейся с \":\")."};
