#include "ReportCharts.h"

#include <QBuffer>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 340;

const QColor kSettingColour(31, 119, 180);
const QColor kUpperColour(214, 39, 40);
const QColor kMeanColour(0, 0, 0);
const QColor kPracticeColour(150, 150, 150);

QFont Font(int PixelSize, bool Bold = false) {
    QFont font;
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

// Type a researcher can read at the page's size: Qt's default chart text is smaller.
void Legible(QChart* Chart) {
    Chart->setTitleFont(Font(15, true));
    Chart->legend()->setFont(Font(12));
    for (QAbstractAxis* axis : Chart->axes()) {
        axis->setLabelsFont(Font(12));
        axis->setTitleFont(Font(13, true));
    }
}

QChart* NewChart(const std::string& Title) {
    auto* chart = new QChart;
    chart->setTitle(QString::fromStdString(Title));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setGeometry(0, 0, kWidth, kHeight);
    return chart;
}

QLineSeries* ReferenceLine(const QString& Name, const QColor& Colour, Qt::PenStyle Style) {
    auto* line = new QLineSeries;
    line->setName(Name);
    QPen pen(Colour, 1.5, Style);
    line->setPen(pen);
    return line;
}

// Room around the data so that no point sits on the frame.
void FitAxis(QValueAxis* Axis, double Low, double High) {
    const double margin = std::max(1.0, (High - Low) * 0.08);
    Axis->setRange(std::floor(Low - margin), std::ceil(High + margin));
    Axis->applyNiceNumbers();
}

// The chart as SVG text for a page: the XML prologue dropped, the rest as QSvgGenerator wrote it.
std::string Svg(QChart* Chart, const std::string& Description) {
    Legible(Chart);
    QGraphicsScene scene;
    scene.addItem(Chart);  // the scene owns and deletes the chart
    Chart->setGeometry(0, 0, kWidth, kHeight);
    Chart->layout()->activate();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(kWidth, kHeight));
    generator.setViewBox(QRect(0, 0, kWidth, kHeight));
    generator.setTitle(Chart->title());
    generator.setDescription(QString::fromStdString(Description));
    {
        QPainter painter(&generator);
        scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
    }
    // QSvgGenerator opens a group for every state change, most of them left empty: dropped,
    // they would make up most of the page's weight.
    static const QRegularExpression empty(QStringLiteral("<g [^>]*>\\s*</g>\\s*"));
    QString svg = QString::fromUtf8(buffer.data());
    svg.remove(empty);
    const qsizetype start = svg.indexOf(QStringLiteral("<svg"));
    return (start < 0 ? svg : svg.mid(start)).toStdString();
}

// The settings as markers, in the colour every chart gives them.
QScatterSeries* SettingsSeries() {
    auto* settings = new QScatterSeries;
    settings->setName("setting");
    settings->setColor(kSettingColour);
    settings->setBorderColor(kSettingColour);
    settings->setMarkerSize(7);
    return settings;
}

// An axis of lengths in pixels beside the given x axis, every series on both, and the chart as SVG.
std::string WithAxes(QChart* Chart, QAbstractAxis* X, const char* YTitle, double Low, double High,
                     const std::string& Title) {
    auto* y = new QValueAxis;
    y->setTitleText(YTitle);
    y->setLabelFormat("%d");
    FitAxis(y, Low, High);
    Chart->addAxis(X, Qt::AlignBottom);
    Chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : Chart->series()) {
        s->attachAxis(X);
        s->attachAxis(y);
    }
    return Svg(Chart, Title);
}

}  // namespace

std::string TrialsChartSvg(const std::vector<TTrialRow>& Rows, std::optional<double> PsePx) {
    QChart* chart = NewChart("Setting in each trial");
    auto* settings = new QLineSeries;
    settings->setName("lower bar (recorded)");
    settings->setPen(QPen(kSettingColour, 1.5));
    settings->setPointsVisible(true);
    settings->setMarkerSize(7);
    auto* practice = new QScatterSeries;
    practice->setName("practice (not counted)");
    practice->setColor(kPracticeColour);
    practice->setBorderColor(kPracticeColour);
    practice->setMarkerSize(7);
    QLineSeries* upper = ReferenceLine("upper bar", kUpperColour, Qt::DashLine);
    double low = 0, high = 0, first = 0, last = 0;
    bool any = false;
    for (const TTrialRow& r : Rows) {
        const double x = static_cast<double>(r.Trial);
        const double y = static_cast<double>(r.LowerPx);
        (r.Practice ? static_cast<QXYSeries*>(practice) : settings)->append(x, y);
        // Steps at each trial, so that a window resized between trials shows where it was.
        upper->append(x - 0.5, static_cast<double>(r.UpperPx));
        upper->append(x + 0.5, static_cast<double>(r.UpperPx));
        const double lo = std::min(y, static_cast<double>(r.UpperPx));
        const double hi = std::max(y, static_cast<double>(r.UpperPx));
        low = any ? std::min(low, lo) : lo;
        high = any ? std::max(high, hi) : hi;
        first = any ? std::min(first, x) : x;
        last = any ? std::max(last, x) : x;
        any = true;
    }
    chart->addSeries(upper);
    if (practice->count() > 0) chart->addSeries(practice);
    else delete practice;
    chart->addSeries(settings);
    if (PsePx) {
        QLineSeries* pse = ReferenceLine("PSE", kMeanColour, Qt::DotLine);
        pse->append(first - 0.5, *PsePx);
        pse->append(last + 0.5, *PsePx);
        chart->addSeries(pse);
    }
    auto* x = new QValueAxis;
    x->setTitleText("Trial");
    x->setLabelFormat("%d");
    x->setRange(first - 0.5, last + 0.5);
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(std::ceil(first));
    x->setTickInterval(std::max(1.0, std::ceil((last - first + 1) / 12.0)));
    return WithAxes(chart, x, "Length (px)", low, high, "settings of the lower bar over trials");
}

std::string ScatterChartSvg(const std::string& Title, const std::string& AxisTitle,
                            const std::vector<TSettingAt>& Points, std::optional<double> UpperPx) {
    QChart* chart = NewChart(Title);
    QScatterSeries* settings = SettingsSeries();
    double left = 0, right = 0, low = UpperPx.value_or(0), high = UpperPx.value_or(0);
    for (std::size_t i = 0; i < Points.size(); ++i) {
        const TSettingAt& p = Points[i];
        settings->append(p.X, p.Setting);
        left = i == 0 ? p.X : std::min(left, p.X);
        right = i == 0 ? p.X : std::max(right, p.X);
        low = i == 0 && !UpperPx ? p.Setting : std::min(low, p.Setting);
        high = i == 0 && !UpperPx ? p.Setting : std::max(high, p.Setting);
    }
    auto* x = new QValueAxis;
    x->setTitleText(QString::fromStdString(AxisTitle));
    x->setLabelFormat("%d");
    FitAxis(x, left, right);
    if (UpperPx) {
        QLineSeries* upper = ReferenceLine("upper bar", kUpperColour, Qt::DashLine);
        upper->append(x->min(), *UpperPx);
        upper->append(x->max(), *UpperPx);
        chart->addSeries(upper);
    }
    chart->addSeries(settings);
    return WithAxes(chart, x, "Lower bar (px)", low, high, Title);
}

std::string GroupsChartSvg(const std::string& Title, const std::string& AxisTitle,
                           const std::vector<TSettingGroup>& Groups, std::optional<double> UpperPx) {
    QChart* chart = NewChart(Title);
    QScatterSeries* settings = SettingsSeries();
    std::vector<QLineSeries*> means;
    auto* x = new QCategoryAxis;
    x->setTitleText(QString::fromStdString(AxisTitle));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    double low = UpperPx.value_or(0), high = UpperPx.value_or(0);
    bool any = UpperPx.has_value();
    for (std::size_t g = 0; g < Groups.size(); ++g) {
        const std::vector<double>& values = Groups[g].Settings;
        double sum = 0;
        const double across = static_cast<double>(std::min<std::size_t>(values.size(), 7));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Side by side around the group's place, so that equal settings stay countable.
            const double spread = (static_cast<double>(i % 7) - (across - 1) / 2) * 0.09;
            settings->append(static_cast<double>(g) + spread, values[i]);
            sum += values[i];
            low = any ? std::min(low, values[i]) : values[i];
            high = any ? std::max(high, values[i]) : values[i];
            any = true;
        }
        if (!values.empty()) {
            // A bar across the group's settings, which a marker of its own would hide.
            QLineSeries* mean = ReferenceLine("mean", kMeanColour, Qt::SolidLine);
            mean->setPen(QPen(kMeanColour, 2.5));
            const double at = sum / static_cast<double>(values.size());
            mean->append(static_cast<double>(g) - 0.35, at);
            mean->append(static_cast<double>(g) + 0.35, at);
            means.push_back(mean);
        }
        // Axis labels are rich text to Qt: a start written as "<b>" must show as written.
        x->append(QString::fromStdString(Groups[g].Label).toHtmlEscaped(), static_cast<double>(g));
    }
    x->setRange(-0.5, static_cast<double>(Groups.size()) - 0.5);
    if (UpperPx) {
        QLineSeries* upper = ReferenceLine("upper bar", kUpperColour, Qt::DashLine);
        upper->append(-0.5, *UpperPx);
        upper->append(static_cast<double>(Groups.size()) - 0.5, *UpperPx);
        chart->addSeries(upper);
    }
    chart->addSeries(settings);
    for (QLineSeries* mean : means) {
        chart->addSeries(mean);
        if (mean != means.front()) chart->legend()->markers(mean).front()->setVisible(false);
    }
    return WithAxes(chart, x, "Lower bar (px)", low, high, Title);
}
