#pragma once

#include <QDialog>
#include <QList>
#include <QSharedPointer>

class QCheckBox;
class QCloseEvent;
class QDoubleSpinBoxWithError;
class QGroupBox;
class QPushButton;

// How a console window's plots zoom: the time axis on the plot's optimal range or on a fixed
// range, the value axes on the optimal range or on one range in volts that they all share.
struct ZoomingProperties
{
    bool isOptimalTime = false;
    double maxTime = 10.0;   // s
    double minTime = 0.0;    // s
    bool isSyncedY = false;
    bool isOptimalY = false;
    double maxY = 5.5;       // V
    double minY = -0.5;      // V
};

// The axis-range dialog of a console window. Its record changes only on a successful
// "Modify"; "Cancel" and closing the window bring the fields back to the last applied values.
class ZoomingMenu : public QDialog
{
    Q_OBJECT

public:
    explicit ZoomingMenu(QWidget* parent = nullptr);
    ~ZoomingMenu() override;

    // The applied record (the same object every time).
    QSharedPointer<ZoomingProperties> getZoomingProperties() const { return mProperties; }
    bool hasInvalidRange() const;

signals:
    void zoomingPropertiesChanged();

public slots:
    // Escape closes the window too: the fields come back to the last applied values.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onSyncToggled(bool isToggled);
    void onOptimalYToggled(bool isToggled);
    void onOptimalTimeToggled(bool isToggled);
    void onRangeChanged(double value);
    void onModifyClicked(bool isClicked = false);
    void onCancelClicked(bool isClicked = false);

private:
    void buildForm();
    void applyWidgetValues();
    void restoreWidgetValues();
    void showRangeError();

    QSharedPointer<ZoomingProperties> mProperties;
    QSharedPointer<ZoomingProperties> mSavedProperties;
    QList<QDoubleSpinBoxWithError*> mRangeBoxes;

    QGroupBox* gb_timeAxis = nullptr;
    QGroupBox* gb_yAxis = nullptr;
    QDoubleSpinBoxWithError* dsb_minTime = nullptr;
    QDoubleSpinBoxWithError* dsb_maxTime = nullptr;
    QDoubleSpinBoxWithError* dsb_minY = nullptr;
    QDoubleSpinBoxWithError* dsb_maxY = nullptr;
    QCheckBox* cb_optimalTime = nullptr;
    QCheckBox* cb_syncY = nullptr;
    QCheckBox* cb_optimalY = nullptr;
    QPushButton* pb_modify = nullptr;
    QPushButton* pb_cancel = nullptr;
};
