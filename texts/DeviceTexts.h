#pragma once
// The texts of the clock operations: the status line, the message boxes and the questions.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

inline constexpr TLocStr lsError = {"Error", "Ошибка"};
inline constexpr TLocStr lsAppTitle = {"ZEL project setup tool", "Программа настройки для проекта ZEL"};
inline constexpr TLocStr lsCannotOpenPort = {"Cannot open COM port: %s", "Не удалось открыть COM-порт: %s"};
inline constexpr TLocStr lsNotConnected = {"(not connected)", "(не подключен)"};

inline constexpr TLocStr lsNoReply = {"No reply from the device", "Нет ответа от устройства"};
inline constexpr TLocStr lsBadAnswer = {"Incorrect answer", "Получен неверный ответ"};
inline constexpr TLocStr lsBadChecksum = {"Control sum does not match", "Контрольная сумма не совпадает"};
inline constexpr TLocStr lsConnected = {
    "Successfully connected. Firmware %U.%U.%U from %4:U/%5:U/%3:U",
    "Успешное подключение. Прошивка %d.%d.%d от %5:.2U.%4:.2U.%3:U"};

inline constexpr TLocStr lsTimeRead = {
    "Time read: %1:U/%2:U/%0:U %3:.2U:%4:.2U:%5:.2U; deviation: %6:.2F sec",
    "Прочитано время: %2:.2U.%1:.2U.%0:U %3:.2U:%4:.2U:%5:.2U; расхождение: %6:.2F сек"};

inline constexpr TLocStr lsFirstSync = {
    "The synchronization will be performed. Current time deviation is %.2F sec",
    "Будет произведена первичная синхронизация времени на устройстве. Текущее расхождение составляет %.2F сек"};
inline constexpr TLocStr lsSyncNotNeeded = {
    "The time deviation is within the error margin. Repeat synchronization is not required.",
    "Расхождение времени находится в пределах погрешности. Повторная синхронизация не требуется."};
inline constexpr TLocStr lsShortInterval = {
    "Warning! Less than 6 hours passed since the time of the previous synchronization. Precision of the calibration value calculation can be at the low level.",
    "Внимание! Со времени последней синхронизации прошло менее 6 часов, точность вычисления величины коррекции может быть низкой."};
inline constexpr TLocStr lsSyncFailed = {"Synchronization failed", "Не удалось выполнить синхронизацию"};
inline constexpr TLocStr lsSyncDone = {"Successfully synchronized", "Синхронизация успешно завершена"};
inline constexpr TLocStr lsRepeatSync = {
    "The repeat synchronization of the device clock will be performed. The previous synchronization was at %1:U/%2:U/%0:U %3:.2U:%4:.2U.\r\n"
    "The time deviation is %5:.2F sec/day. Current time correction value is: %6:.2F sec/day (%7:.1F ppm).\r\n"
    "Update the time correction value as well?",
    "Будет произведена повторная синхронизация времени на устройстве. Предыдущая синхронизация выполнялась %2:.2U.%1:.2U.%0:U %3:.2U:%4:.2U.\r\n"
    "Уход часов составляет %5:.2F сек/сутки. Текущее значение величины коррекции хода: %6:.2F сек/сутки (%7:.1F ppm).\r\n"
    "Обновить также значение величины коррекции?"};

// the PC clock is no reference worth copying: one more paragraph of the synchronisation question
inline constexpr TLocStr lsPcClockNotSynced = {
    "Note: the PC clock is not synchronised with a time server, so a correction value computed now copies the PC clock's own error into the device.",
    "Внимание: часы компьютера не синхронизированы с сервером времени, поэтому вычисленная сейчас величина коррекции перенесёт в устройство собственную ошибку часов компьютера."};
inline constexpr TLocStr lsPcClockImprecise = {
    "Note: the PC clock may be off by up to %.3f s by its own estimate, so a correction value computed now copies that error into the device.",
    "Внимание: часы компьютера, по их собственной оценке, могут ошибаться до %.3f с, поэтому вычисленная сейчас величина коррекции перенесёт эту ошибку в устройство."};
