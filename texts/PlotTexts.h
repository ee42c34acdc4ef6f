#pragma once
// The texts of the pictures: the calibration as it runs (the window, zelctl calibrate --plot) and a
// device's history drawn from its records (zelctl records --plot).
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

// ---- the calibration
inline constexpr TLocStr lsPlotCalibrationTitle = {"Rate of the device clock", "Ход часов устройства"};
// the estimate so far: rate, its uncertainty (one standard deviation), the same in s/day
inline constexpr TLocStr lsPlotRateNote = {"Rate %.3F ± %.3F ppm (%.2F s/day)", "Ход %.3F ± %.3F ppm (%.2F с/сутки)"};
// the device's correction value now, and the one the run would write with the estimate so far
inline constexpr TLocStr lsPlotCorrectionNote = {"Correction value: %d now, %d to write",
                                                 "Величина коррекции: сейчас %d, к записи %d"};
inline constexpr TLocStr lsPlotTimeNote = {"Elapsed %d:%.2d, remaining %d:%.2d", "Прошло %d:%.2d, осталось %d:%.2d"};
inline constexpr TLocStr lsPlotMeasuredNote = {"Measured for %d:%.2d", "Измерено за %d:%.2d"};
inline constexpr TLocStr lsPlotNoEstimate = {"waiting for the first estimate", "ожидание первой оценки"};
inline constexpr TLocStr lsPlotElapsedAxis = {"Elapsed, min", "Прошло, мин"};
inline constexpr TLocStr lsPlotRateAxis = {"Rate, ppm", "Ход, ppm"};
inline constexpr TLocStr lsPlotDriftAxis = {"s/day", "с/сутки"};
inline constexpr TLocStr lsPlotEstimate = {"estimate", "оценка"};
inline constexpr TLocStr lsPlotUncertainty = {"uncertainty (±1σ)", "погрешность (±1σ)"};

// ---- a device's history
// the device: an adapter's serial number or a port
inline constexpr TLocStr lsPlotHistoryTitle = {"History of %s", "История %s"};
inline constexpr TLocStr lsPlotHistoryRange = {"%d records, %s to %s (UTC)", "Записей: %d, с %s по %s (UTC)"};
inline constexpr TLocStr lsPlotDateAxis = {"Date (UTC)", "Дата (UTC)"};
inline constexpr TLocStr lsPlotDeviationAxis = {"Deviation from the PC clock, s", "Отклонение от часов компьютера, с"};
inline constexpr TLocStr lsPlotCorrectionAxis = {"Correction value", "Величина коррекции"};
inline constexpr TLocStr lsPlotTimeReads = {"time read", "чтение времени"};
inline constexpr TLocStr lsPlotSyncs = {"synchronisation", "синхронизация"};
inline constexpr TLocStr lsPlotCorrections = {"correction written", "записанная коррекция"};
inline constexpr TLocStr lsPlotRates = {"rate measured (±1σ)", "измеренный ход (±1σ)"};
inline constexpr TLocStr lsPlotNothing = {"none recorded", "нет записей"};

// ---- zelctl's pictures
inline constexpr TLocStr lsCliPlotWritten = {"picture written to %s", "рисунок записан в %s"};
// the file, then the system's text
inline constexpr TLocStr lsCliPlotNotWritten = {"cannot write the picture to %s: %s", "не удалось записать рисунок в %s: %s"};
// the count of devices
inline constexpr TLocStr lsCliPlotSeveral = {
    "the records hold %d devices: --plot needs a folder or a pattern with * to write one picture a device",
    "в журнале %d устройств: для --plot нужна папка или шаблон со * - по рисунку на устройство"};
inline constexpr TLocStr lsCliPlotNoDevice = {"no records of a device to draw", "нет записей устройств для рисунка"};
