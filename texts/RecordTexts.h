#pragma once
// The texts of the record file: a record that cannot be written (zelctl's warning, the window's box)
// and zelctl records' own messages.
// Each text is an English/Russian pair; format strings use the syntax of platform/Format.h.
#include "texts/LocStr.h"

// the file, then the system's text
inline constexpr TLocStr lsCliRecordNotWritten = {"cannot write the record of this operation to %s: %s",
                                                  "не удалось добавить запись об операции в журнал %s: %s"};
// the window says it once; the operation itself has run
inline constexpr TLocStr lsRecordNotWritten = {
    "Cannot write the record of this operation to %s: %s\r\n\r\n"
    "The operations work as before. Until a record can be written again, this is not shown again.",
    "Не удалось добавить запись об операции в журнал %s: %s\r\n\r\n"
    "Операции работают как прежде. Пока запись снова не удастся добавить, это сообщение не появится."};
// zelctl records
inline constexpr TLocStr lsCliNoRecords = {"no records in %s", "в журнале %s нет записей"};
inline constexpr TLocStr lsCliNoMatchingRecords = {"no records in %s match", "в журнале %s нет подходящих записей"};
// the count of lines, then the file
inline constexpr TLocStr lsCliInvalidRecords = {"skipped lines of %1:s that are not records: %0:d",
                                                "пропущено строк журнала %1:s, не являющихся записями: %0:d"};
// the database is away: the count of records that wait, the spool file, the database (password masked),
// then why
inline constexpr TLocStr lsCliRecordsWaiting = {
    "the record database %2:s does not answer (%3:s): %0:d record(s) wait in %1:s and go there when it answers",
    "база журнала %2:s не отвечает (%3:s): записей ждут в %1:s: %0:d; они будут отправлены, когда она ответит"};
inline constexpr TLocStr lsRecordsWaiting = {
    "The record database %2:s does not answer: %3:s\r\n\r\n"
    "%0:d record(s) wait in %1:s and go there when it answers. The operations work as before. "
    "Until a record reaches the database again, this is not shown again.",
    "База журнала %2:s не отвечает: %3:s\r\n\r\n"
    "Записей ждут в %1:s: %0:d; они будут отправлены, когда база ответит. Операции работают как прежде. "
    "Пока запись снова не дойдёт до базы, это сообщение не появится."};
// records import: the records of the file, the file, those new to the store, the store
inline constexpr TLocStr lsCliImported = {"%0:d record(s) of %1:s, %2:d of them new to %3:s",
                                          "записей в %1:s: %0:d, из них новых для %3:s: %2:d"};
// a store that cannot be read: the store (password masked) and why
inline constexpr TLocStr lsCliStoreUnreadable = {"cannot read the records of %s: %s",
                                                 "не удалось прочитать журнал %s: %s"};
// a table of records wider than the terminal it is printed on wraps its rows
inline constexpr TLocStr lsCliTableTooWide = {
    "The table is wider than the terminal: --csv or --json give every column of a record on one line",
    "Таблица шире терминала: --csv или --json выводят все столбцы записи в одной строке"};
