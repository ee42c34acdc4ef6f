// zelctl's progress on a terminal of a given width: the redrawn line never wraps (a wrapped line is
// not drawn over, and every redraw starts a new one), Cyrillic counted as one column a character;
// page lines live in the bar on a terminal; off a terminal a calibration prints a line a tenth.
#include <sys/ioctl.h>

#include <cstdio>

#include "ZelctlFixture.h"
#include "cli/ConsoleUI.h"
#include "cli/MultiDevice.h"
#include "platform/Format.h"
#include "texts/FlashTexts.h"

namespace {

// the pieces of terminal output between carriage returns and line feeds, control sequences left out
std::vector<std::string> ScreenPieces(const std::string& output)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\r' || c == '\n') {
            pieces.emplace_back();
        } else if (c == '\x1b') {
            while (i + 1 < output.size() && !std::isalpha(static_cast<unsigned char>(output[i + 1])))
                ++i;
            ++i;  // the sequence's final letter
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

// the widest progress line in columns (a bar, with the device's prefix on a board), with the line;
// finished lines (a question, a result) may wrap as any text does
std::pair<int, std::string> Widest(const std::string& output)
{
    static const std::regex bar(R"((\[[^\]]*\] )?\[[#-]+\].*)");
    std::pair<int, std::string> widest{0, ""};
    for (const std::string& piece : ScreenPieces(output))
        if (std::regex_match(piece, bar))
            widest = std::max(widest, std::make_pair(TextColumns(piece), piece));
    return widest;
}

std::string ReadBack(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

void SetTerminalWidth(int fd, unsigned short columns)
{
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
}

TEST(ConsoleText, ColumnsAreCharactersNotBytes)
{
    const struct {
        std::string Text;
        int Columns;
        int CutAt;
        std::string Cut;
    } cases[] = {
        {"", 0, 3, ""},
        {"Calibrating", 11, 5, "Calib"},
        {"Калибровка хода", 15, 5, "Калиб"},  // two bytes a letter, one column
        {"16.262 ± 12.175 ppm", 19, 8, "16.262 ±"},
        {"abc", 3, 3, "abc"},
        {"abc", 3, 10, "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextColumns(c.Text), c.Columns) << c.Text;
        EXPECT_EQ(CutToColumns(c.Text, c.CutAt), c.Cut) << c.Text;
    }
    EXPECT_EQ(LineColumns(80), 79);  // the last column is left free: the cursor never moves on
    EXPECT_EQ(LineColumns(0), 0);    // unknown: lines stay whole
}

// The progress line on a terminal of each width: a calibration's in Russian (the longest text), a
// flash's, and a board of several devices; none is wider than the terminal less one column.
TEST(ConsoleUI, ProgressLinesFitTheTerminalsWidth)
{
    for (const int width : {80, 60, 40, 20}) {
        SCOPED_TRACE(width);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        TConsoleUI ui("ru", true, false, true, out, err);
        ui.SetColumns([width] { return width; });
        ui.SetOutTerminal(true);
        TCalibrationProgress p;
        p.Total = 30;
        p.HasEstimate = true;
        p.RatePpm = -858.345;
        p.UncertaintyPpm = 12.175;
        for (p.Elapsed = 0; p.Elapsed <= 30; p.Elapsed += 1)
            ui.CalibrationProgress(p);
        ui.CalibrationProgress({});
        for (int page = 0; page <= 118; ++page) {
            ui.FlashProgress({page, 118, page * 128, 118 * 128});
            ui.SetStatusText(Format(Localize(lsFlashingPage, "ru"), {page, 118}));
        }
        ui.SetStatusText("Прошивка завершена");
        ui.FlashProgress({});
        const auto [columns, piece] = Widest(ReadBack(err));
        EXPECT_LE(columns, width - 1) << piece;
        // a wide terminal shows the whole calibration line and a full bar
        const std::string shown = ReadBack(err);
        if (width == 80) {
            EXPECT_TRUE(Contains(shown, "Калибровка хода: 0:30 из 0:30, -858 ± 12 ppm")) << shown;
            EXPECT_TRUE(Contains(shown, "[" + std::string(30, '#') + "] 118/118")) << shown;
        }
        // the bar gives way first, down to ten cells; then the figures are cut
        if (width == 40) {
            EXPECT_TRUE(Contains(shown, "\r[" + std::string(19, '#') + "] 118/118 100% 0:00")) << shown;
        }
        if (width == 20) {
            EXPECT_TRUE(Contains(shown, "\r[" + std::string(10, '#') + "] 118/11")) << shown;
        }
        // the page lines live in the bar; the other status lines stay
        EXPECT_EQ(ReadBack(out), "Прошивка завершена\n");
        std::fclose(out);
        std::fclose(err);

        std::FILE* board = std::tmpfile();
        TMultiBoard multi(board, true, {"ttyUSB0", "ttyUSB12"});
        multi.SetColumns([width] { return width; });
        TBoardWriter first(multi, 0), second(multi, 1);
        TConsoleUI a("ru", true, false, true, board, board, &first), b("en", true, false, true, board, board, &second);
        for (p.Elapsed = 0; p.Elapsed <= 30; p.Elapsed += 5) {
            a.CalibrationProgress(p);
            b.CalibrationProgress(p);
        }
        multi.Finish();
        const auto [boardColumns, boardPiece] = Widest(ReadBack(board));
        EXPECT_LE(boardColumns, width - 1) << boardPiece;
        std::fclose(board);
    }
}

// Off a terminal the page lines stay on standard output, as they always were.
TEST(ConsoleUI, PageLinesStayOffATerminal)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    TConsoleUI ui("en", true, false, false, out, err);
    for (int page = 0; page < 3; ++page) {
        ui.FlashProgress({page, 3, 0, 0});
        ui.SetStatusText(Format(Localize(lsFlashingPage, "en"), {page, 3}));
    }
    EXPECT_EQ(ReadBack(out), "Flashing the page #0 / 3\nFlashing the page #1 / 3\nFlashing the page #2 / 3\n");
    std::fclose(out);
    std::fclose(err);
}

// The real zelctl on an 80-column terminal: a Russian calibration and a flash each keep to one line
// that is drawn over, with no page lines above the bar.
TEST_F(ZelctlTest, AnEightyColumnTerminalShowsOneProgressLine)
{
    StartSim(UsbAdapterLine());
    const std::string hex = WriteFile("fw.hex", IntelHex(RandomImage(128 * 6), 0));
    struct {
        const char* Name;
        std::vector<std::string> Args;
    } const cases[] = {
        {"calibrate", {"--lang", "ru", "calibrate", "--minutes", "0.05", "--keep-correction"}},
        {"flash", {"--lang", "ru", "flash", hex}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPty terminal;
        SetTerminalWidth(terminal.Slave, 80);
        TChildStdio stdio{-1, terminal.Slave, {}};
        stdio.Out = terminal.Slave;
        const TChildResult r = OnDevice(c.Args, stdio);
        EXPECT_EQ(r.ExitCode, 0);
        const std::string screen = terminal.ReadAll();
        const auto [columns, piece] = Widest(screen);
        EXPECT_LE(columns, 79) << piece;
        EXPECT_FALSE(Contains(screen, "Загрузка страницы")) << screen;
    }
}

// Off a terminal a calibration prints a line at its start and at every further tenth, each with the
// estimate so far, as a flash prints its pages.
TEST_F(ZelctlTest, CalibrateOffATerminalPrintsALineEveryTenth)
{
    StartSim(UsbAdapterLine());
    const TChildResult r = OnDevice({"calibrate", "--minutes", "0.1", "--keep-correction"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> progress;
    for (const std::string& line : Lines(r.Err))
        if (line.rfind("Calibrating the rate: ", 0) == 0)
            progress.push_back(line);
    ASSERT_GE(progress.size(), 8u) << r.Err;
    EXPECT_LE(progress.size(), 11u) << r.Err;
    EXPECT_EQ(progress.front(), "Calibrating the rate: 0:00 of 0:06, measuring...");
    // each line with the estimate once it is good to 50 ppm, "measuring..." until then
    for (const std::string& line : progress)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(Calibrating the rate: 0:0[0-6] of 0:06, (measuring\.\.\.|-?[0-9.]+ ± [0-9.]+ ppm))")))
            << line;
    EXPECT_GE(progress.back().substr(22, 4), "0:04") << progress.back();  // the lines went on to the end
}

// The records' table on a terminal narrower than it says how to get every column; a wide one and a
// pipe get the table alone.
TEST_F(ZelctlTest, ARecordsTableWiderThanTheTerminalSaysHowToGetEveryColumn)
{
    StartSim();
    ASSERT_EQ(OnDevice({"test"}).ExitCode, 0);
    const std::string hint = "hint: The table is wider than the terminal: --csv or --json give every column";
    for (const unsigned short width : {40, 400}) {
        SCOPED_TRACE(width);
        TPty terminal;
        SetTerminalWidth(terminal.Slave, width);
        TChildStdio stdio{-1, terminal.Slave, {}};
        stdio.Out = terminal.Slave;
        EXPECT_EQ(Zelctl({"records"}, stdio).ExitCode, 0);
        const std::string screen = terminal.ReadAll();
        EXPECT_TRUE(Contains(screen, " test ")) << screen;  // the table itself, the operation in its column
        EXPECT_EQ(Contains(screen, hint), width == 40) << screen;
    }
    const TChildResult piped = Zelctl({"records"});
    EXPECT_FALSE(Contains(piped.Err, "hint:")) << piped.Err;
}

}  // namespace
