// The form's buttons and labels as Qt widgets, placed where the core says.
#include <QAbstractButton>
#include <QPushButton>
#include <QLabel>

#include "QtPlatform.h"

namespace Platform {

QWidget* FormWidget::ControlWidget(int Id) const {
    const auto it = FControls.find(Id);
    return it == FControls.end() ? nullptr : it->second;
}

void FormWidget::CreateControl(int Id, TControlClass Class) {
    QWidget* w;
    if (Class == TControlClass::Button) {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(b, &QPushButton::clicked, this, [this, Id] { FForm.Click(Id); });
        KeepArrow(b, FPointerHidden);
        // Its keys go to the core, which decides which of them press it.
        b->installEventFilter(this);
        w = b;
    } else {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setContentsMargins(0, 0, 0, 0);
        // The caption from the top-left, as the core measured it: centred in a cell smaller than
        // Qt's rounded line height, its glyphs' bottoms would be cut off.
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = l;
    }
    w->hide();
    FControls[Id] = w;
}

// A label's widget is never smaller than Qt needs to draw its caption whole.
static void FitLabel(QWidget* W) {
    if (auto* l = qobject_cast<QLabel*>(W)) l->resize(l->size().expandedTo(l->sizeHint()));
}

void FormWidget::PlaceControl(int Id, int Left, int Top, int Width, int Height, bool Visible, bool Enabled) {
    QWidget* w = ControlWidget(Id);
    w->setGeometry(NearestUnits(QRect(Left, Top, Width, Height), Scale()));
    FitLabel(w);
    w->setEnabled(Enabled);
    w->setVisible(Visible);
}

void FormWidget::SetCaption(int Id, const std::string& Utf8) {
    QWidget* w = ControlWidget(Id);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(QString::fromStdString(Utf8));
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(QString::fromStdString(Utf8));
    FitLabel(w);
}

void FormWidget::SetControlFont(int Id, const TFontSpec& Font) {
    QWidget* w = ControlWidget(Id);
    w->setFont(WidgetFont(Font, Scale()));
    if (auto* l = qobject_cast<QLabel*>(w)) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ToQColor(Font.Color));
        l->setPalette(pal);
    }
    FitLabel(w);
}

}  // namespace Platform
