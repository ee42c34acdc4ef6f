/*
 * Holds constant English and Russian text pairs that describe a command-line tool; there is no
 * logic here, so the behaviour they promise lives in the code that parses the options and runs the
 * operations. English comes first in each pair, Russian second. The entries lean on one another:
 * some say "below", "the same" or "answer it" and make sense only when printed in this order.
 * Defaults, ranges and exit codes recur in several entries, so a changed number has to be followed
 * through the others and through both languages. Flags, JSON keys and placeholders such as FILE
 * are spelled alike in both languages.
 */
#pragma once
// zelctl's help: the operations, the options and the paragraphs around them. Lines are joined by
// '\n'; the help indents an operation's or option's further lines under its first.
#include "texts/LocStr.h"

// Adjacent literals are joined by the compiler with nothing between them, so the "\n" inside the
// quotes is the only line break, and without it two words would run together. The comma after the
// English text separates the languages: without it both would become one string. As in the other
// entries, the last line has no "\n", which leaves the final line end to whoever prints the text.
inline constexpr TLocStr lsHelpIntro = {
    "zelctl: sets up a ZEL real-time clock device over a serial port, from a shell.\n"
    "It runs the very operations of the zel-setup window, with the same texts and rules.",
    "zelctl: настройка устройства часов реального времени ZEL через последовательный порт из командной строки.\n"
    "Выполняет те же операции, что и окно zel-setup, с теми же текстами и правилами."};
inline constexpr TLocStr lsHelpOperations = {"Operations:", "Операции:"};
inline constexpr TLocStr lsHelpOptions = {"Options:", "Параметры:"};

// the operations
inline constexpr TLocStr lsHelpPorts = {
    "list the serial ports as the window's list shows them, one \"port: description\" a line",
    "список последовательных портов, как в списке окна, по одному \"порт: описание\" в строке"};
inline constexpr TLocStr lsHelpTest = {"ask the device for its firmware version and date",
                                       "запросить у устройства версию и дату прошивки"};
inline constexpr TLocStr lsHelpTime = {
    "read the device clock: its time, the deviation from the PC clock, the last synchronisation",
    "прочитать часы устройства: время, отклонение от часов компьютера, последнюю синхронизацию"};
// Two cases hide behind one operation. A first synchronisation asks a question that --yes answers;
// a repeated one asks about the correction value, answered by --update-correction or
// --keep-correction. The option texts below refer to these two questions, so the distinction has
// to stay visible here.
inline constexpr TLocStr lsHelpSync = {
    "set the device clock to the PC clock; on a repeated synchronisation, first judge whether\n"
    "one is needed, show the drift since the last one and offer to update the correction value",
    "установить часы устройства по часам компьютера; при повторной синхронизации сначала решить,\n"
    "нужна ли она, показать уход с прошлой и предложить обновить значение коррекции"};
// The waiting and the version request in the second half are what --no-verify leaves out; the
// writing itself is the same with or without that flag.
inline constexpr TLocStr lsHelpFlash = {
    "write the firmware in the Intel HEX file FILE through the device's bootloader, then\n"
    "wait for the new firmware to start and ask its version",
    "записать прошивку из файла Intel HEX FILE через загрузчик устройства, затем\n"
    "дождаться запуска новой прошивки и запросить её версию"};
// The 10 minutes are the default that lsHelpMinutes states again, so the two change together.
// Writing the value needs a yes, from the flag or the terminal, and the time is set after it;
// --keep-correction stops after the printed measurement.
inline constexpr TLocStr lsHelpCalibrate = {
    "measure the rate of the device clock against the PC clock on the line (10 minutes\n"
    "unless --minutes says otherwise), print it with its uncertainty and the correction\n"
    "value that cancels it, then with --yes (or a yes at the terminal) write that value and\n"
    "set the time as sync does; --keep-correction measures only",
    "измерить ход часов устройства относительно часов компьютера по линии (10 минут,\n"
    "если --minutes не задаёт иного), вывести его с погрешностью и значение коррекции,\n"
    "которое его устраняет, затем с --yes (или ответом \"да\" в терминале) записать это значение\n"
    "и установить время, как sync; --keep-correction только измеряет"};
// No port is opened, so this operation takes its limits from --page-size and --pages instead of a
// device. An image that does not fit gives exit code 4, as lsHelpExitCodes says.
inline constexpr TLocStr lsHelpCheck = {
    "load the Intel HEX file FILE without a device: its first address, its length and the\n"
    "pages it needs, and whether it fits the device",
    "загрузить файл Intel HEX FILE без устройства: начальный адрес, длина, нужные\n"
    "страницы и помещается ли прошивка в устройство"};
// In "records import FILE" the two names play different parts: FILE is the source that is read,
// and the store given by --record is the destination that grows. Without import, --record names
// what is printed. The table, --json and --csv are three forms of the same records.
inline constexpr TLocStr lsHelpRecords = {
    "print the records of the device operations: a table (time, operation, port, the\n"
    "adapter's serial number, ok, the outcome and the main figure), or with --json the\n"
    "stored lines (JSON Lines), or with --csv CSV with a header row; records import FILE\n"
    "adds the records of the record file FILE to the store that --record names",
    "вывести записи операций с устройствами: таблицу (время, операция, порт, серийный\n"
    "номер адаптера, ok, исход и главная величина), с --json сохранённые строки\n"
    "(JSON Lines), с --csv CSV со строкой заголовков; records import FILE добавляет\n"
    "записи из файла записей FILE в хранилище, указанное --record"};

// the options
inline constexpr TLocStr lsHelpPort = {
    "test, time, sync, flash, calibrate: the serial port (/dev/ttyUSB0, or ttyUSB0 for\n"
    "/dev/ttyUSB0; COM3 on Windows), opened exactly as the window opens it: 38400 baud 8N1,\n"
    "for exclusive use; usb:SERIAL names the USB adapter with that serial number wherever it\n"
    "is plugged (exit 3 when none has it, 2 when several do; see zelctl ports --json);\n"
    "records: the records of that port only, usb:SERIAL those of that adapter on any port",
    "test, time, sync, flash, calibrate: последовательный порт (/dev/ttyUSB0 или ttyUSB0 для\n"
    "/dev/ttyUSB0; COM3 в Windows), открывается так же, как в окне: 38400 бод 8N1,\n"
    "для исключительного доступа; usb:SERIAL называет USB-адаптер с этим серийным номером,\n"
    "куда бы он ни был подключён (код 3, если такого нет, 2, если их несколько; см. zelctl ports --json);\n"
    "records: записи только этого порта, usb:SERIAL записи этого адаптера на любом порту"};
// "Below" points at the search described at the end of lsHelpSeveral, so that paragraph has to be
// printed after the options. The difference is that --all takes what the search finds, however
// many, while the search alone accepts exactly one.
inline constexpr TLocStr lsHelpAll = {
    "test, time, sync, flash, calibrate: every port the automatic choice below would consider",
    "test, time, sync, flash, calibrate: все порты, которые рассматривает автоматический выбор (ниже)"};
// The default en corresponds to the first text of each pair.
inline constexpr TLocStr lsHelpLang = {"the language of the texts (default en)", "язык текстов (по умолчанию en)"};
// Standard output then carries the JSON in place of the status lines, so a script can parse it,
// while messages still go to standard error as lsHelpOutput describes. "Below" refers to
// lsHelpJsonKeys and the entries after it.
inline constexpr TLocStr lsHelpJson = {
    "print one JSON object with the decoded results on standard output instead\n"
    "of the status lines (keys below)",
    "вывести в стандартный вывод один объект JSON с расшифрованными результатами вместо\n"
    "строк состояния (ключи ниже)"};
// In the sample, 0.012 means twelve milliseconds after zelctl started, not after the port was
// opened. Wrapping is by bytes, so a chunk of 40 bytes takes three lines of 16, 16 and 8. The
// quotes inside the text are escaped, and the two spaces before "version request" set the
// explanation apart from the hex.
inline constexpr TLocStr lsHelpVerbose = {
    "print the bytes on the line on standard error, one chunk a line (wrapped\n"
    "after 16 bytes): \"> 0.012 43 01 56 53  version request\", \"<\" for the\n"
    "device's answers; seconds since zelctl started, then the bytes in hex, then\n"
    "what they are",
    "выводить байты на линии в стандартный поток ошибок, по порции в строке (перенос\n"
    "после 16 байт): \"> 0.012 43 01 56 53  version request\", \"<\" для ответов\n"
    "устройства; секунды с запуска zelctl, затем байты в шестнадцатеричном виде, затем\n"
    "что они означают"};
// "The same" means the byte lines of lsHelpVerbose, so this entry has to follow that one. The "# "
// prefix lets a reader of the file tell status texts and messages from lines of bytes, which begin
// with ">" or "<".
inline constexpr TLocStr lsHelpLog = {
    "write the same into FILE, headed by zelctl's version and the port, with the\n"
    "status texts and messages in between as \"# ...\" lines",
    "записывать то же в FILE, с версией zelctl и портом в начале и текстами\n"
    "состояния и сообщениями между ними в строках \"# ...\""};
// A hint survives only together with its error; the other message kinds listed in lsHelpOutput are
// dropped along with the status lines.
inline constexpr TLocStr lsHelpQuiet = {
    "print errors only (and the hint that comes with one): no status lines, no\n"
    "info, warning or progress lines",
    "выводить только ошибки (и подсказку к ним): без строк состояния,\n"
    "сведений, предупреждений и хода выполнения"};
// For sync this covers the first synchronisation only. On a device that was synchronised before,
// the open question is the one about the correction value, which needs one of the next two flags.
inline constexpr TLocStr lsHelpYes = {
    "sync: answer the first synchronisation's question with OK; calibrate: write\n"
    "the new correction value and set the time",
    "sync: ответить OK на вопрос первой синхронизации; calibrate: записать\n"
    "новое значение коррекции и установить время"};
inline constexpr TLocStr lsHelpUpdateCorrection = {
    "sync: answer the repeated synchronisation's question with Yes (write a new\n"
    "correction value from the drift, then set the time)",
    "sync: ответить \"Да\" на вопрос повторной синхронизации (записать новое\n"
    "значение коррекции по уходу, затем установить время)"};
// "Answer it" refers to the question named in lsHelpUpdateCorrection, so this entry has to come
// directly after that one. The effect differs by operation: sync still sets the time, calibrate
// changes nothing on the device.
inline constexpr TLocStr lsHelpKeepCorrection = {
    "sync: answer it with No (set the time, keep the correction value); calibrate:\n"
    "measure only, write nothing",
    "sync: ответить на него \"Нет\" (установить время, оставить значение коррекции); calibrate:\n"
    "только измерить, ничего не записывать"};
// A longer run narrows the result, because a fixed timing error is spread over more time: 1 ms
// over 600 s is about 1.7 ppm, over 60 s about 17 ppm. A fraction such as 2.5 means 150 seconds.
inline constexpr TLocStr lsHelpMinutes = {
    "calibrate: how long to measure, in minutes (a fraction too; default 10)",
    "calibrate: сколько измерять, в минутах (можно дробное; по умолчанию 10)"};
// A clock value is uncertain by the time its exchange took, so the quickest exchange gives the
// tightest reading. With three reads of 30, 12 and 20 ms the second is kept and 12 ms is printed;
// the reads are not averaged.
inline constexpr TLocStr lsHelpSamples = {
    "time: read the clock N times (1..100) and keep the read with the shortest\n"
    "round trip; prints that round trip",
    "time: прочитать часы N раз (1..100) и оставить чтение с наименьшим\n"
    "временем обмена; выводит это время"};
inline constexpr TLocStr lsHelpNoVerify = {
    "flash: do not wait for the new firmware and ask its version after the run",
    "flash: не ждать новую прошивку и не запрашивать её версию после записи"};
// Together with the default of lsHelpPages this gives 128 * 120 = 15360 bytes. An image that
// starts on a page boundary and has 15361 bytes needs 121 pages and does not fit.
inline constexpr TLocStr lsHelpPageSize = {
    "check: the device's page size in bytes (even, 2..510; default 128)",
    "check: размер страницы устройства в байтах (чётный, 2..510; по умолчанию 128)"};
inline constexpr TLocStr lsHelpPages = {"check: the pages the device offers (1..255; default 120)",
                                        "check: число страниц устройства (1..255; по умолчанию 120)"};
// The odbc: prefix separates a connection string from a file name, so the rest of the argument is
// passed on as a connection and not opened as a path. ZELCTL_RECORD takes the same two forms when
// this option is absent.
inline constexpr TLocStr lsHelpRecord = {
    "test, time, sync, flash, calibrate: append the operation's record to FILE\n"
    "instead of the record file; records: read FILE. odbc:CONNECTION (an ODBC\n"
    "connection string, odbc:DSN=line7) names a shared database instead",
    "test, time, sync, flash, calibrate: дописать запись операции в FILE\n"
    "вместо файла записей; records: читать FILE. odbc:CONNECTION (строка\n"
    "подключения ODBC, odbc:DSN=line7) указывает общую базу данных"};
inline constexpr TLocStr lsHelpNoRecord = {"test, time, sync, flash, calibrate: write no record",
                                           "test, time, sync, flash, calibrate: не делать записи"};
// DATE itself is included. The trailing Z marks UTC, the zone of the time field in the records: at
// UTC+3, a cut at 17:26:46 local time is typed as 14:26:46Z.
inline constexpr TLocStr lsHelpSince = {
    "records: those from DATE on: a day (2026-12-14) or a time in UTC\n"
    "(2026-12-14T14:26:46Z)",
    "records: записи начиная с DATE: день (2026-12-14) или время UTC\n"
    "(2026-12-14T14:26:46Z)"};
// Flattening joins the outer and inner names with an underscore, since a CSV cell cannot hold an
// object: serial inside adapter becomes adapter_serial, version inside firmware becomes
// firmware_version.
inline constexpr TLocStr lsHelpCsv = {
    "records: CSV (RFC 4180) instead of the table, a column per field, objects\n"
    "flattened (adapter_serial, firmware_version)",
    "records: CSV (RFC 4180) вместо таблицы, по столбцу на поле, объекты\n"
    "развёрнуты (adapter_serial, firmware_version)"};
// Several devices need several files, hence the folder or the pattern: with plots/history-*.svg a
// device named line7 is drawn into plots/history-line7.svg. Taking the adapter's serial number
// before the port keeps one history together when the adapter moves to another port. The Russian
// text has one line fewer than the English, so a printer can't rely on equal line counts.
inline constexpr TLocStr lsHelpPlot = {
    "calibrate: draw the rate estimate over the run with its uncertainty band, the\n"
    "correction value and the time measured into FILE.svg at the end; records: draw\n"
    "each device's history (the deviation found at each time read and sync, the\n"
    "correction values written, the rates measured with their uncertainties, over\n"
    "calendar time) instead of printing the records. A device is the USB adapter\n"
    "(by its serial number) or else the port. With several devices give a folder\n"
    "(one NAME.svg a device) or a pattern with * for the device's name\n"
    "(plots/history-*.svg)",
    "calibrate: нарисовать оценку хода за время измерения с полосой погрешности,\n"
    "значение коррекции и измеренное время в FILE.svg в конце; records: нарисовать\n"
    "историю каждого устройства (отклонение при каждом чтении времени и синхронизации,\n"
    "записанные значения коррекции, измеренный ход с погрешностью по календарному\n"
    "времени) вместо вывода записей. Устройство — USB-адаптер (по серийному номеру)\n"
    "или иначе порт. Для нескольких устройств укажите папку (по NAME.svg на\n"
    "устройство) или шаблон с * на месте имени устройства (plots/history-*.svg)"};
inline constexpr TLocStr lsHelpHelp = {"this text", "этот текст"};
// "Own" sets this apart from the firmware version that the test operation asks the device for.
inline constexpr TLocStr lsHelpVersion = {"zelctl's own version", "версия самой zelctl"};

// the paragraphs after the options
inline constexpr TLocStr lsHelpSeveral = {
    "Several -p, or --all: the operation runs on every device at once, one thread a device. Off a\n"
    "terminal every line names its port (\"[ttyUSB3] page 12/59 (20%)\"); on a terminal each device\n"
    "has one progress line, redrawn in place; --json prints one object a device, one a line, in the\n"
    "order the ports were given. A device that fails fails alone; the exit code is the highest of\n"
    "the devices' codes. sync and calibrate ask nothing then: sync needs --yes and --update-correction\n"
    "or --keep-correction, calibrate --yes or --keep-correction, else exit 2 before anything is sent;\n"
    "a bad firmware file stops the run before any device is touched (exit 4). The same device given\n"
    "twice, under any two of its names, is a usage error.\n"
    "Without --port, the environment variable ZELCTL_PORT names it. Without either, zelctl looks for\n"
    "the device: on Linux the USB and ACM serial adapters (/dev/ttyUSB*, /dev/ttyACM*) and the virtual\n"
    "ports that programs such as zel-sim register, on Windows the COM ports the system lists. Exactly\n"
    "one found: zelctl uses it and says so (\"info: using port ...\"); several: it lists them and\n"
    "stops (exit 2); none: exit 3.",
    "Несколько -p или --all: операция выполняется на всех устройствах сразу, по потоку на устройство.\n"
    "Не в терминале каждая строка называет свой порт (\"[ttyUSB3] page 12/59 (20%)\"); в терминале у\n"
    "каждого устройства одна строка хода, перерисовываемая на месте; --json выводит по объекту на\n"
    "устройство, по одному в строке, в порядке указания портов. Отказ устройства касается только его;\n"
    "код завершения — наибольший из кодов устройств. sync и calibrate тогда ничего не спрашивают: sync\n"
    "нужны --yes и --update-correction или --keep-correction, calibrate --yes или --keep-correction,\n"
    "иначе код 2 до всякой передачи; негодный файл прошивки останавливает запуск до обращения к\n"
    "устройствам (код 4). Одно устройство, указанное дважды под любыми двумя именами, — ошибка вызова.\n"
    "Без --port порт задаёт переменная окружения ZELCTL_PORT. Без обоих zelctl ищет устройство: в Linux\n"
    "USB- и ACM-адаптеры (/dev/ttyUSB*, /dev/ttyACM*) и виртуальные порты, которые регистрируют\n"
    "программы вроде zel-sim, в Windows COM-порты из списка системы. Найден ровно один: zelctl\n"
    "использует его и сообщает об этом (\"info: using port ...\"); несколько: перечисляет их и\n"
    "останавливается (код 2); ни одного: код 3."};
// Status on standard output and messages on standard error let a script redirect them separately.
// Two endings without an answer differ: declining at the terminal is a choice and gives 0, having
// no terminal to ask gives 2. Progress off a terminal is thinned to tenths: with 59 pages, page 11
// is 18.6% and prints nothing, page 12 is 20.3% and prints "page 12/59 (20%)".
inline constexpr TLocStr lsHelpOutput = {
    "Output: the status texts go to standard output, one a line; messages go to standard error as\n"
    "\"error: ...\", \"hint: ...\", \"warning: ...\" and \"info: ...\", questions as \"question: ...\" followed by\n"
    "\"answer: ...\". A question that no flag answers is asked at the terminal when standard input is one;\n"
    "otherwise zelctl refuses it (exit 2) and sends nothing more. Give both --yes and one of the\n"
    "correction flags when the device may or may not have been synchronised before. A question declined\n"
    "at the terminal ends the run without a change (exit 0). sync warns when the PC clock is not\n"
    "synchronised with a time server or may be off by more than 0.1 s. flash shows its progress on\n"
    "standard error: on a terminal a bar with the pages written, percent, elapsed time and page bytes\n"
    "per second; otherwise a line \"page N/M (P%)\" at the start and at every further tenth.",
    "Вывод: тексты состояния идут в стандартный вывод, по одному в строке; сообщения — в стандартный\n"
    "поток ошибок как \"error: ...\", \"hint: ...\", \"warning: ...\" и \"info: ...\", вопросы как\n"
    "\"question: ...\" и затем \"answer: ...\". Вопрос, на который не отвечает ни один флаг, задаётся в\n"
    "терминале, если стандартный ввод — терминал; иначе zelctl отказывается (код 2) и больше ничего не\n"
    "передаёт. Указывайте и --yes, и один из флагов коррекции, если неизвестно, синхронизировалось ли\n"
    "устройство раньше. Отказ на вопрос в терминале завершает запуск без изменений (код 0). sync\n"
    "предупреждает, если часы компьютера не синхронизированы с сервером времени или могут ошибаться\n"
    "больше чем на 0,1 с. flash показывает ход в стандартном потоке ошибок: в терминале полосу с\n"
    "записанными страницами, процентом, прошедшим временем и байтами страниц в секунду; иначе строку\n"
    "\"page N/M (P%)\" в начале и на каждой следующей десятой части."};
// Ends in a semicolon because the list goes on: these are the shared keys, and the keys of the
// single operations are printed after them.
inline constexpr TLocStr lsHelpJsonKeys = {
    "--json keys: operation, port, ok, exit_code, status (the last status text), interrupted, messages;",
    "Ключи --json: operation, port, ok, exit_code, status (последний текст состояния), interrupted, messages;"};
// Two units describe the same kind of error: a day has 86400 s, so 1 ppm is 0.0864 s/day and a
// drift of 2 s/day is about 23 ppm. A null means "not reached" and must stay distinct from 0,
// which is a valid deviation or rate.
inline constexpr TLocStr lsHelpJsonNull = {
    "Values that the run did not reach are null. Times are in seconds, drift in s/day, rates in ppm;\n"
    "device_time and last_sync are the device's local time; correction_written is the value written\n"
    "(null when none was); the record of a run has the same names for the same values.",
    "Значения, до которых запуск не дошёл, равны null. Время в секундах, уход в с/сутки, ход в ppm;\n"
    "device_time и last_sync — местное время устройства; correction_written — записанное значение\n"
    "(null, если ничего не записано); в записи запуска те же значения под теми же именами."};
inline constexpr TLocStr lsHelpJsonPorts = {"ports [{port, description}]", "ports [{port, description}]"};
// The bracket takes back three of the shared keys of lsHelpJsonKeys, since check opens no port.
// Its remark would be wrong if those keys were added to the output of check.
inline constexpr TLocStr lsHelpJsonCheck = {
    "file, first_address, end_address, bytes, page_size, pages_available, pages, fits (no port, status,\n"
    "interrupted)",
    "file, first_address, end_address, bytes, page_size, pages_available, pages, fits (без port, status,\n"
    "interrupted)"};
// Failed runs are recorded too, so a reader has to look at ok or outcome before trusting that the
// other values are present. The operation's keys keep their --json names, which ties this text to
// lsHelpJsonKeys and lsHelpJsonNull. Failing to write the record does not turn a successful run
// into a failed one. Each backslash of the Windows path is doubled in the source; a single one
// would start an escape sequence.
inline constexpr TLocStr lsHelpRecordsFile = {
    "Records: every run of test, time, sync, flash and calibrate, whether it succeeded or not, appends one JSON\n"
    "line to the record file (Linux: $XDG_DATA_HOME/zel-setup/records.jsonl, ~/.local/share/... without\n"
    "it; Windows: %LOCALAPPDATA%\\zel-setup\\records.jsonl), which the zel-setup window appends to as\n"
    "well: time (UTC), program, version, operation, port, adapter ({vid, pid, serial} of the USB\n"
    "adapter, or null), ok, exit_code, outcome (\"done\", \"no-connection\", \"port-not-opened\" ...),\n"
    "firmware ({version, date} the device reported, or null), then the operation's keys as --json\n"
    "names them (flash adds file_sha256 and retries). A record that cannot be written is a warning only.",
    "Записи: каждый запуск test, time, sync, flash и calibrate, удачный или нет, дописывает одну строку JSON\n"
    "в файл записей (Linux: $XDG_DATA_HOME/zel-setup/records.jsonl, без неё ~/.local/share/...;\n"
    "Windows: %LOCALAPPDATA%\\zel-setup\\records.jsonl), куда дописывает и окно zel-setup: time (UTC),\n"
    "program, version, operation, port, adapter ({vid, pid, serial} USB-адаптера или null), ok, exit_code,\n"
    "outcome (\"done\", \"no-connection\", \"port-not-opened\" ...), firmware ({version, date}, что сообщило\n"
    "устройство, или null), затем ключи операции, как их называет --json (flash добавляет file_sha256\n"
    "и retries). Запись, которую не удалось сделать, — только предупреждение."};
// The interruption takes effect between requests, not inside one, so the device is not left with
// half a request on the line. Such a run ends with code 130. For sync the order matters: if Ctrl-C
// comes before the question, nothing is sent after it.
inline constexpr TLocStr lsHelpCtrlC = {
    "Ctrl-C asks nothing: a flashing run ends at its next cancel check, before its next request; a\n"
    "calibration ends its measurement with nothing written; test,\n"
    "time and sync finish the exchange in flight (at most a few tenths of a second), sync sends nothing\n"
    "after a question that Ctrl-C came before. The port is closed either way.",
    "Ctrl-C ничего не спрашивает: прошивка прекращается при следующей проверке отмены, до следующего\n"
    "запроса; калибровка завершает измерение, ничего не записав; test, time и sync завершают текущий\n"
    "обмен (не более нескольких десятых секунды), sync ничего не передаёт после вопроса, до которого\n"
    "пришёл Ctrl-C. Порт закрывается в любом случае."};
// The other entries quote these numbers, so a changed code has to be changed there as well. The
// spaces keep a column: two in front, then the code padded so that its text begins at the eighth
// character, for 0 as for 130; the continuation line under 4 starts with seven spaces for the same
// reason.
inline constexpr TLocStr lsHelpExitCodes = {
    "Exit codes:\n"
    "  0    success\n"
    "  1    the device refused or did not answer (the status text says why)\n"
    "  2    usage error, a question that no flag answers without a terminal, or several ports to choose from\n"
    "  3    the port could not be opened, or no port was found\n"
    "  4    bad firmware file (missing, unreadable, not Intel HEX; for check also too large for the pages),\n"
    "       or a record file that records cannot read, or a picture that --plot cannot write\n"
    "  130  interrupted by Ctrl-C",
    "Коды завершения:\n"
    "  0    успех\n"
    "  1    устройство отказало или не ответило (почему — говорит текст состояния)\n"
    "  2    ошибка вызова, вопрос без ответа флагом вне терминала или несколько портов на выбор\n"
    "  3    порт не удалось открыть или порт не найден\n"
    "  4    негодный файл прошивки (нет, не читается, не Intel HEX; для check ещё и слишком велик),\n"
    "       или файл записей, который records не может прочитать, или рисунок, который --plot не может записать\n"
    "  130  прервано по Ctrl-C"};
// The variables are fallbacks: --port and --record win over ZELCTL_PORT and ZELCTL_RECORD. The two
// XDG variables only move folders and have defaults of their own, /tmp/zel-ports-<uid> here and
// ~/.local/share in lsHelpRecordsFile.
inline constexpr TLocStr lsHelpEnvironment = {
    "Environment: ZELCTL_PORT, the port when no --port is given; XDG_RUNTIME_DIR, whose zel-ports folder\n"
    "holds the virtual ports (/tmp/zel-ports-<uid> without it); XDG_DATA_HOME, where the record file is;\n"
    "ZELCTL_RECORD, the record file or odbc:CONNECTION when no --record is given.\n"
    "No settings file is read or written.",
    "Окружение: ZELCTL_PORT — порт, если --port не указан; XDG_RUNTIME_DIR, в папке zel-ports которой\n"
    "лежат виртуальные порты (без неё /tmp/zel-ports-<uid>); XDG_DATA_HOME — где файл записей;\n"
    "ZELCTL_RECORD — файл записей или odbc:CONNECTION, если --record не указан.\n"
    "Файл настроек не читается и не пишется."};
