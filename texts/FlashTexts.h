#pragma once
// The texts of the flashing run: its status line, its questions and its error boxes.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

inline constexpr TLocStr lsFileNotFound = {"File %s doesn't exist!", "Файл %s не существует!"};
inline constexpr TLocStr lsParseError = {"Error parsing the file: %s", "Ошибка загрузки файла: %s"};
inline constexpr TLocStr lsFirmwareTooLarge = {"Loaded firmware too large (%.1f kB, %.1f kB available)",
                                               "Загруженная прошивка слишком велика (%.1f кБ, %.1f кБ доступно)"};
// the second paragraph of lsFirmwareTooLarge: the run ended before it wrote anything
inline constexpr TLocStr lsOldFirmwareRuns = {"Nothing was written: the old firmware is running.",
                                              "Ничего не записано: работает прежняя прошивка."};
inline constexpr TLocStr lsBadHardwareId = {"Incorrect hardware id received (%s)", "Получен некорректный код оборудования (%s)"};
inline constexpr TLocStr lsAskInterrupt = {"Do you want to interrupt the flashing process?",
                                           "Вы действительно хотите прервать процесс прошивки?"};
inline constexpr TLocStr lsFlashStarting = {"Starting the flashing process", "Начат процесс прошивки"};
inline constexpr TLocStr lsNoBootloader = {"Cannot access the bootloader", "Не удалось установить связь с загрузчиком"};
inline constexpr TLocStr lsHardwareInfo = {"Hardware ID: %s; %d pages x %d bytes", "Код оборудования: %s; %d страниц x %d байт"};
inline constexpr TLocStr lsFlashingPage = {"Flashing the page #%d / %d", "Загрузка страницы %d / %d"};
inline constexpr TLocStr lsPageFailed = {"Cannot flash the page #%d. Process interrupted", "Не удалось загрузить страницу %d. Процесс прерван"};
// the second paragraph of lsPageFailed: the device, not the user, ended the run
inline constexpr TLocStr lsPageNotAccepted = {"The device did not accept the page after %d tries; it waits in its bootloader.",
                                              "Устройство не приняло страницу за %d попыток; оно ждёт в загрузчике."};
inline constexpr TLocStr lsFinalizing = {"Finalization...", "Завершение..."};
inline constexpr TLocStr lsDone = {"Done", "Прошивка завершена"};
inline constexpr TLocStr lsCancelled = {"Cancelled", "Отменено"};
inline constexpr TLocStr lsInterrupted = {"The flashing process is interrupted. The firmware may be fragmented",
                                          "Процесс прошивки прерван. ПО микроконтроллера может быть фрагментировано."};
// after the exit request: the new firmware is asked for its version
inline constexpr TLocStr lsWaitingForFirmware = {"Waiting for the new firmware to start...",
                                                 "Ожидание запуска новой прошивки..."};
inline constexpr TLocStr lsDoneRunning = {"Done. Firmware %U.%U.%U from %4:U/%5:U/%3:U is running",
                                          "Прошивка завершена. Работает прошивка %d.%d.%d от %5:.2U.%4:.2U.%3:U"};
inline constexpr TLocStr lsNoFirmwareAfter = {"The firmware does not answer after flashing",
                                              "Прошивка не отвечает после записи"};
// a run that wrote pages and did not finish leaves the device in its bootloader
inline constexpr TLocStr lsStaysInBootloader = {
    "The device stays in its bootloader until a complete firmware is written: flash it again.",
    "Устройство останется в загрузчике, пока не будет записана полная прошивка: запишите её снова."};
// the port failed under the run (the device was unplugged): the system's text follows
inline constexpr TLocStr lsFlashFailed = {"Flashing failed: %s", "Не удалось записать прошивку: %s"};
inline constexpr TLocStr lsNoFinalReply = {"No finalization reply is received. Firmware may be unaccessable",
                                           "Не получен ответ завершения. Прошивка может быть недоступна"};
