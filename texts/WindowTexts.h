#pragma once
// The window's captions, hints, file dialog and About text, and its settings messages.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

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
inline constexpr TLocStr lsCalibrate = {"Calibrate the rate", "Калибровка хода"};
inline constexpr TLocStr lsCalibrateHint = {
    "Measure the rate of the device clock against the PC clock for 10 minutes, then correct it",
    "Измерить ход часов устройства относительно часов компьютера за 10 минут и скорректировать его"};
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

// the About box's first line: the program and its version
inline constexpr TLocStr lsAboutVersion = {"zel-setup %s", "zel-setup %s"};
inline constexpr TLocStr lsAbout = {
    "Author: Fedot Chasovkin\r\n"
    "2026, Zelgorod, Russia\r\n"
    "\r\n"
    "https://zellab.example/",
    "Автор: Федот Часовкин\r\n"
    "2026, Зелгород, Россия\r\n"
    "\r\n"
    "https://zellab.example/"};
