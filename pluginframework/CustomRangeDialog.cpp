/*
 * Builds the range dialog in code and copies a ZoomRangeSettings into its widgets and back. The
 * constructor creates the form, then connects the automatic boxes to the spin boxes they disable.
 * Values pass through the spin boxes, so what getSettings returns is limited to their ranges and
 * rounded to their decimals.
 */
#include "pluginframework/CustomRangeDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr double kLimit = 1e18;

QDoubleSpinBox* spinBox(QWidget* parent, const char* name, double minimum)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // A QDoubleSpinBox starts with the range 0 to 99.99 and setValue clamps to it, so the range
    // has to be widened before any value is set.
    box->setRange(minimum, kLimit);
    return box;
}

QLabel* label(QWidget* parent, const char* name)
{
    // The label stays empty until retranslateUi gives it its text.
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}
} // namespace

CustomRangeDialog::CustomRangeDialog(QWidget* parent) : QDialog(parent), ui(new Form)
{
    // Must run first: the pointers in the form are null until it has created the widgets, and the
    // connections below use them.
    setupUi();
    // Replaces the title that retranslateUi has set during setupUi, so this line has to stay after
    // that call.
    setWindowTitle(tr("Set Custom Display Range"));
    // toggled is emitted only when the state changes, which is why setSettings also sets the
    // enabled state itself.
    connect(ui->cb_yauto, &QCheckBox::toggled, ui->sb_ymin, &QWidget::setDisabled);
    connect(ui->cb_yauto, &QCheckBox::toggled, ui->sb_ymax, &QWidget::setDisabled);
    connect(ui->cb_xauto, &QCheckBox::toggled, ui->sb_xmin, &QWidget::setDisabled);
    connect(ui->cb_xauto, &QCheckBox::toggled, ui->sb_xmax, &QWidget::setDisabled);
}

CustomRangeDialog::~CustomRangeDialog()
{
    // Frees only the struct of pointers. The widgets are children of the dialog, and Qt deletes
    // them with it.
    delete ui;
}

void CustomRangeDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CustomRangeDialog"));
    resize(296, 261);
    ui->verticalLayout_3 = new QVBoxLayout(this);
    ui->verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));

    ui->groupBox = new QGroupBox(this);
    ui->groupBox->setObjectName(QStringLiteral("groupBox"));
    ui->horizontalLayout_2 = new QHBoxLayout(ui->groupBox);
    ui->horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    // Created without a parent; addLayout below hands it to the group box's layout.
    ui->formLayout_2 = new QFormLayout();
    ui->formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    ui->label = label(ui->groupBox, "label");
    ui->sb_ymin = spinBox(ui->groupBox, "sb_ymin", -kLimit);
    ui->label_2 = label(ui->groupBox, "label_2");
    ui->sb_ymax = spinBox(ui->groupBox, "sb_ymax", -kLimit);
    ui->cb_yauto = new QCheckBox(ui->groupBox);
    ui->cb_yauto->setObjectName(QStringLiteral("cb_yauto"));
    ui->formLayout_2->setWidget(0, QFormLayout::LabelRole, ui->label);
    ui->formLayout_2->setWidget(0, QFormLayout::FieldRole, ui->sb_ymin);
    ui->formLayout_2->setWidget(1, QFormLayout::LabelRole, ui->label_2);
    ui->formLayout_2->setWidget(1, QFormLayout::FieldRole, ui->sb_ymax);
    // The box has no label of its own, so it takes only the field column, under the two spin
    // boxes.
    ui->formLayout_2->setWidget(2, QFormLayout::FieldRole, ui->cb_yauto);
    ui->horizontalLayout_2->addLayout(ui->formLayout_2);
    ui->verticalLayout_3->addWidget(ui->groupBox);

    ui->groupBox_2 = new QGroupBox(this);
    ui->groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    ui->horizontalLayout = new QHBoxLayout(ui->groupBox_2);
    ui->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    ui->formLayout = new QFormLayout();
    ui->formLayout->setObjectName(QStringLiteral("formLayout"));
    ui->label_3 = label(ui->groupBox_2, "label_3");
    // A lower limit of 0 makes setValue clamp negative times: an xMin of -1 is shown and returned
    // as 0.
    ui->sb_xmin = spinBox(ui->groupBox_2, "sb_xmin", 0);
    ui->label_4 = label(ui->groupBox_2, "label_4");
    ui->sb_xmax = spinBox(ui->groupBox_2, "sb_xmax", 0);
    ui->cb_xauto = new QCheckBox(ui->groupBox_2);
    ui->cb_xauto->setObjectName(QStringLiteral("cb_xauto"));
    ui->formLayout->setWidget(0, QFormLayout::LabelRole, ui->label_3);
    ui->formLayout->setWidget(0, QFormLayout::FieldRole, ui->sb_xmin);
    ui->formLayout->setWidget(1, QFormLayout::LabelRole, ui->label_4);
    ui->formLayout->setWidget(1, QFormLayout::FieldRole, ui->sb_xmax);
    ui->formLayout->setWidget(2, QFormLayout::FieldRole, ui->cb_xauto);
    ui->horizontalLayout->addLayout(ui->formLayout);
    ui->verticalLayout_3->addWidget(ui->groupBox_2);

    ui->buttonBox = new QDialogButtonBox(this);
    ui->buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui->buttonBox->setOrientation(Qt::Horizontal);
    ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ui->verticalLayout_3->addWidget(ui->buttonBox);

    // Comes after the last widget is created, because it sets texts through the form's pointers.
    retranslateUi();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CustomRangeDialog::retranslateUi()
{
    // Hides the member tr inside this method and looks the texts up under the fixed context
    // CustomRangeDialog.
    const auto tr = [](const char* text) { return QCoreApplication::translate("CustomRangeDialog", text); };
    setWindowTitle(tr("Set Zoom Range"));
    ui->groupBox->setTitle(tr("Y-AXIS"));
    ui->label->setText(tr("Minimum intensity value"));
    ui->label_2->setText(tr("Maximum intensity value"));
    ui->cb_yauto->setText(tr("Automatic"));
    ui->groupBox_2->setTitle(tr("X-AXIS"));
    ui->label_3->setText(tr("Minimum time value"));
    ui->label_4->setText(tr("Maximum time value"));
    ui->cb_xauto->setText(tr("Automatic"));
}

void CustomRangeDialog::setSettings(const ZoomRangeSettings& settings)
{
    // The default of two decimals applies, so 0.126 is kept as 0.13. Values are set for an
    // automatic axis too: its disabled boxes still hold them, and they become editable once the
    // user clears the automatic box.
    ui->sb_ymin->setValue(settings.yMin);
    ui->sb_ymax->setValue(settings.yMax);
    ui->cb_yauto->setChecked(settings.autoY);
    ui->sb_xmin->setValue(settings.xMin);
    ui->sb_xmax->setValue(settings.xMax);
    ui->cb_xauto->setChecked(settings.autoX);
    // Shown settings take effect on the spin boxes even when a box keeps its state.
    ui->sb_ymin->setDisabled(settings.autoY);
    ui->sb_ymax->setDisabled(settings.autoY);
    ui->sb_xmin->setDisabled(settings.autoX);
    ui->sb_xmax->setDisabled(settings.autoX);
}

ZoomRangeSettings CustomRangeDialog::getSettings() const
{
    // Reads the widgets as they stand, whether the dialog was accepted or cancelled, so the caller
    // has to check the result of exec first. The limits of an automatic axis are filled in as
    // well; autoX and autoY tell whether they count.
    ZoomRangeSettings s;
    s.autoX = ui->cb_xauto->isChecked();
    s.autoY = ui->cb_yauto->isChecked();
    s.xMin = ui->sb_xmin->value();
    s.xMax = ui->sb_xmax->value();
    s.yMin = ui->sb_ymin->value();
    s.yMax = ui->sb_ymax->value();
    return s;
}
