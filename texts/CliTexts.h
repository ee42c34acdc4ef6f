#pragma once
// The texts of zelctl's own: prompts, port choice, log file, check results.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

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
// time: the device's last synchronisation, as the time read reported it
inline constexpr TLocStr lsCliLastSync = {"Last synchronisation: %1:U/%2:U/%0:U %3:.2U:%4:.2U:%5:.2U",
                                          "Последняя синхронизация: %2:.2U.%1:.2U.%0:U %3:.2U:%4:.2U:%5:.2U"};
inline constexpr TLocStr lsCliNeverSynchronised = {"Last synchronisation: none", "Последняя синхронизация: не было"};
// after a synchronisation: how close to the PC clock the device was set
inline constexpr TLocStr lsCliSetWithin = {"Set within ±%.1f ms of the PC clock", "Установлено с точностью ±%.1f мс относительно часов компьютера"};
// zelctl -v: whether the port's driver keeps the device's answers for no extra time
inline constexpr TLocStr lsCliLowLatency = {"%s: low latency granted by the driver", "%s: драйвер включил малую задержку"};
inline constexpr TLocStr lsCliNoLowLatency = {
    "%s: no low-latency setting (a pseudo-terminal, a plain UART, or the driver refused it)",
    "%s: без малой задержки (псевдотерминал, обычный UART или драйвер отказал)"};
// zelctl -v: a lock file that names a live process but was written by another user than that process's
inline constexpr TLocStr lsCliIgnoredLock = {
    "%s: lock file %s ignored: it names process %d, but neither that process's user nor root wrote it",
    "%s: файл блокировки %s не учтён: в нём процесс %d, но записал его не владелец этого процесса и не root"};
// -p usb:SERIAL: no adapter, or several, with that serial number
inline constexpr TLocStr lsCliNoAdapterWithSerial = {"no adapter with the serial number %s is plugged in",
                                                     "не подключён ни один адаптер с серийным номером %s"};
inline constexpr TLocStr lsCliSeveralAdapters = {"several adapters have the serial number %s: %s; name the port with --port",
                                                 "серийный номер %s у нескольких адаптеров: %s; укажите порт с помощью --port"};
inline constexpr TLocStr lsCliPortTwice = {"the port %s is given twice", "порт %s указан дважды"};
// the same device under two names (ttyUSB0 and /dev/ttyUSB0, usb:SERIAL and its adapter's path)
inline constexpr TLocStr lsCliPortTwiceAs = {"the port %s is given twice (also as %s)",
                                             "порт %s указан дважды (ещё и как %s)"};
// usb: with nothing after it
inline constexpr TLocStr lsCliUsbNoSerial = {"%s usb: needs the adapter's serial number",
                                             "%s usb: нужен серийный номер адаптера"};
// several devices at once ask nothing: the flags must answer every question before anything is sent
inline constexpr TLocStr lsCliSeveralNeedAnswers = {
    "with several devices sync asks nothing: give --yes and --update-correction or --keep-correction",
    "с несколькими устройствами sync ничего не спрашивает: укажите --yes и --update-correction или --keep-correction"};
// calibrate: the rate measured (ppm ± ppm, s/day ± s/day, the answers fitted, seconds), and the correction values
inline constexpr TLocStr lsCliCalibrationRate = {
    "Rate: %.3F ± %.3F ppm (%.3F ± %.3F s/day; above zero the device runs fast), %d answers over %.0F s",
    "Ход: %.3F ± %.3F ppm (%.3F ± %.3F с/сутки; больше нуля - часы спешат), %d ответов за %.0F с"};
inline constexpr TLocStr lsCliCalibrationValues = {"Correction value: %d now, %d to cancel the rate",
                                                   "Величина коррекции: сейчас %d, для компенсации хода %d"};
inline constexpr TLocStr lsCliSeveralNeedCalibrationAnswer = {
    "with several devices calibrate asks nothing: give --yes (write) or --keep-correction (measure only)",
    "с несколькими устройствами calibrate ничего не спрашивает: укажите --yes (записать) или --keep-correction (только измерить)"};
