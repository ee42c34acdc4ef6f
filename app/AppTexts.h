#pragma once
// Captions and hints of the main window, and the About text. The shell's message texts are in device/Texts.h.
#include "platform/LocStr.h"

// "zellab.example" is the short site name of the project's workshop, the same in both languages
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
