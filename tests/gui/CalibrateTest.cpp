// The window's rate calibration against a simulated device that runs fast: the Cancel button and the
// progress bar while it measures, the window handling events throughout, the question with the
// figures, and what each answer writes (a Yes: the correction value and the time; a No or a
// cancelled measurement: nothing), each run recorded.
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "GuiSupport.h"
#include "PlotQt.h"
#include "device/Calibration.h"
#include "device/UserInterface.h"
#include "form/Plot.h"
#include "platform/JsonText.h"
#include "sim/SimDevice.h"

namespace {

constexpr double RatePpm = 100;  // the simulated device gains 8.64 s a day

class Calibrate : public TGuiFixture {
protected:
    void SetUp() override
    {
        TSimOptions o = UsbAdapterLine();
        o.RateErrorPpm = RatePpm;
        Sim = std::make_unique<TSimDevice>(o);
        Sim->Start();
        AddPort("zel-sim", Sim->PortName());
        WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\n");
    }
    void TearDown() override { Sim->Stop(); }

    std::unique_ptr<TfrmMain> CalibrationWindow(double seconds)
    {
        auto w = ShowWindow();
        w->Logic().FCalibrationSeconds = seconds;
        Sim->ClearWireLog();
        return w;
    }

    // the codes of the requests the PC sent ('V' version, 'T' time, 'W' correction, 'S' set time ...)
    std::string RequestCodes() const
    {
        std::string codes;
        for (const auto& r : Sim->Requests())
            codes += r.size() > 2 ? static_cast<char>(r[2]) : '?';
        return codes;
    }

    // the window's state, looked at every 100 ms while the calibration runs (from its event loop)
    struct TDuringRun {
        int Looks = 0;
        bool Swapped = true;  // Cancel and the progress bar in the flash button's place, every time
        bool CalibrateDisabled = true;
        std::string FirstStatus, LastStatus;
        int LastProgress = -1;
    };
    void Watch(TfrmMain& w, TDuringRun& seen)
    {
        auto* timer = new QTimer(&w);
        QObject::connect(timer, &QTimer::timeout, &w, [&w, &seen] {
            // only while it measures: the run is on the worker, so its first progress may still be on its
            // way, and after the measurement the run goes on to its question with Cancel still shown
            if (!w.lblStatus->text().startsWith(QStringLiteral("Calibrating the rate")))
                return;
            if (!w.btnCancel->isVisible())
                return;  // over
            ++seen.Looks;
            seen.Swapped = seen.Swapped && !w.btnDoFlash->isVisible() && w.prgFlash->isVisible();
            seen.CalibrateDisabled = seen.CalibrateDisabled && !w.btnCalibrate->isEnabled();
            const std::string status = w.lblStatus->text().toStdString();
            if (seen.FirstStatus.empty())
                seen.FirstStatus = status;
            seen.LastStatus = status;
            seen.LastProgress = w.prgFlash->value();
        });
        timer->start(100);
    }

    void ExpectButtonsBack(const TfrmMain& w)
    {
        EXPECT_TRUE(w.btnDoFlash->isVisible());
        EXPECT_FALSE(w.btnCancel->isVisible());
        EXPECT_FALSE(w.prgFlash->isVisible());
        EXPECT_TRUE(w.btnCalibrate->isEnabled());
    }

    // the last record of the record file, read as JSON
    TJson LastRecord() const
    {
        std::ifstream in(RecordFile(), std::ios::binary);
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        TJson v;
        EXPECT_TRUE(ReadJson(last, v)) << last;
        return v;
    }

    std::unique_ptr<TSimDevice> Sim;
};

// half the last digit a figure was shown with: a figure carries only the digits its uncertainty supports
double HalfLastDigit(const std::string& figure)
{
    const size_t point = figure.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(figure.size() - point - 1);
    return 0.5 * std::pow(10.0, -decimals);
}

}  // namespace

TEST_F(Calibrate, AYesWritesTheCorrectionThatCancelsTheRateAndSetsTheTime)
{
    auto w = CalibrationWindow(4);
    TDuringRun seen;
    Watch(*w, seen);
    FBoxes.Answer(IDYES);
    RunClick(w->btnCalibrate);

    // while it measured: the flashing run's Cancel and progress bar, the status line counting up,
    // and the window's own timer served throughout (a second is ten looks)
    EXPECT_GE(seen.Looks, 25);
    EXPECT_TRUE(seen.Swapped);
    EXPECT_TRUE(seen.CalibrateDisabled);
    EXPECT_EQ(seen.FirstStatus.rfind("Calibrating the rate: 0:0", 0), 0u) << seen.FirstStatus;
    EXPECT_TRUE(std::regex_match(seen.LastStatus,
                                 std::regex(R"(Calibrating the rate: 0:0[34] of 0:04, (-?[0-9.]+ ± [0-9.]+ ppm|measuring\.\.\.))")))
        << seen.LastStatus;
    EXPECT_GE(seen.LastProgress, 3);

    // the question with the figures
    ASSERT_EQ(FBoxes.Calls().size(), 1u);
    const TMessageBoxCall& box = FBoxes.Calls()[0];
    EXPECT_EQ(box.Flags, MB_YESNO | MB_ICONQUESTION);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(box.Text, m,
                                  std::regex(R"(^The rate of the device clock was measured for 0 min 0[34] s: (-?[0-9.]+) ppm )"
                                             R"(\((-?[0-9.]+) sec/day; above zero it runs fast\), give or take ([0-9.]+) ppm\.\r\n)"
                                             R"(Current time correction value is: 0 \(0\.00 sec/day\)\. The new value is (-?[0-9]+) )")))
        << box.Text;
    // a few seconds under a loaded sanitizer build tell the rate only roughly (the meter's own tests
    // judge its accuracy), its sign included when the uncertainty stated is wider than the rate; the
    // figures must still be the device's, within what they say of themselves, and of the right scale
    const double measured = std::stod(m[1].str());
    const double stated = std::stod(m[3].str());
    EXPECT_GT(stated, 0);
    EXPECT_NEAR(measured, RatePpm, std::max(4 * stated, 50.0)) << "stated uncertainty " << stated;
    // each figure is rounded to the digits it was shown with
    const double shownHalf = HalfLastDigit(m[1].str());
    EXPECT_NEAR(std::stod(m[2].str()), measured * 0.0864, shownHalf * 0.0864 + HalfLastDigit(m[2].str()) + 1e-9);
    const int offered = std::stoi(m[4].str());
    EXPECT_NEAR(offered * CorrectionUnitPpm, -measured, CorrectionUnitPpm + shownHalf);

    // the value offered went to the device, then the time was set
    EXPECT_EQ(Sim->Correction(), offered);
    const std::string codes = RequestCodes();
    ASSERT_GE(codes.size(), 4u) << codes;
    EXPECT_EQ(codes.substr(0, 2), "VC") << codes;
    EXPECT_EQ(codes.substr(codes.size() - 2), "WS") << codes;
    EXPECT_EQ(codes.find_first_not_of('T', 2), codes.size() - 2) << codes;
    EXPECT_EQ(w->lblStatus->text().toStdString(),
              "Calibration done: correction value " + std::to_string(offered) + " written, time set");
    ASSERT_TRUE(Sim->LastSetTime().has_value());
    ExpectButtonsBack(*w);

    const TJson record = LastRecord();
    ASSERT_TRUE(record.contains("operation"));
    EXPECT_EQ(record.at("operation").get<std::string>(), "calibrate");
    EXPECT_EQ(record.at("outcome").get<std::string>(), "done");
    EXPECT_NEAR(record.at("rate_ppm").get<double>(), measured, shownHalf + 0.001);
    EXPECT_EQ(record.at("correction_written").get<double>(), offered);
}

// Nothing is written when the question is answered No, nor when the measurement is cancelled; a
// cancel request answered No lets the measurement go on to its question.
TEST_F(Calibrate, ANoOrACancelWritesNothing)
{
    struct {
        const char* Name;
        bool ClickCancel;
        std::vector<int> Answers;      // to the boxes, in order
        std::vector<const char*> Boxes;  // their texts' beginnings
        const char* Status;
        const char* Outcome;
        bool Escape = false;  // the cancel comes from the Escape key, not a click
        // the interrupt question is answered Yes only after this long: the measurement (3 s) has ended
        // meanwhile, and its result question waits behind the open box
        int ConfirmAfterMs = 0;
    } const cases[] = {
        {"the result declined", false, {IDNO}, {"The rate of the device clock was measured"},
         "Calibration done, nothing written", "declined"},
        {"cancelled", true, {IDYES}, {"Do you want to interrupt the calibration? Nothing will be written."},
         "Calibration cancelled", "cancelled"},
        {"cancelled with Escape", true, {IDYES}, {"Do you want to interrupt the calibration? Nothing will be written."},
         "Calibration cancelled", "cancelled", true},
        {"cancelled as the measurement ends", true, {}, {"Do you want to interrupt the calibration? Nothing will be written."},
         "Calibration cancelled", "cancelled", false, 3500},
        {"a cancel taken back, then the result declined", true, {IDNO, IDNO},
         {"Do you want to interrupt the calibration? Nothing will be written.",
          "The rate of the device clock was measured"},
         "Calibration done, nothing written", "declined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto w = CalibrationWindow(3);
        FBoxes.Clear();
        for (int a : c.Answers)
            FBoxes.Answer(a);
        if (c.ConfirmAfterMs)
            FBoxes.OnNextBox([ms = c.ConfirmAfterMs](const TMessageBoxCall&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return IDYES;
            });
        Activate(*w);
        QWidget* focusDuringRun = nullptr;
        if (c.ClickCancel)
            QTimer::singleShot(1000, w.get(), [&w, &focusDuringRun, escape = c.Escape] {
                focusDuringRun = QApplication::focusWidget();
                if (escape)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                else
                    w->btnCancel->click();
            });
        RunClick(w->btnCalibrate);
        // Cancel held the focus while it measured; the calibration button has it back
        if (c.ClickCancel) {
            EXPECT_EQ(focusDuringRun, w->btnCancel);
        }
        EXPECT_EQ(QApplication::focusWidget(), w->btnCalibrate);

        ASSERT_EQ(FBoxes.Calls().size(), c.Boxes.size());
        for (size_t i = 0; i < c.Boxes.size(); ++i) {
            EXPECT_EQ(FBoxes.Calls()[i].Text.rfind(c.Boxes[i], 0), 0u) << FBoxes.Calls()[i].Text;
            EXPECT_EQ(FBoxes.Calls()[i].Flags, MB_YESNO | MB_ICONQUESTION);
        }
        EXPECT_EQ(w->lblStatus->text().toStdString(), c.Status);
        EXPECT_EQ(Sim->Correction(), 0);
        const std::string codes = RequestCodes();
        EXPECT_EQ(codes.find_first_of("WS"), std::string::npos) << codes;
        EXPECT_FALSE(Sim->LastSetTime().has_value());
        ExpectButtonsBack(*w);
        const TJson record = LastRecord();
        ASSERT_TRUE(record.contains("outcome"));
        EXPECT_EQ(record.at("operation").get<std::string>(), "calibrate");
        EXPECT_EQ(record.at("outcome").get<std::string>(), c.Outcome);
        EXPECT_TRUE(record.at("correction_written").is_null());
    }
}

// The calibration drawn as it runs, in Russian: the window grows by the plot under its controls, the
// plot shows the estimate's line inside its uncertainty band with the labels of the window's
// language on the screen's pixels, and the window is its own size again once the run has ended.
TEST_F(Calibrate, ThePlotShowsTheRunAsItGoes)
{
    WriteSettings("[Main]\nComPort=" + Sim->PortName() + "\nLang=ru\n");
    // long enough for several estimates told within 50 ppm, the first drawn, on a busy machine too
    auto w = CalibrationWindow(6);
    EXPECT_EQ(w->height(), 240);
    EXPECT_FALSE(w->pbCalibration->isVisible());
    struct {
        bool Taken = false;
        QImage Picture;
        QRect Place;
        TPlot Plot;
        int WindowHeight = 0;
    } shot;
    auto* timer = new QTimer(w.get());
    QObject::connect(timer, &QTimer::timeout, w.get(), [&] {
        // once the run has an estimate a second old
        if (shot.Taken || !w->pbCalibration->isVisible() || w->pbCalibration->Plot().Panels.empty() ||
            w->pbCalibration->Plot().Panels[0].Bands.empty() || w->Logic().CalibrationPlot().SampleCount() < 3)
            return;
        shot.Taken = true;
        shot.Picture = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.Place = w->pbCalibration->geometry();
        shot.Plot = w->pbCalibration->Plot();
        shot.WindowHeight = w->height();
    });
    timer->start(50);
    FBoxes.Answer(IDNO);
    w->btnCalibrate->click();
    // the run is the worker's: the window's events go on meanwhile
    ASSERT_TRUE(WaitUntil([&] { return !w->Logic().Running(); }, 60000));

    ASSERT_TRUE(shot.Taken) << "the plot never showed an estimate";
    EXPECT_EQ(shot.WindowHeight, 480);
    EXPECT_EQ(shot.Place, QRect(8, 240, 464, 232));
    // the description it drew: in the window's language, with the units on its axes
    EXPECT_EQ(shot.Plot.Title, "Ход часов устройства");
    EXPECT_EQ(shot.Plot.X.Caption, "Прошло, мин");
    EXPECT_EQ(shot.Plot.Panels[0].Y.Caption, "Ход, ppm");
    EXPECT_EQ(shot.Plot.Panels[0].Y2.Caption, "с/сутки");
    ASSERT_EQ(shot.Plot.Notes.size(), 3u);
    EXPECT_EQ(shot.Plot.Notes[1].rfind("Величина коррекции: сейчас 0, к записи ", 0), 0u) << shot.Plot.Notes[1];
    EXPECT_EQ(shot.Plot.Notes[2].rfind("Прошло 0:0", 0), 0u) << shot.Plot.Notes[2];
    // and the screen's pixels: the band's colour and the line's within the plot's place, nowhere above it
    int band = 0, line = 0, bandAbove = 0;
    for (int y = 0; y < shot.Picture.height(); ++y)
        for (int x = 0; x < shot.Picture.width(); ++x) {
            const QColor c = shot.Picture.pixelColor(x, y);
            const bool inPlot = shot.Place.contains(x, y);
            if (c == QColor(PlotColors::Band.R, PlotColors::Band.G, PlotColors::Band.B))
                (inPlot ? band : bandAbove)++;
            if (inPlot && std::abs(c.red() - PlotColors::Estimate.R) < 30 && std::abs(c.green() - PlotColors::Estimate.G) < 30 &&
                std::abs(c.blue() - PlotColors::Estimate.B) < 30)
                ++line;
        }
    EXPECT_GT(band, 300);
    EXPECT_GT(line, 40);
    EXPECT_EQ(bandAbove, 0);
    // dark pixels of text in the strip of the notes, under the title
    int dark = 0;
    for (int y = shot.Place.top() + 20; y < shot.Place.top() + 60; ++y)
        for (int x = shot.Place.left(); x < shot.Place.left() + 200; ++x)
            dark += shot.Picture.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 50);

    // after the run: the window as designed again
    EXPECT_FALSE(w->pbCalibration->isVisible());
    EXPECT_EQ(w->height(), 240);
    EXPECT_EQ(w->lblStatus->text().toStdString(), "Калибровка завершена, ничего не записано");
}

// The window answers while a calibration measures: a call posted to it runs at once, not when the
// run is over; Cancel then stops the measurement.
TEST_F(Calibrate, TheWindowAnswersWhileItMeasures)
{
    auto w = CalibrationWindow(60);
    w->btnCalibrate->click();
    ASSERT_TRUE(WaitUntil([&] { return w->lblStatus->text().startsWith(QStringLiteral("Calibrating the rate")); }));
    for (int i = 0; i < 5; ++i) {
        bool ran = false;
        w->Post([&ran] { ran = true; });
        EXPECT_TRUE(WaitUntil([&] { return ran; }, 2000));
        EXPECT_TRUE(w->Logic().Running());
    }
    FBoxes.Answer(IDYES);
    w->btnCancel->click();
    ASSERT_TRUE(WaitUntil([&] { return !w->Logic().Running(); }, 30000));
    EXPECT_EQ(w->lblStatus->text().toStdString(), "Calibration cancelled");
    ExpectButtonsBack(*w);
}
