#pragma once
// The serial port's own text and the hints shown after a port cannot be used.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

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
inline constexpr TLocStr lsHintBusyBy = {
    "%s (pid %d) has the port open: close it (or end it: kill %1:d) and try again.",
    "Порт открыт программой %s (pid %d): закройте её (или завершите: kill %1:d) и повторите."};
inline constexpr TLocStr lsHintBusyByPid = {
    "The process with pid %d has the port open: end it (kill %0:d) and try again.",
    "Порт открыт процессом с pid %d: завершите его (kill %0:d) и повторите."};
inline constexpr TLocStr lsHintLockFile = {"Lock file: %s.", "Файл блокировки: %s."};
inline constexpr TLocStr lsHintGone = {"The device was disconnected: plug it in again and repeat.",
                                       "Устройство отключилось: подключите его снова и повторите."};
