#pragma once

// What the updater tests share: waiting on the communicators' poll timer, reading an updater's
// dialog, the fast timings, a channel board in its bootloader and the flash check.
#include "tests/firmware/fakes/FakeFirmwareBoards.h"

#include "firmware/FirmwareUpdater.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <memory>

inline const char *const SUCCESS = "Firmware updating successfully done!";

// Runs the event loop until the condition holds (QTest's waits sleep between event rounds,
// which would pace the 1 ms poll timer of the communicators).
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&]() {
        if (condition() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start();
    loop.exec();
    return condition();
}

#define WAIT_FOR(condition, timeout) QVERIFY2(waitUntil([&]() { return bool(condition); }, timeout), #condition)

// An updater's dialog as the user reads it: its buttons, log, tabs, and which buttons are
// enabled as a string of 1 and 0.
struct Dialog
{
    FirmwareUpdaterView *view = nullptr;
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(name); }
    QString text() const { return view->findChild<QTextEdit *>("textEdit")->toPlainText(); }
    QTabWidget *tabs() const { return view->findChild<QTabWidget *>("tabWidget"); }
    QString enabled(std::initializer_list<const char *> names) const
    {
        QString s;
        for (const char *name : names)
            s += button(name)->isEnabled() ? '1' : '0';
        return s;
    }
    QString zeka() const { return enabled({"pb_connect", "pb_load", "pb_update"}); }
    QString single() const { return enabled({"pb_connect_mother", "pb_load_mother", "pb_update_mother"}); }
    // A motherboard with channel boards behind it.
    QString dual() const
    {
        return enabled({"pb_connect_mother", "pb_load_mother", "pb_update_mother", "pb_connect_channels",
                        "pb_load_channels", "pb_update_channels"});
    }
};

// The updaters' waits and retries shortened so that a whole update takes moments.
inline FirmwareTimings &fastFirmwareTimings()
{
    FirmwareTimings &t = FirmwareTimings::current();
    t = FirmwareTimings();
    t.startWaitMs = 10;
    t.reconnectIntervalMs = 40;
    t.afterMotherboardMs = 30;
    t.retryDelayScale = 0.02;
    return t;
}

// A channel board already in its bootloader, version 2.minor.
inline std::shared_ptr<FakeBoard> channelInBootloader(const QString &serial, int minor, bool answerJump)
{
    auto board = std::make_shared<FakeBoard>();
    board->mode = FakeBoard::Mode::Bootloader;
    board->bootloaderSerial = serial;
    board->bootloader = std::make_unique<FakeBootloader>(FakeBootloader::Kind::Channel, false);
    board->bootloader->versionMajor = 2;
    board->bootloader->versionMinor = minor;
    board->bootloader->answerJump = answerJump;
    return board;
}

// The image bytes of the file, where the board must hold them.
inline bool flashHolds(const FakeBootloader &bootloader, const QByteArray &data, quint32 base)
{
    const std::vector<quint8> &flash = bootloader.flash();
    for (int i = 0; i < data.size(); ++i)
        if (flash.at(base + quint32(i)) != quint8(data.at(i))) {
            qWarning("flash differs from the file at 0x%x", base + quint32(i));
            return false;
        }
    return true;
}
