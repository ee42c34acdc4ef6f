// The rate calibration: measure the rate, offer the correction value that cancels it, write it, set the time.
#include "device/Calibrate.h"

#include "device/Calibration.h"
#include "platform/Format.h"
#include "texts/DeviceTexts.h"

TCalibrationReport Calibrate(TClockDevice& dev, TComPort& port, double seconds)
{
    TUserInterface& ui = dev.UI();
    const TClockDevice::TOperationScope scope(dev, TDeviceOperation::Calibrate);
    TDeviceLink link(port, dev.Clock());
    TCalibrationReport report;
    if (!dev.TestConnection(link))
        return report;
    report.Outcome = TCalibrationOutcome::NoCorrection;
    const std::optional<int16_t> read = dev.ReadCorrection(link);
    if (!read)
        return report;
    const int16_t current = *read;
    report.CorrectionBefore = current;
    report.NewCorrection = current;
    // the rate is measured against the PC clock's own: one that no time server keeps copies its error
    report.PcClock = dev.Clock().State();

    // the measurement, until it is done or a stop is requested
    bool cancelled = false;
    struct THideProgress {
        TUserInterface& UI;
        ~THideProgress() { UI.CalibrationProgress({}); }
    } hideProgress{ui};
    report.Rate = MeasureRate(dev, link, seconds, [&](const TRateProgress& p) {
        TCalibrationProgress shown;
        shown.Elapsed = p.Elapsed;
        shown.Total = p.Total;
        shown.HasEstimate = p.Estimate.Valid;
        shown.RatePpm = p.Estimate.RatePpm;
        shown.UncertaintyPpm = p.Estimate.UncertaintyPpm;
        shown.Restarted = p.Restarted;
        shown.Correction = current;
        ui.CalibrationProgress(shown);
        cancelled = dev.StopRequested();
        return cancelled;
    }, TRateStop{CorrectionUnitPpm / 2});  // ends by itself once half a correction unit is told
    ui.CalibrationProgress({});
    // a stop asked for as the measurement ended by itself counts as well
    if (cancelled || report.Rate.Cancelled || dev.StopRequested()) {
        report.Outcome = TCalibrationOutcome::Cancelled;
        ui.SetStatus(lsCalibrationCancelled);
        return report;
    }
    if (link.PortFailed()) {
        // shown with its hint where it happened
        report.Outcome = TCalibrationOutcome::NoRate;
        return report;
    }
    if (!report.Rate.Valid) {
        // the status line tells why the device went silent
        report.Outcome = TCalibrationOutcome::NoRate;
        ui.ShowError(lsCalibrationNoRate);
        return report;
    }

    // + ppm: the device gains that much a day, which a smaller value takes back
    const double driftSecPerDay = report.Rate.RatePpm * 1e-6 * SecsPerDay;
    report.NewCorrection = NewCorrectionValue(current, driftSecPerDay);
    TCalibrationQuestion question;
    question.RatePpm = report.Rate.RatePpm;
    question.UncertaintyPpm = report.Rate.UncertaintyPpm;
    question.Correction = current;
    question.NewCorrection = report.NewCorrection;
    question.Seconds = report.Rate.Seconds;
    question.PcClock = report.PcClock;
    report.Asked = true;
    if (!ui.AskCalibration(question)) {
        if (dev.StopRequested()) {
            // stopped while the question waited: the window did not ask it
            report.Outcome = TCalibrationOutcome::Cancelled;
            ui.SetStatus(lsCalibrationCancelled);
            return report;
        }
        report.Outcome = TCalibrationOutcome::Declined;
        ui.SetStatus(lsCalibrationNotWritten);
        return report;
    }
    if (report.NewCorrection != current) {
        if (!dev.WriteCorrection(link, report.NewCorrection)) {
            report.Outcome = TCalibrationOutcome::WriteFailed;
            if (!link.PortFailed())  // a failed port was shown with its hint
                ui.ShowError(lsCalibrationFailed);
            return report;  // the clock is not set
        }
        report.CorrectionWritten = true;
    }
    switch (dev.SetTime(link)) {
    case TSetTimeResult::YearOutOfRange:
        report.Outcome = TCalibrationOutcome::YearOutOfRange;
        ui.ShowError(lsCalibrationFailed);  // nothing was sent
        return report;
    case TSetTimeResult::NoAnswer:
        report.Outcome = TCalibrationOutcome::SetTimeFailed;
        if (!link.PortFailed())
            ui.ShowError(lsCalibrationFailed);
        return report;
    case TSetTimeResult::Set:
        break;
    }
    report.Outcome = TCalibrationOutcome::Done;
    report.TimeSet = true;
    report.SetUncertainty = dev.FSetUncertainty;
    // the new value equals the old one when the device already ran true: nothing was written then
    ui.SetStatusText(Format(ui.Localize(report.CorrectionWritten ? lsCalibrationDone : lsCalibrationDoneKept),
                            {int(report.NewCorrection)}));
    return report;
}
