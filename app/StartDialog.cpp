/*
 * Shows a modal form for participant, session, data file, study, language and viewing distance,
 * prefilled from Initial except for the participant. On OK, a typed distance is checked here
 * first, and then the whole choice goes to Check: a non-empty answer is shown in red and keeps the
 * dialog open, while an empty one accepts it. Any edit hides the shown reason. When Calibrate is
 * given, a button runs it and shows the line it returns. The path fields widen to fit their text
 * but give width back so the dialog stays on the screen.
 */
#include "StartDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The language's code is the combo box items' data, so Choice can map the picked item back through
// ParseLanguage.
QString Code(TLanguage Language) { return QString::fromLatin1(LanguageCode(Language)); }

// Wide enough to show the whole of the path it holds, and forty characters at the least, in its
// own font: at 192 dpi a desktop doubles the font but not a width given in pixels, which then
// cut the paths.
void FitPath(QLineEdit& Field) {
    // Example: with an average character width of 7 pixels and a path narrower than 280, the text
    // room is 280 + 4 + 7 = 291 pixels.
    const QFontMetrics metrics(Field.font());
    // QLineEdit's own room around the text (two pixels each side) and a character's for the cursor.
    const int text = std::max(metrics.horizontalAdvance(Field.text()), 40 * metrics.averageCharWidth()) + 4 +
                     metrics.averageCharWidth();
    // The style's own frame and padding are added by sizeFromContents to the text width plus the
    // field's text margins, giving the field's whole width.
    QStyleOptionFrame option;
    option.initFrom(&Field);
    option.lineWidth = Field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &Field);
    const QMargins margins = Field.textMargins();
    const int wanted = Field.style()
                           ->sizeFromContents(QStyle::CT_LineEdit, &option,
                                              QSize(text + margins.left() + margins.right(), metrics.height()), &Field)
                           .width();
    // Only the minimum is set, so the layout may still widen the field but not make it narrower
    // than this.
    Field.setMinimumWidth(wanted);
}

// The child widgets are all made with the dialog as parent, so they live as long as it does;
// FCheck is a copy of the caller's check.
class StartDialog final : public QDialog {
public:
    StartDialog(const TStartChoice& Initial, const std::function<std::string(const TStartChoice&)>& Check,
                const std::function<std::string()>& Calibrate)
        : FCheck(Check) {
        setWindowTitle(QStringLiteral("PVelmar"));
        setObjectName(QStringLiteral("StartDialog"));
        // The participant always starts empty, whatever Initial holds.
        FParticipant = new QLineEdit(this);
        FParticipant->setObjectName(QStringLiteral("Participant"));
        FSession = new QLineEdit(QString::fromStdString(Initial.Session), this);
        FSession->setObjectName(QStringLiteral("Session"));
        FSession->setPlaceholderText(QStringLiteral("optional"));
        FDataFile = new QLineEdit(QString::fromStdString(Initial.DataFile), this);
        FDataFile->setObjectName(QStringLiteral("DataFile"));
        auto* choose = new QPushButton(QStringLiteral("Choose…"), this);
        choose->setObjectName(QStringLiteral("Choose"));
        // Not auto-default, so Return in a field goes to OK rather than opening the chooser.
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, [this] { ChooseFile(); });
        auto* file = new QHBoxLayout;
        file->addWidget(FDataFile);
        file->addWidget(choose);
        FStudy = new QLineEdit(QString::fromStdString(Initial.Study), this);
        FStudy->setObjectName(QStringLiteral("Study"));
        FStudy->setPlaceholderText(QStringLiteral("optional: trial after trial without one"));
        auto* chooseStudy = new QPushButton(QStringLiteral("Choose…"), this);
        chooseStudy->setObjectName(QStringLiteral("ChooseStudy"));
        chooseStudy->setAutoDefault(false);
        connect(chooseStudy, &QPushButton::clicked, this, [this] { ChooseStudy(); });
        auto* studyRow = new QHBoxLayout;
        studyRow->addWidget(FStudy);
        studyRow->addWidget(chooseStudy);
        FLanguage = new QComboBox(this);
        FLanguage->setObjectName(QStringLiteral("Language"));
        FLanguage->addItem(QStringLiteral("日本語 (Japanese)"), Code(TLanguage::Japanese));
        FLanguage->addItem(QStringLiteral("English"), Code(TLanguage::English));
        FLanguage->setCurrentIndex(FLanguage->findData(Code(Initial.Language)));
        FDistance = new QLineEdit(Initial.ViewingDistanceMm ? QString::number(*Initial.ViewingDistanceMm) : QString(), this);
        FDistance->setObjectName(QStringLiteral("ViewingDistance"));
        FDistance->setPlaceholderText(QStringLiteral("optional: millimetres from the eyes to the screen"));
        auto* screenRow = new QHBoxLayout;
        FCalibration = new QLabel(this);
        FCalibration->setObjectName(QStringLiteral("Calibration"));
        FCalibration->setWordWrap(true);
        // Without a Calibrate function there is no button, and the row is left out of the form.
        if (Calibrate) {
            auto* calibrate = new QPushButton(QStringLiteral("&Calibrate screen…"), this);
            calibrate->setObjectName(QStringLiteral("Calibrate"));
            calibrate->setAutoDefault(false);
            // Calibrate is captured by copy, so the button does not lean on the caller's reference
            // after construction; each run replaces the label with the line it returns.
            connect(calibrate, &QPushButton::clicked, this, [this, Calibrate] { FCalibration->setText(QString::fromStdString(Calibrate())); });
            screenRow->addWidget(calibrate);
        }
        screenRow->addWidget(FCalibration, 1);

        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Participant:"), FParticipant);
        form->addRow(QStringLiteral("Session:"), FSession);
        form->addRow(QStringLiteral("Data file:"), file);
        form->addRow(QStringLiteral("Study:"), studyRow);
        form->addRow(QStringLiteral("Language:"), FLanguage);
        form->addRow(QStringLiteral("Viewing distance (mm):"), FDistance);
        if (Calibrate) form->addRow(QStringLiteral("Screen:"), screenRow);
        else delete screenRow;
        // The label keeps the dialog as parent even without its row, so it must be hidden or it
        // would be drawn loose in the dialog's corner.
        FCalibration->setVisible(static_cast<bool>(Calibrate));
        FProblem = new QLabel(this);
        FProblem->setObjectName(QStringLiteral("Problem"));
        FProblem->setWordWrap(true);
        FProblem->setStyleSheet(QStringLiteral("color: #b00000"));
        FProblem->hide();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* all = new QVBoxLayout(this);
        all->addLayout(form);
        all->addWidget(FProblem);
        all->addWidget(buttons);
        FParticipant->setFocus();
        // A reason shown for the last OK no longer holds once the choice is changed.
        for (QLineEdit* field : {FParticipant, FSession, FDataFile, FStudy, FDistance})
            connect(field, &QLineEdit::textChanged, FProblem, &QWidget::hide);
        connect(FLanguage, &QComboBox::currentIndexChanged, FProblem, &QWidget::hide);
        FitPaths();
    }

    // The fields in TStartChoice's order: participant, session, data file, language, study,
    // distance; texts are taken as typed, untrimmed.
    TStartChoice Choice() const {
        return {FParticipant->text().toStdString(), FSession->text().toStdString(), FDataFile->text().toStdString(),
                ParseLanguage(FLanguage->currentData().toString().toStdString()).value_or(TLanguage::Japanese),
                FStudy->text().toStdString(), Distance()};
    }

    // The distance as typed (a point for decimals, as the command line takes it); none when the
    // field is empty or holds no usable distance.
    std::optional<double> Distance() const {
        bool ok = false;
        const double mm = FDistance->text().trimmed().toDouble(&ok);
        // The negated comparison also rejects NaN; for example "700" gives 700, while "0", "-5",
        // "12000" or "abc" give none.
        if (!ok || !(mm > 0) || mm > 10000) return std::nullopt;
        return mm;
    }

private:
    void ChooseFile() {
        // A data file is appended to, never replaced: choosing an existing one is not overwriting.
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Data file"), FDataFile->text(),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty()) ShowPath(*FDataFile, path);
    }

    void ChooseStudy() {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Study file"), FStudy->text(),
                                                          QStringLiteral("Study files (*.study *.txt);;All files (*)"));
        if (!path.isEmpty()) ShowPath(*FStudy, path);
    }

    void ShowPath(QLineEdit& Field, const QString& Path) {
        Field.setText(Path);
        FitPaths();
        adjustSize();
    }

    // Each path whole where the screen has room; what would push the dialog off the screen
    // (a window manager's frame allowed for) comes off the paths' fields, which share a column.
    void FitPaths() {
        FitPath(*FDataFile);
        FitPath(*FStudy);
        const QScreen* screen = this->screen();
        if (!screen) return;
        // Example: a sizeHint of 1900 on an available width of 1880 gives over = 1900 + 16 − 1880
        // = 36.
        constexpr int kFrame = 16;
        const int over = sizeHint().width() + kFrame - screen->availableGeometry().width();
        if (over <= 0) return;
        // The same amount comes off both because they share a column; neither field goes below ten
        // average characters, even if the dialog then still overflows.
        for (QLineEdit* field : {FDataFile, FStudy})
            field->setMinimumWidth(std::max(field->minimumWidth() - over, 10 * QFontMetrics(field->font()).averageCharWidth()));
    }

    void TryAccept() {
        // A typed but unusable distance is refused before Check is called; an empty field is
        // allowed and gives no distance.
        const bool distanceTyped = !FDistance->text().trimmed().isEmpty();
        const std::string problem = distanceTyped && !Distance()
                                        ? "The viewing distance must be a number of millimetres above 0 and up to 10000."
                                        : FCheck(Choice());
        // An empty answer accepts; any other text stays shown until the next edit or OK.
        if (problem.empty()) {
            accept();
            return;
        }
        FProblem->setText(QString::fromStdString(problem));
        FProblem->show();
    }

    // The caller's check: empty when the choice can be used, else the one line to show.
    std::function<std::string(const TStartChoice&)> FCheck;
    QLineEdit* FParticipant;
    QLineEdit* FSession;
    QLineEdit* FDataFile;
    QLineEdit* FStudy;
    QComboBox* FLanguage;
    QLineEdit* FDistance;
    QLabel* FCalibration;
    QLabel* FProblem;
};

}  // namespace

// Runs the dialog modally; only an accepted dialog yields a choice, and Cancel or closing it gives
// none.
std::optional<TStartChoice> AskStart(const TStartChoice& Initial,
                                     const std::function<std::string(const TStartChoice&)>& Check,
                                     const std::function<std::string()>& Calibrate) {
    StartDialog dialog(Initial, Check, Calibrate);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}
