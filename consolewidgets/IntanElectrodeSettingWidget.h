#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "realtime/DspFilterParams.h"

class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QLabel;
class QLineEdit;
class QSpinBox;

// The Intan filter vocabulary: the texts the combo boxes show and, under the same index, the
// family and type names the filter design and the data file know.
inline const QStringList intanFilterFamilyLabels{QStringLiteral("Butterworth"), QStringLiteral("Bessel"),
                                                 QStringLiteral("Chebyshev I"), QStringLiteral("Chebyshev II")};
inline const QMap<int, QString> intanFilterFamilyMap{{0, QStringLiteral("Butterworth")},
                                                     {1, QStringLiteral("Bessel")},
                                                     {2, QStringLiteral("ChebyshevI")},
                                                     {3, QStringLiteral("ChebyshevII")}};
inline const QStringList intanFilterTypeLabels{QStringLiteral("None"), QStringLiteral("Band-Pass"),
                                               QStringLiteral("Band-Stop"), QStringLiteral("Low-Pass"),
                                               QStringLiteral("High-Pass")};
inline const QMap<int, QString> intanFilterTypeMap{{0, QStringLiteral("None")},
                                                   {1, QStringLiteral("BandPass")},
                                                   {2, QStringLiteral("BandStop")},
                                                   {3, QStringLiteral("LowPass")},
                                                   {4, QStringLiteral("HighPass")}};
inline const QString intanElectrodeNameFormat = QStringLiteral("Electrode #%1");
inline const QString intanElectrodeLabelFormat = QStringLiteral("E%1");

// One row of the Intan page: the display filter of one electrode's live trace (family, type,
// order, cut-offs, ripples). The two cut-offs share one error state: a low-pass needs an upper
// cut-off above 0, a band needs its lower cut-off below its upper one.
class IntanElectrodeSettingWidget : public QWidget
{
    Q_OBJECT

public:
    enum FilterTypeIndex
    {
        NoFilter = 0,
        BandPass = 1,
        BandStop = 2,
        LowPass = 3,
        HighPass = 4
    };
    enum FilterFamilyIndex
    {
        Butterworth = 0,
        Bessel = 1,
        ChebyshevI = 2,
        ChebyshevII = 3
    };

    explicit IntanElectrodeSettingWidget(int electrodeIndex, QWidget* parent = nullptr);
    ~IntanElectrodeSettingWidget() override;

    DspFilterParams getFilterParams() const { return mFilterParams; }
    int getElectrodeNumber() const { return mElectrodeNumber; }
    QString getElectrodeName() const { return mElectrodeName; }
    void resetFilter();
    void setFilterTypeIndex(int index);
    void setFilterFamilyIndex(int index);
    void setSamplingRate(double hz);
    void setCutoffMaximum(double hz);
    void setHeaderHidden(bool hidden);
    bool isCutoffValid() const;

    // Setters of the page (also the boxes' slots).
public slots:
    void onFilterOrderChanged(int value);
    void onLowerCutoffFrequencyChanged(double value);
    void onUpperCutoffFrequencyChanged(double value);
    void onPassbandRippleChanged(double value);
    void onStopbandRippleChanged(double value);

private slots:
    void onFilterTypeChanged(int index);
    void onFilterFamilyChanged(int index);
    void onCutoffFrequencyChanged(double value);

private:
    void buildForm();
    void initView();
    void initConnections();

    int mElectrodeNumber = 1;
    QString mElectrodeName;
    DspFilterParams mFilterParams;

    QLabel* lb_electrode = nullptr;
    QLabel* lb_family = nullptr;
    QLabel* lb_type = nullptr;
    QLabel* lb_order = nullptr;
    QLabel* lb_lower = nullptr;
    QLabel* lb_upper = nullptr;
    QLabel* lb_passband = nullptr;
    QLabel* lb_stopband = nullptr;
    QLabel* electrode_number = nullptr;
    QLineEdit* electrode_name = nullptr;
    QComboBox* filter_family = nullptr;
    QComboBox* filter_type = nullptr;
    QSpinBox* filter_order = nullptr;
    QDoubleSpinBoxWithError* cutoff_low = nullptr;
    QDoubleSpinBoxWithError* cutoff_high = nullptr;
    QDoubleSpinBox* passband_ripple = nullptr;
    QDoubleSpinBox* stopband_ripple = nullptr;
};
