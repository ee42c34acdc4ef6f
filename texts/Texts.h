#pragma once
// Every user text of zel-setup and zelctl, in English and Russian: one catalogue for both front
// ends and the core operations they share. Format strings use the syntax of platform/Format.h.
#include "platform/LocStr.h"

// ---- The window: captions, hints and the About text

inline constexpr TLocStr lsCaption = {"zellab.example ZEL project setup tool",
                                      "zellab.example программа настройки для проекта ZEL"};
inline constexpr TLocStr lsComPort = {"COM-port:", "COM-порт:"};
inline constexpr TLocStr lsFirmwareFile = {"Firmware file:", "Файл с прошивкой:"};
inline constexpr TLocStr lsSelectFirmware = {"Select a firmware file", "Выбрать файл с прошивкой"};
inline constexpr TLocStr lsFlash = {"Flash the firmware", "Записать прошивку"};
inline constexpr TLocStr lsCancel = {"Cancel", "Отменить"};
inline constexpr TLocStr lsTest = {"Test", "Тест"};
inline constexpr TLocStr lsTestHint = {"Test the connection", "Проверить подключение"};
inline constexpr TLocStr lsReadTime = {"Read time", "Прочитать время"};
inline constexpr TLocStr lsSyncClock = {"Synchronize the clock", "Синхронизировать часы"};
// the firmware file dialog: its title and the names of its two filter choices
inline constexpr TLocStr lsSelectHexTitle = {"Select a firmware file", "Выбрать файл с прошивкой"};
inline constexpr TLocStr lsHexFiles = {"HEX files", "Файлы HEX"};
inline constexpr TLocStr lsAllFiles = {"All files", "Все файлы"};
// the settings file cannot be read or written: the file, then the system's text
inline constexpr TLocStr lsCannotReadSettings = {"Cannot read the settings from %s: %s",
                                                 "Не удалось прочитать настройки из %s: %s"};
inline constexpr TLocStr lsCannotSaveSettings = {"Cannot save the settings to %s: %s",
                                                 "Не удалось сохранить настройки в %s: %s"};
// an error that nothing more is known of
inline constexpr TLocStr lsUnknownError = {"Unknown error", "Неизвестная ошибка"};
// names the language a click switches to
inline constexpr TLocStr lsLangButton = {"RU", "EN"};

inline constexpr TLocStr lsAbout = {
    "Author: Fedot Chasovkin\r\n"
    "2026, Zelgorod, Russia\r\n"
    "\r\n"
    "https://zellab.example/",
    "Автор: Федот Часовкин\r\n"
    "2026, Зелгород, Россия\r\n"
    "\r\n"
    "https://zellab.example/"};

// ---- The serial port

inline constexpr TLocStr lsPortNotOpen = {"The port is not open", "Порт не открыт"};
// another program has the port open: its name and process id, or the id alone when its name cannot be read
inline constexpr TLocStr lsPortInUseBy = {"in use by %s (pid %d)", "занят программой %s (pid %d)"};
inline constexpr TLocStr lsPortInUseByPid = {"in use by the process with pid %d", "занят процессом с pid %d"};

// hints: what the user can do about a port that cannot be used, shown after the error itself
inline constexpr TLocStr lsHintNoPortChosen = {"Choose the device's port in the list first.",
                                               "Сначала выберите в списке порт устройства."};
inline constexpr TLocStr lsHintPortsPresent = {"Ports present now: %s.", "Сейчас в системе есть порты: %s."};
inline constexpr TLocStr lsHintNoPorts = {"No serial port is present: check that the device is plugged in.",
                                          "В системе нет ни одного последовательного порта: проверьте, что устройство подключено."};
inline constexpr TLocStr lsHintGroup = {
    "Your user may not open this port: add the user to the port's group \"%s\" (sudo usermod -aG %0:s $USER), then log out and log in again.",
    "У пользователя нет прав на этот порт: добавьте его в группу порта \"%s\" (sudo usermod -aG %0:s $USER), затем выйдите из системы и войдите снова."};
inline constexpr TLocStr lsHintNoAccess = {
    "Your user may not open this port: ask for access to it (usually membership of the group \"dialout\"), then log in again.",
    "У пользователя нет прав на этот порт: получите доступ к нему (обычно членство в группе \"dialout\"), затем войдите в систему снова."};
inline constexpr TLocStr lsHintBusy = {
    "Another program holds the port: close it and try again. A modem manager probing newly plugged adapters is the usual one; wait a few seconds and retry.",
    "Порт занят другой программой: закройте её и повторите. Обычно это диспетчер модемов, который опрашивает только что подключённые адаптеры; подождите несколько секунд и повторите."};
inline constexpr TLocStr lsHintBusyWin = {
    "Another program holds the port (Windows denies access while it is open elsewhere): close that program and try again.",
    "Порт занят другой программой (Windows отказывает в доступе, пока порт открыт в другом месте): закройте её и повторите."};
// the busy hint when the holder is known (its name and pid), and the lock file that named it
inline constexpr TLocStr lsHintBusyBy = {
    "%s (pid %d) has the port open: close it (or end it: kill %1:d) and try again.",
    "Порт открыт программой %s (pid %d): закройте её (или завершите: kill %1:d) и повторите."};
inline constexpr TLocStr lsHintBusyByPid = {
    "The process with pid %d has the port open: end it (kill %0:d) and try again.",
    "Порт открыт процессом с pid %d: завершите его (kill %0:d) и повторите."};
inline constexpr TLocStr lsHintLockFile = {"Lock file: %s.", "Файл блокировки: %s."};
inline constexpr TLocStr lsHintGone = {"The device was disconnected: plug it in again and repeat.",
                                       "Устройство отключилось: подключите его снова и повторите."};

// ---- The shell and the clock operations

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

// ---- The flashing run

inline constexpr TLocStr lsFileNotFound = {"File %s doesn't exist!", "Файл %s не существует!"};
inline constexpr TLocStr lsParseError = {"Error parsing the file: %s", "Ошибка загрузки файла: %s"};
inline constexpr TLocStr lsFirmwareTooLarge = {"Loaded firmware too large (%.1f kB, %.1f kB available)",
                                               "Загруженная прошивка слишком велика (%.1f кБ, %.1f кБ доступно)"};
inline constexpr TLocStr lsBadHardwareId = {"Incorrect hardware id received (%s)", "Получен некорректный код оборудования (%s)"};
inline constexpr TLocStr lsAskInterrupt = {"Do you want to interrupt the flashing process?",
                                           "Вы действительно хотите прервать процесс прошивки?"};
inline constexpr TLocStr lsFlashStarting = {"Starting the flashing process", "Начат процесс прошивки"};
inline constexpr TLocStr lsNoBootloader = {"Cannot access the bootloader", "Не удалось установить связь с загрузчиком"};
inline constexpr TLocStr lsHardwareInfo = {"Hardware ID: %s; %d pages x %d bytes", "Код оборудования: %s; %d страниц x %d байт"};
inline constexpr TLocStr lsFlashingPage = {"Flashing the page #%d / %d", "Загрузка страницы %d / %d"};
inline constexpr TLocStr lsPageFailed = {"Cannot flash the page #%d. Process interrupted", "Не удалось загрузить страницу %d. Процесс прерван"};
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

// ---- The firmware file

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

// ---- zelctl

inline constexpr TLocStr lsCliAskOkCancel = {"Answer y (yes) or n (no): ", "Ответьте y (да) или n (нет): "};
inline constexpr TLocStr lsCliAskYesNoCancel = {"Answer y (yes), n (no) or c (cancel): ",
                                                "Ответьте y (да), n (нет) или c (отмена): "};
inline constexpr TLocStr lsCliNoAnswer = {
    "no answer to this question: standard input is not a terminal; give %s",
    "нет ответа на этот вопрос: стандартный ввод не является терминалом; укажите %s"};
inline constexpr TLocStr lsCliInterrupted = {"interrupted", "прервано"};
// the port found without --port or ZELCTL_PORT, and when none or several are there
inline constexpr TLocStr lsCliUsingPort = {"using port %s", "используется порт %s"};
inline constexpr TLocStr lsCliSeveralPorts = {
    "several ports could be the device: %s; choose one with --port",
    "устройство может быть на нескольких портах: %s; выберите один с помощью --port"};
inline constexpr TLocStr lsCliNoPortFound = {
    "no serial port found to use: connect the device, or name its port with --port or ZELCTL_PORT",
    "не найден ни один последовательный порт: подключите устройство или укажите его порт с помощью --port или ZELCTL_PORT"};
inline constexpr TLocStr lsCliCannotOpenLog = {"cannot open the log file %s: %s",
                                               "не удалось открыть файл журнала %s: %s"};
// time --samples: the round trip of the read that was kept
inline constexpr TLocStr lsCliRoundTrip = {"Round trip: %.3f sec (the shortest of %d answers to %d requests)",
                                           "Время обмена: %.3f сек (наименьшее из %d ответов на %d запросов)"};
// check: what the HEX file holds and whether it fits the given pages
inline constexpr TLocStr lsCliCheckFile = {"File: %s", "Файл: %s"};
inline constexpr TLocStr lsCliCheckFirstAddress = {"First address: %s", "Начальный адрес: %s"};
inline constexpr TLocStr lsCliCheckLength = {"Image length: %d bytes", "Длина образа: %d байт"};
inline constexpr TLocStr lsCliCheckPages = {"Pages needed: %d of %d pages x %d bytes",
                                            "Нужно страниц: %d из %d страниц x %d байт"};
inline constexpr TLocStr lsCliCheckFits = {"The firmware fits the device", "Прошивка помещается в устройство"};
inline constexpr TLocStr lsCliCheckDoesNotFit = {"The firmware does not fit the device",
                                                 "Прошивка не помещается в устройство"};
