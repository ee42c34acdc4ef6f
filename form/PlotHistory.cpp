// The history picture: the records' figures of one device over calendar time.
#include "form/PlotHistory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/Format.h"
#include "records/Record.h"
#include "texts/PlotTexts.h"

namespace {

// a member of an object, or null when there is none (or this is no object)
const TJson* MemberOf(const TJson& record, const std::string& key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    // The pointer leads into record itself, so it is good only while that record lives unchanged.
    return it == record.end() ? nullptr : &*it;
}

// A member that is missing or holds another type reads as an empty string, so callers need only
// one test for "nothing there".
std::string MemberString(const TJson& record, const std::string& key)
{
    const TJson* v = MemberOf(record, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// a number member that holds a finite value
bool MemberNumber(const TJson& record, const std::string& key, double& value)
{
    const TJson* v = MemberOf(record, key);
    if (v == nullptr || !v->is_number())
        return false;
    // value is overwritten even when the number turns out not finite and the result is false;
    // callers read it only after a true result.
    value = v->get<double>();
    return std::isfinite(value);
}

// The adapter's serial number wins over the port, so an adapter moved to another port stays one
// device. Without a serial the port names the device, and with neither the result is empty, which
// HistoryDevices skips. HistoryFileName looks for the same "usb:" prefix.
std::string DeviceOf(const TJson& record)
{
    if (const TJson* adapter = MemberOf(record, "adapter"); adapter != nullptr && adapter->is_object()) {
        const std::string serial = MemberString(*adapter, "serial");
        if (!serial.empty())
            return "usb:" + serial;
    }
    return MemberString(record, "port");
}

// the record's time in days since 1970-01-01 UTC
bool DaysOf(const TJson& record, double& days)
{
    TUtcTime t;
    if (!ParseIsoUtcTime(MemberString(record, "time"), t))
        return false;
    // Floating-point seconds keep the time of day as a fraction: 1970-01-02 12:00 is 129600 s, so
    // 1.5 days.
    days = std::chrono::duration<double>(t.time_since_epoch()).count() / 86400;
    return true;
}

// a value range of the points (and their error bars) around which an axis is set
void Extend(const TPlotSeries& s, double& lo, double& hi)
{
    for (size_t i = 0; i < s.Points.size(); ++i) {
        // Errors may be empty, as for every series here but the rates; a point without one counts
        // with its value alone.
        const double e = i < s.Errors.size() ? s.Errors[i] : 0;
        lo = std::min(lo, s.Points[i].Y - e);
        hi = std::max(hi, s.Points[i].Y + e);
    }
}

void SetValueAxis(TPlotPanel& panel, double minSpan, bool withZero)
{
    // The range starts inside out, so the first point sets both ends. With no points it stays that
    // way, the test below fails and the axis is set around zero instead of infinity.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TPlotSeries& s : panel.Series)
        Extend(s, lo, hi);
    if (!(lo <= hi))
        lo = hi = 0;
    // Only the panels that draw a line at zero ask for this, so that the line falls within their
    // range.
    if (withZero) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // Room of 8 % of the span at each end: values 0 to 5 are passed on as -0.4 to 5.4. A single
    // value has no span and so no margin; there minSpan alone gives the axis its height.
    const double margin = (hi - lo) * 0.08;
    NiceRange(lo - margin, hi + margin, minSpan, 5, panel.Y.Min, panel.Y.Max);
    SetNumberTicks(panel.Y, 5);
}

std::string DayText(double days)
{
    // The way back from DaysOf: days to seconds, then to the clock's own ticks.
    const auto t = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(days * 86400)));
    return IsoUtcTime(t).substr(0, 16);  // to the minute
}

}  // namespace

std::vector<THistoryDevice> HistoryDevices(const std::vector<TStoredRecord>& records)
{
    std::vector<THistoryDevice> devices;
    // A linear search by name rather than a map keeps the devices in the order they first appear,
    // and each device's records in the order given.
    for (const TStoredRecord& r : records) {
        const std::string name = DeviceOf(r.Value);
        if (name.empty())
            continue;
        auto it = std::find_if(devices.begin(), devices.end(), [&](const THistoryDevice& d) { return d.Name == name; });
        if (it == devices.end()) {
            devices.push_back({name, {}});
            // push_back may move the whole vector and leaves the old end iterator invalid, so the
            // iterator is taken afresh.
            it = devices.end() - 1;
        }
        it->Records.push_back(r);
    }
    return devices;
}

// One pass sorts the records' figures into four series by operation; then each series is put in
// order of time, the time axis is set around all dated records, and the series go into three
// panels that share it.
TPlot HistoryPlot(const THistoryDevice& device, const std::string& lang)
{
    TPlot plot;
    plot.Title = Format(Localize(lsPlotHistoryTitle, lang), {device.Name});

    TPlotSeries reads{Localize(lsPlotTimeReads, lang), TSeriesStyle::Points, PlotColors::Estimate, {}, {}};
    TPlotSeries syncs{Localize(lsPlotSyncs, lang), TSeriesStyle::Points, PlotColors::Second, {}, {}};
    TPlotSeries corrections{Localize(lsPlotCorrections, lang), TSeriesStyle::Steps, PlotColors::Third, {}, {}};
    TPlotSeries rates{Localize(lsPlotRates, lang), TSeriesStyle::Points, PlotColors::Fourth, {}, {}};
    double first = std::numeric_limits<double>::infinity(), last = -first;
    int count = 0;
    for (const TStoredRecord& r : device.Records) {
        double t = 0;
        if (!DaysOf(r.Value, t))
            continue;  // a time that cannot be placed
        // Each record with a readable time counts and widens the range, even one that adds no
        // point below, so the note can tell of more records than the picture has dots.
        ++count;
        first = std::min(first, t);
        last = std::max(last, t);
        const std::string operation = MemberString(r.Value, "operation");
        double v = 0;
        if (operation == "time" && MemberNumber(r.Value, "deviation", v))
            reads.Points.push_back({t, v});
        if (operation == "sync" && MemberNumber(r.Value, "deviation", v))
            syncs.Points.push_back({t, v});
        // Not an alternative to the tests above: a synchronisation that also wrote a correction
        // gives a point in both panels. v is shared, but each push follows directly on the test
        // that filled it.
        if ((operation == "sync" || operation == "calibrate") && MemberNumber(r.Value, "correction_written", v))
            corrections.Points.push_back({t, v});
        double u = 0;
        if (operation == "calibrate" && MemberNumber(r.Value, "rate_ppm", v)) {
            rates.Points.push_back({t, v});
            // A missing uncertainty is stored as 0 rather than skipped: Errors is matched to
            // Points by index, and a gap would give later points the wrong bars.
            rates.Errors.push_back(MemberNumber(r.Value, "rate_uncertainty_ppm", u) ? u : 0);
        }
    }
    // the records' order is the order they were written in, which a PC clock set back can break
    auto byTime = [](TPlotSeries& s) {
        // Indices are sorted instead of points so that the errors can follow in the same order:
        // times 3, 1, 2 give the order 1, 2, 0. The sort is stable, so records of the same time
        // keep their order, which for the corrections decides the value that holds on.
        std::vector<size_t> order(s.Points.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.Points[a].X < s.Points[b].X; });
        // A full copy brings the name, style and colour along and has the right sizes; s itself
        // must stay unchanged while it is read by index.
        TPlotSeries sorted = s;
        for (size_t i = 0; i < order.size(); ++i) {
            sorted.Points[i] = s.Points[order[i]];
            if (!s.Errors.empty())
                sorted.Errors[i] = s.Errors[order[i]];
        }
        s = std::move(sorted);
    };
    for (TPlotSeries* s : {&reads, &syncs, &corrections, &rates})
        byTime(*s);

    if (count > 0)
        plot.Notes.push_back(Format(Localize(lsPlotHistoryRange, lang), {count, DayText(first), DayText(last)}));
    else {
        // With nothing to place, first and last are still infinite; the start of today in UTC
        // gives the empty picture a usable axis.
        first = last = std::floor(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() / 86400);
    }
    // a little room on either side; at least an hour, so that a single record has an axis around it
    const double span = std::max(last - first, 1.0 / 24);
    const double centre = (first + last) / 2;
    plot.X.Caption = Localize(lsPlotDateAxis, lang);
    // 0.55 of the span on each side of the centre makes 1.1 spans in all, 5 % to spare at each
    // end: ten days of records get an axis of eleven. A single record gets 66 minutes.
    plot.X.Min = centre - span * 0.55;
    plot.X.Max = centre + span * 0.55;
    SetTimeTicks(plot.X, 8);

    const std::string nothing = Localize(lsPlotNothing, lang);
    TPlotPanel deviation;
    deviation.Y.Caption = Localize(lsPlotDeviationAxis, lang);
    deviation.ZeroLine = true;
    deviation.Empty = nothing;
    deviation.Series = {reads, syncs};
    // The series must be in the panel before this call, which takes the range from them.
    SetValueAxis(deviation, 0.01, true);

    TPlotPanel correction;
    correction.Y.Caption = Localize(lsPlotCorrectionAxis, lang);
    correction.Empty = nothing;
    correction.Series = {corrections};
    // Zero is not forced in: values around 120 would be flattened by a scale that reaches down to
    // it. A lone value still gets an axis at least 4 tall.
    SetValueAxis(correction, 4, false);

    TPlotPanel rate;
    rate.Y.Caption = Localize(lsPlotRateAxis, lang);
    rate.Y2.Caption = Localize(lsPlotDriftAxis, lang);
    rate.Y2Factor = PlotSecPerDayPerPpm;
    rate.ZeroLine = true;
    rate.Empty = nothing;
    rate.Series = {rates};
    SetValueAxis(rate, 0.5, true);
    // Taken from the finished Y range, so that both scales agree at every height: 10 ppm on the
    // left stands level with 0.864 s a day on the right.
    rate.Y2.Min = rate.Y.Min * PlotSecPerDayPerPpm;
    rate.Y2.Max = rate.Y.Max * PlotSecPerDayPerPpm;
    SetNumberTicks(rate.Y2, 5);

    plot.Panels = {std::move(deviation), std::move(correction), std::move(rate)};
    return plot;
}

std::string HistoryFileName(const std::string& deviceName)
{
    // a port by its own name ("ttyUSB0", "COM3"), not its folder
    const size_t slash = deviceName.find_last_of("/\\");
    // A "usb:" name is kept whole, since a slash in a serial number is no folder: "/dev/ttyUSB0"
    // gives "ttyUSB0", but "usb:A/1" goes on entire and ends as "usb_A_1".
    const std::string base = deviceName.rfind("usb:", 0) == 0 || slash == std::string::npos ? deviceName
                                                                                              : deviceName.substr(slash + 1);
    std::string name;
    // This goes byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
    for (char c : base) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name += kept ? c : '_';
    }
    // no hidden file, nothing that reads as a folder of its own
    while (!name.empty() && name.front() == '.')
        name.front() = '_';
    // Each byte gives one character, so the name is empty only when the base was, as for a port
    // name that ends in a slash.
    return name.empty() ? "device" : name;
}
