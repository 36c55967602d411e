/*
 * Builds the editor's two small modal boxes: one for frame timing, which sets a delay or scales it
 * by a percentage, and one for resizing the animation, by a percentage or to a width and height.
 * Each constructor lays out its radio buttons and number boxes, joins them so that editing a box
 * picks its radio button, adds OK and Cancel, and hands the object names to a TTranslator as
 * "Name.Caption" keys. The chosen values are read back through the const accessors, which only
 * read the widgets' current state.
 */
#include "editor/EditForms.h"

#include "editor/FrameEdits.h"
#include "shell/Translator.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

QSpinBox* NumberBox(QWidget* owner, const QString& name, int minimum, int maximum, int value)
{
    // The range is set before the value, so a value outside it is clamped into range rather than
    // rejected; for example, a value of 0 with minimum 1 shows as 1.
    auto* box = new QSpinBox(owner);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setMinimumWidth(90);
    return box;
}

// OK (the default, so Enter applies) and Cancel, named for the translator.
void AddButtons(QDialog* dialog, QVBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(dialog);
    auto* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Accept and reject end the dialog with its result code; the owner of the dialog decides what
    // to do with each.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

TDelayForm::TDelayForm(QWidget* owner, int delay) : QDialog(owner)
{
    setObjectName(QStringLiteral("DelayForm"));
    setWindowTitle(QStringLiteral("帧延时"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    FSetRadio = new QRadioButton(QStringLiteral("延时 (1/100 秒):"), this);
    FSetRadio->setObjectName(QStringLiteral("SetDelayRadio"));
    FScaleRadio = new QRadioButton(QStringLiteral("按百分比缩放:"), this);
    FScaleRadio->setObjectName(QStringLiteral("ScaleDelayRadio"));
    // The box allows 1 to 65535, so a frame whose delay is 0 starts at 1 here instead of being
    // clamped silently by the box.
    FDelay = NumberBox(this, QStringLiteral("DelaySpinBox"), 1, 65535, std::max(1, delay));
    FPercent = NumberBox(this, QStringLiteral("PercentSpinBox"), 1, 10000, 100);
    FPercent->setSuffix(QStringLiteral(" %"));
    grid->addWidget(FSetRadio, 0, 0);
    grid->addWidget(FDelay, 0, 1);
    grid->addWidget(FScaleRadio, 1, 0);
    grid->addWidget(FPercent, 1, 1);
    layout->addLayout(grid);
    AddButtons(this, layout);
    // The values were set before any connection existed, so the initial setValue calls do not flip
    // the radio buttons; the fixed delay is the default way.
    FSetRadio->setChecked(true);
    // Typing in a box chooses its way.
    connect(FDelay, &QSpinBox::valueChanged, FSetRadio, [this] { FSetRadio->setChecked(true); });
    // The radio button is the context object, so the connection goes away with it; only a change
    // made after construction switches to scaling.
    connect(FPercent, &QSpinBox::valueChanged, FScaleRadio, [this] { FScaleRadio->setChecked(true); });

    // Each key must match an object name given above (".Caption" being the dialog itself);
    // renaming a widget without its key leaves that caption untranslated.
    Translator = new TTranslator(this, QStringLiteral("DelayForm"),
                                 {QStringLiteral(".Caption"), QStringLiteral("SetDelayRadio.Caption"),
                                  QStringLiteral("ScaleDelayRadio.Caption"), QStringLiteral("OkButton.Caption"),
                                  QStringLiteral("CancelButton.Caption")});
    // With the whole number selected, the first digit typed replaces it.
    FDelay->setFocus();
    FDelay->selectAll();
}

// True means Percent holds the choice and Delay is to be ignored; false means the reverse.
bool TDelayForm::ScalesDelay() const
{
    return FScaleRadio->isChecked();
}

int TDelayForm::Delay() const
{
    return FDelay->value();
}

int TDelayForm::Percent() const
{
    return FPercent->value();
}

TResizeForm::TResizeForm(QWidget* owner, QSize size) : QDialog(owner), FSize(size)
{
    setObjectName(QStringLiteral("ResizeForm"));
    setWindowTitle(QStringLiteral("缩放动画"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    FPercentRadio = new QRadioButton(QStringLiteral("按百分比:"), this);
    FPercentRadio->setObjectName(QStringLiteral("PercentRadio"));
    FSizeRadio = new QRadioButton(QStringLiteral("宽 × 高:"), this);
    FSizeRadio->setObjectName(QStringLiteral("SizeRadio"));
    // The percentage runs from 1 to 1000 and starts at 50, which halves the animation.
    FPercent = NumberBox(this, QStringLiteral("PercentSpinBox"), 1, 1000, 50);
    FPercent->setSuffix(QStringLiteral(" %"));
    // An empty animation size would give a 0 that the box cannot hold, so each side starts at 1 or
    // more.
    FWidth = NumberBox(this, QStringLiteral("WidthSpinBox"), 1, 65535, std::max(1, size.width()));
    FHeight = NumberBox(this, QStringLiteral("HeightSpinBox"), 1, 65535, std::max(1, size.height()));
    FKeepRatio = new QCheckBox(QStringLiteral("保持比例"), this);
    FKeepRatio->setObjectName(QStringLiteral("KeepRatioCheckBox"));
    FKeepRatio->setChecked(true);
    grid->addWidget(FPercentRadio, 0, 0);
    grid->addWidget(FPercent, 0, 1, 1, 3);
    grid->addWidget(FSizeRadio, 1, 0);
    grid->addWidget(FWidth, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("×"), this), 1, 2);
    grid->addWidget(FHeight, 1, 3);
    grid->addWidget(FKeepRatio, 2, 1, 1, 3);
    layout->addLayout(grid);
    AddButtons(this, layout);
    FPercentRadio->setChecked(true);
    connect(FPercent, &QSpinBox::valueChanged, FPercentRadio, [this] { FPercentRadio->setChecked(true); });
    // With the proportions kept, either box sets the other.
    connect(FWidth, &QSpinBox::valueChanged, this, [this](int width) {
        FSizeRadio->setChecked(true);
        // Only the box being typed into drives the other, so a value set from code does not ripple
        // back; the zero checks guard the division. For example, with FSize 640 x 480, typing
        // width 320 sets height lround(320 * 480 / 640) = 240.
        if (FKeepRatio->isChecked() && FWidth->hasFocus() && FSize.width() > 0) {
            // Blocked so that setting the height does not emit valueChanged and run the height
            // handler in turn.
            const QSignalBlocker block(FHeight);
            FHeight->setValue(std::max(1, int(std::lround(double(width) * FSize.height() / FSize.width()))));
        }
    });
    connect(FHeight, &QSpinBox::valueChanged, this, [this](int height) {
        FSizeRadio->setChecked(true);
        if (FKeepRatio->isChecked() && FHeight->hasFocus() && FSize.height() > 0) {
            const QSignalBlocker block(FWidth);
            FWidth->setValue(std::max(1, int(std::lround(double(height) * FSize.width() / FSize.height()))));
        }
    });

    Translator = new TTranslator(this, QStringLiteral("ResizeForm"),
                                 {QStringLiteral(".Caption"), QStringLiteral("PercentRadio.Caption"),
                                  QStringLiteral("SizeRadio.Caption"), QStringLiteral("KeepRatioCheckBox.Caption"),
                                  QStringLiteral("OkButton.Caption"), QStringLiteral("CancelButton.Caption")});
    FPercent->setFocus();
    FPercent->selectAll();
}

QSize TResizeForm::Result() const
{
    // The percentage path goes through ScaledSize, which keeps each side at least 1; the pixel
    // path is held to 1..65535 by the boxes' ranges.
    if (FPercentRadio->isChecked())
        return TFrameEdits::ScaledSize(FSize, FPercent->value());
    return QSize(FWidth->value(), FHeight->value());
}
