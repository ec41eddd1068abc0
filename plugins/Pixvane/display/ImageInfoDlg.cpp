/*
 * Builds a small dialog of six label pairs, a caption on the left and a value on the right, and
 * writes the values of an ImageProperties record into the right-hand ones. The constructor runs
 * setupUi, which creates the labels and then has retranslateUi give them their texts, with "0" as
 * the starting value. After that setProperties alone changes the values, and it can be called any
 * number of times.
 */
#include "plugins/Pixvane/display/ImageInfoDlg.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include "common/LogCategories.h"

void Ui::ImageInfoDlg::setupUi(QDialog* dialog)
{
    // An object name set earlier by the creator is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ImageInfoDlg"));
    dialog->resize(177, 168);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Made without a parent; addLayout below hands it to verticalLayout, which then owns it.
    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));

    // The label pointers are taken by reference, so the lambda assigns the form's own members. The
    // rows have to be made before retranslateUi, which dereferences all twelve labels.
    auto row = [this, dialog](int r, QLabel*& label, const char* labelName, QLabel*& value, const char* valueName) {
        label = new QLabel(dialog);
        label->setObjectName(QLatin1String(labelName));
        formLayout->setWidget(r, QFormLayout::LabelRole, label);
        value = new QLabel(dialog);
        value->setObjectName(QLatin1String(valueName));
        formLayout->setWidget(r, QFormLayout::FieldRole, value);
    };
    row(0, label_3, "label_3", lb_size, "lb_size");
    row(1, label_5, "label_5", lb_timestamp, "lb_timestamp");
    row(2, label_6, "label_6", lb_exposure, "lb_exposure");
    row(3, label_7, "label_7", lb_gain, "lb_gain");
    row(4, label_15, "label_15", lb_power, "lb_power");
    row(5, label_8, "label_8", lb_sensorid, "lb_sensorid");
    verticalLayout->addLayout(formLayout);

    retranslateUi(dialog);
    // Finds child widgets by object name, so it comes after the names are set.
    QMetaObject::connectSlotsByName(dialog);
}

// Also puts the value labels back to "0", so a call after setProperties needs the values to be set
// again.
void Ui::ImageInfoDlg::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ImageInfoDlg", "Info"));
    label_3->setText(QCoreApplication::translate("ImageInfoDlg", "Width x Height (pixel)"));
    lb_size->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
    label_5->setText(QCoreApplication::translate("ImageInfoDlg", "Timestamp (ms)"));
    lb_timestamp->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
    label_6->setText(QCoreApplication::translate("ImageInfoDlg", "Exposure (ms)"));
    lb_exposure->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
    label_7->setText(QCoreApplication::translate("ImageInfoDlg", "Gain"));
    lb_gain->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
    label_15->setText(QCoreApplication::translate("ImageInfoDlg", "LED Power (%)"));
    lb_power->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
    label_8->setText(QCoreApplication::translate("ImageInfoDlg", "Sensor ID"));
    lb_sensorid->setText(QCoreApplication::translate("ImageInfoDlg", "0"));
}

ImageInfoDlg::ImageInfoDlg(QWidget* parent) : QDialog(parent), ui(new Ui::ImageInfoDlg)
{
    ui->setupUi(this);
}

ImageInfoDlg::~ImageInfoDlg()
{
    // Frees the form object only; the labels and layouts are children of the dialog and go with
    // it.
    delete ui;
}

void ImageInfoDlg::setProperties(ImageProperties props)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO << "timestamp: " << props.timestamp();
    // Each arg() fills the lowest numbered place left: a frame of 640 by 480 first fills %0, then
    // %1, and reads "640 x 480".
    ui->lb_size->setText(QStringLiteral("%0 x %1").arg(props.width()).arg(props.height()));
    ui->lb_timestamp->setText(QString::number(props.timestamp()));
    ui->lb_exposure->setText(QString::number(props.exposure()));
    ui->lb_gain->setText(QString::number(props.gain()));
    ui->lb_power->setText(QString::number(props.ledPower()));
    ui->lb_sensorid->setText(QString::number(props.sensorId()));
}
