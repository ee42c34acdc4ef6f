/*
 * Holds the flashing run's messages as English and Russian pairs, constants shared by every file
 * that includes them. The run picks the language first and formats the chosen text afterwards, so
 * both wordings of a pair must take the same arguments, in the same order and of the same types.
 */
#pragma once
// User texts of the flashing run. Format strings use the syntax of platform/Format.h.
#include "platform/LocStr.h"

inline constexpr TLocStr lsFileNotFound = {"File %s doesn't exist!", "Файл %s не сущесвует!"};
inline constexpr TLocStr lsParseError = {"Error parsing the file: %s", "Ошибка загрузки файла: %s"};
// The first figure is the image's end address, not its byte count, and a kB is 1024 bytes: an end
// at 9216 against 64 pages of 128 bytes shows 9.0 and 8.0.
inline constexpr TLocStr lsFirmwareTooLarge = {"Loaded firmware too large (%.1f kB, %.1f kB available)",
                                               "Загруженная прошивка слишком велика (%.1f кБ, %.1f кБ доступно)"};
inline constexpr TLocStr lsBadHardwareId = {"Incorrect hardware id received (%s)", "Получен некорректный код оборудования (%s)"};
inline constexpr TLocStr lsAskInterrupt = {"Do you want to interrupt the flashing process?",
                                           "Вы действительно хотите прервать процесс прошивки?"};
inline constexpr TLocStr lsFlashStarting = {"Starting the flashing process", "Начат процесс прошивки"};
inline constexpr TLocStr lsNoBootloader = {"Cannot access the bootloader", "Не удалось установить связь с загрузчиком"};
inline constexpr TLocStr lsHardwareInfo = {"Hardware ID: %s; %d pages x %d bytes", "Код оборудования: %s; %d страниц x %d байт"};
// Pages are numbered from 0, so a run of 10 pages shows 0 / 10 up to 9 / 10.
inline constexpr TLocStr lsFlashingPage = {"Flashing the page #%d / %d", "Загрузка страницы %d / %d"};
inline constexpr TLocStr lsPageFailed = {"Cannot flash the page #%d. Process interrupted", "Не удалось загрузить страницу %d. Процесс прерван"};
inline constexpr TLocStr lsFinalizing = {"Finalization...", "Завершение..."};
inline constexpr TLocStr lsDone = {"Done", "Прошивка завершена"};
inline constexpr TLocStr lsCancelled = {"Cancelled", "Отменено"};
inline constexpr TLocStr lsInterrupted = {"The flashing process is interrupted. The firmware may be fragmented",
                                          "Процесс прошивки прерван. ПО микроконтроллера может быть фрагментировано."};
inline constexpr TLocStr lsNoFinalReply = {"No finalization reply is received. Firmware may be unaccessable",
                                           "Не получен ответ завершения. Прошивка может быть недоступна"};
