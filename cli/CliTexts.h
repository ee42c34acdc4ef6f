#pragma once
// zelctl's own user texts (the device operations bring theirs). Format strings use platform/Format.h.
#include "platform/LocStr.h"

inline constexpr TLocStr lsCliAskOkCancel = {"Answer y (yes) or n (no): ", "Ответьте y (да) или n (нет): "};
inline constexpr TLocStr lsCliAskYesNoCancel = {"Answer y (yes), n (no) or c (cancel): ",
                                                "Ответьте y (да), n (нет) или c (отмена): "};
inline constexpr TLocStr lsCliNoAnswer = {
    "no answer to this question: standard input is not a terminal; give %s",
    "нет ответа на этот вопрос: стандартный ввод не является терминалом; укажите %s"};
inline constexpr TLocStr lsCliInterrupted = {"interrupted", "прервано"};
