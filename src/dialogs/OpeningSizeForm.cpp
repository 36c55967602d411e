/*
 * Builds a fixed-size dialog with two spin edits for width and height, bounded by the given
 * minimum and maximum, and returns the size entered. The caller runs the dialog and reads
 * OpeningSize after acceptance. The translator is attached once the named labels and buttons
 * exist.
 */
#include "dialogs/OpeningSizeForm.h"

#include "dialogs/SpinEdit.h"
#include "helpers/VclUtils.h"
#include "shell/Translator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TOpeningSizeForm::TOpeningSizeForm(QWidget* owner, const QSize& current, const QSize& minimum, const QSize& maximum)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("OpeningSizeForm"));
    setFont(TVclUtils::FormFont());
    // CustomizeWindowHint with only the title and close hints leaves every other title-bar button
    // out.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("开口大小"));

    auto make = [this](const char* name, int value, int low, int high) {
        auto* edit = new TSpinEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->SetBounds(low, high);
        edit->SetValue(value);
        edit->setMinimumWidth(70);
        return edit;
    };
    // The upper bound is never below the lower one: a minimum width of 100 and a maximum of 80
    // give the range 100 to 100.
    WidthEdit = make("WidthEdit", current.width(), minimum.width(), std::max(minimum.width(), maximum.width()));
    HeightEdit = make("HeightEdit", current.height(), minimum.height(), std::max(minimum.height(), maximum.height()));
    auto* widthLabel = new QLabel(QStringLiteral("宽度 (像素)"), this);
    widthLabel->setObjectName(QStringLiteral("WidthLabel"));
    widthLabel->setBuddy(WidthEdit);
    auto* heightLabel = new QLabel(QStringLiteral("高度 (像素)"), this);
    heightLabel->setObjectName(QStringLiteral("HeightLabel"));
    heightLabel->setBuddy(HeightEdit);
    auto* okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("OkButton"));
    // As the default button, OK is pressed by Enter.
    okButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(widthLabel, 0, 0);
    fields->addWidget(WidthEdit, 0, 1);
    fields->addWidget(heightLabel, 1, 0);
    fields->addWidget(HeightEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    // SetFixedSize sizes the dialog to its layout and stops the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Created after the labels and buttons have the object names its paths use.
    Translator = new TTranslator(this, QStringLiteral("OpeningSizeForm"),
                                 {QStringLiteral(".Caption"), QStringLiteral("WidthLabel.Caption"),
                                  QStringLiteral("HeightLabel.Caption"), QStringLiteral("OkButton.Caption"),
                                  QStringLiteral("CancelButton.Caption")});
    WidthEdit->setFocus();
    // Width starts with focus and its text selected, so typing replaces the current value.
    WidthEdit->selectAll();
}

QSize TOpeningSizeForm::OpeningSize() const
{
    return {WidthEdit->Value(), HeightEdit->Value()};
}
