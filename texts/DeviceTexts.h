/*
 * Supplies the fixed wording for connecting to the device, reading its time, synchronising it and
 * calibrating its rate, as constants with no logic. Texts with format fields are templates: the
 * code that shows one must pass arguments of the number, order and types its fields expect. Both
 * languages of a pair are filled from the same argument list, so a change to that list must reach
 * both strings and every caller. Numbered fields such as %2: pick an argument by its position,
 * counted from 0, which lets each language put a date in its own order. The constants are inline,
 * so all sources that include the header share one definition.
 */
#pragma once
// The texts of the clock operations: the status line, the message boxes and the questions.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

inline constexpr TLocStr lsError = {"Error", "Ошибка"};
inline constexpr TLocStr lsAppTitle = {"ZEL project setup tool", "Программа настройки для проекта ZEL"};
inline constexpr TLocStr lsCannotOpenPort = {"Cannot open COM port: %s", "Не удалось открыть COM-порт: %s"};
inline constexpr TLocStr lsNotConnected = {"(not connected)", "(не подключен)"};

inline constexpr TLocStr lsNoReply = {"No reply from the device", "Нет ответа от устройства"};
// the hint to lsNoReply when other ports are present: the chosen port, then the others
inline constexpr TLocStr lsHintNoReplyOtherPorts = {"Is the device on %s? Other ports present: %s.",
                                                    "Устройство подключено к %s? Есть и другие порты: %s."};
// Kept apart from lsNoReply and lsBadChecksum, so the user can tell silence, an answer that is
// wrong and a control sum that differs from one another.
inline constexpr TLocStr lsBadAnswer = {"Incorrect answer", "Получен неверный ответ"};
// the port failed under an operation (the adapter went away): what failed, then the port's own text
inline constexpr TLocStr lsTestPortFailed = {"Connection test failed: %s", "Не удалось проверить связь: %s"};
inline constexpr TLocStr lsTimePortFailed = {"Reading the time failed: %s", "Не удалось прочитать время: %s"};
inline constexpr TLocStr lsSyncPortFailed = {"Synchronization failed: %s", "Не удалось выполнить синхронизацию: %s"};
inline constexpr TLocStr lsCalibrationPortFailed = {"Calibration failed: %s", "Не удалось выполнить калибровку: %s"};
inline constexpr TLocStr lsBadChecksum = {"Control sum does not match", "Контрольная сумма не совпадает"};
// The three unnumbered fields take arguments 0 to 2, the version; the date follows as 3 year, 4
// month, 5 day. For 1, 2, 3, 2024, 3, 7 the English text ends in "1.2.3 from 3/7/2024" and the
// Russian one in "07.03.2024".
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
// A given reading error weighs more the shorter the interval it is divided by: 0.05 s over 6 hours
// (21600 s) is about 2.3 ppm, over 24 hours only about 0.6 ppm.
inline constexpr TLocStr lsShortInterval = {
    "Warning! Less than 6 hours passed since the time of the previous synchronization. Precision of the calibration value calculation can be at the low level.",
    "Внимание! Со времени последней синхронизации прошло менее 6 часов, точность вычисления величины коррекции может быть низкой."};
// Takes no argument and gives no cause; when the port itself failed, lsSyncPortFailed has room for
// the reason.
inline constexpr TLocStr lsSyncFailed = {"Synchronization failed", "Не удалось выполнить синхронизацию"};
inline constexpr TLocStr lsSyncDone = {"Successfully synchronized", "Синхронизация успешно завершена"};
// Arguments 0 to 4 are the previous synchronisation's year, month, day, hour and minute, without
// seconds; 5 is the drift in sec/day. Arguments 6 and 7 are one correction in two units, and must
// agree: 1 ppm is 0.0864 sec/day, so 10 ppm goes with 0.86. The closing question is about the
// correction value only, as setting the time is already announced in the first sentence. The
// adjacent literals join with nothing between them, so each \r\n is what separates the lines.
inline constexpr TLocStr lsRepeatSync = {
    "The repeat synchronization of the device clock will be performed. The previous synchronization was at %1:U/%2:U/%0:U %3:.2U:%4:.2U.\r\n"
    "The time deviation is %5:.2F sec/day. Current time correction value is: %6:.2F sec/day (%7:.1F ppm).\r\n"
    "Update the time correction value as well?",
    "Будет произведена повторная синхронизация времени на устройстве. Предыдущая синхронизация выполнялась %2:.2U.%1:.2U.%0:U %3:.2U:%4:.2U.\r\n"
    "Уход часов составляет %5:.2F сек/сутки. Текущее значение величины коррекции хода: %6:.2F сек/сутки (%7:.1F ppm).\r\n"
    "Обновить также значение величины коррекции?"};

// the PC clock is no reference worth copying: one more paragraph of the synchronisation question
// what a PC clock that no time server keeps (or that may be off by more than 0.1 s) does to what is
// written from it: a first synchronisation copies it into the time, a repeated one into the time and
// the correction value, a calibration into the rate
inline constexpr TLocStr lsPcClockNotSyncedFirst = {
    "Note: the PC clock is not synchronised with a time server, so the time set now copies the PC clock's own error into the device.",
    "Внимание: часы компьютера не синхронизированы с сервером времени, поэтому установленное сейчас время перенесёт в устройство собственную ошибку часов компьютера."};
// The argument is in seconds, not milliseconds: an estimate of 250 ms must be passed as 0.25 and
// shows as 0.250.
inline constexpr TLocStr lsPcClockImpreciseFirst = {
    "Note: the PC clock may be off by up to %.3f s by its own estimate, so the time set now copies that error into the device.",
    "Внимание: часы компьютера, по их собственной оценке, могут ошибаться до %.3f с, поэтому установленное сейчас время перенесёт эту ошибку в устройство."};
// The correction value suffers because the drift is a clock difference divided by the days between
// synchronisations. A PC clock 1 s off after 10 days adds 0.1 sec/day, about 1.2 ppm, to the
// result.
inline constexpr TLocStr lsPcClockNotSyncedRepeat = {
    "Note: the PC clock is not synchronised with a time server, so the time set now and a correction value computed now copy the PC clock's own error into the device.",
    "Внимание: часы компьютера не синхронизированы с сервером времени, поэтому установленное сейчас время и вычисленная сейчас величина коррекции перенесут в устройство собственную ошибку часов компьютера."};
inline constexpr TLocStr lsPcClockImpreciseRepeat = {
    "Note: the PC clock may be off by up to %.3f s by its own estimate, so the time set now and a correction value computed now copy that error into the device.",
    "Внимание: часы компьютера, по их собственной оценке, могут ошибаться до %.3f с, поэтому установленное сейчас время и вычисленная сейчас величина коррекции перенесут эту ошибку в устройство."};
// A rate is relative to its reference: against a PC clock running 20 ppm fast, a perfect device
// seems to run 20 ppm slow, and the correction would build that in.
inline constexpr TLocStr lsPcClockNotSyncedRate = {
    "Note: the PC clock is not synchronised with a time server, so the rate was measured against the PC clock's own rate: its error goes into the correction value, and the PC clock's time into the device.",
    "Внимание: часы компьютера не синхронизированы с сервером времени, поэтому ход измерен относительно собственного хода часов компьютера: его ошибка перейдёт в величину коррекции, а время часов компьютера - в устройство."};
// An adjustment in mid-measurement looks like drift of the device: 10 ms gained or lost over 1000
// s shifts the rate by 10 ppm.
inline constexpr TLocStr lsPcClockImpreciseRate = {
    "Note: the PC clock may be off by up to %.3f s by its own estimate and may have been corrected while the rate was measured, so its errors may go into the correction value and the device's time.",
    "Внимание: часы компьютера, по их собственной оценке, могут ошибаться до %.3f с и могли подстраиваться во время измерения хода, поэтому их ошибки могут перейти в величину коррекции и время устройства."};

// ---- The rate calibration
inline constexpr TLocStr lsCalibratingEstimate = {"Calibrating the rate: %d:%.2d of %d:%.2d, %.3F ± %.3F ppm",
                                                  "Калибровка хода: %d:%.2d из %d:%.2d, %.3F ± %.3F ppm"};
// no estimate yet, or one still too uncertain to be worth reading
inline constexpr TLocStr lsCalibratingMeasuring = {"Calibrating the rate: %d:%.2d of %d:%.2d, measuring...",
                                                   "Калибровка хода: %d:%.2d из %d:%.2d, идёт измерение..."};
// Answers from before and after a clock change cannot share one fit: a 1 s jump within 10 minutes
// would pass for a rate of about 1667 ppm.
inline constexpr TLocStr lsCalibrationRestarted = {
    "The PC clock was set during the measurement: the calibration starts over",
    "Часы компьютера были переведены во время измерения: калибровка начинается заново"};
// the result: three lines joined by CR LF; the rate is positive when the device runs fast
inline constexpr TLocStr lsCalibrationResult = {
    "The rate of the device clock was measured for %0:d min %1:.2d s: %2:.3F ppm (%3:.2F sec/day; above zero it runs fast), give or take %4:.3F ppm.\r\n"
    "Current time correction value is: %5:d (%6:.2F sec/day). The new value is %7:d (%8:.2F sec/day).\r\n"
    "Write the new correction value and set the time?",
    "Ход часов устройства измерялся %0:d мин %1:.2d с: %2:.3F ppm (%3:.2F сек/сутки; больше нуля - спешат), с точностью %4:.3F ppm.\r\n"
    "Текущее значение величины коррекции хода: %5:d (%6:.2F сек/сутки). Новое значение: %7:d (%8:.2F сек/сутки).\r\n"
    "Записать новое значение величины коррекции и установить время?"};
inline constexpr TLocStr lsCalibrationNoRate = {"The rate could not be measured: the device did not answer often enough",
                                                "Не удалось измерить ход: устройство отвечало слишком редко"};
// The promise holds only as long as nothing is written to the device before the measurement has
// ended.
inline constexpr TLocStr lsAskInterruptCalibration = {"Do you want to interrupt the calibration? Nothing will be written.",
                                                      "Прервать калибровку? Ничего не будет записано."};
inline constexpr TLocStr lsCalibrationFailed = {"Calibration failed", "Не удалось выполнить калибровку"};
inline constexpr TLocStr lsCalibrationCancelled = {"Calibration cancelled", "Калибровка отменена"};
// Covers the time as well as the correction value, so it fits only when neither was sent to the
// device.
inline constexpr TLocStr lsCalibrationNotWritten = {"Calibration done, nothing written", "Калибровка завершена, ничего не записано"};
// %d takes the correction value itself, as fields 5 and 7 of lsCalibrationResult do, not a figure
// in ppm or sec/day. The text also states that the time was set, so it must wait until both writes
// have succeeded.
inline constexpr TLocStr lsCalibrationDone = {"Calibration done: correction value %d written, time set",
                                              "Калибровка завершена: записана величина коррекции %d, время установлено"};
// The counterpart for a correction value left as it was: the argument is the value already in the
// device, and only the time was written.
inline constexpr TLocStr lsCalibrationDoneKept = {"Calibration done: correction value %d kept, time set",
                                                  "Калибровка завершена: величина коррекции %d оставлена, время установлено"};
