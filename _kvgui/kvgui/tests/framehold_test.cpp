// FrameHold: a held window draws nothing until the hold ends, or until it has been held for
// its longest time; other windows, grabs and a window gone meanwhile are not affected.
#include "TestSupport.h"

#include "kvgui/Gui/FrameHold.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest/QtTest>

#include <chrono>
#include <memory>

using kvgui::gui::FrameHold;
using namespace std::chrono_literals;

namespace {

/// A window showing a square whose colour and number the test changes; it counts its frames
/// and notes the number that each frame showed.
class Square {
public:
    Square()
    {
        const QString page = folder.filePath(QStringLiteral("square.qml"));
        kvgui::testing::writeFile(page, "import QtQuick\n"
                                        "Rectangle { width: 100; height: 100; color: \"red\"; property int n: 0\n"
                                        "            Text { text: parent.n } }\n");
        view.setSource(QUrl::fromLocalFile(page));
        QObject::connect(&view, &QQuickWindow::frameSwapped, [this] {
            shown << view.rootObject()->property("n").toInt();
        });
        view.show();
    }
    /// Whether the page loaded and its first frame was drawn.
    bool ready()
    {
        return view.rootObject() && QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000);
    }
    void set(int n) { view.rootObject()->setProperty("n", n); }
    /// Whether a frame comes within a generous while.
    bool waitForFrame()
    {
        const qsizetype before = shown.size();
        return QTest::qWaitFor([&] { return shown.size() > before; }, 10000);
    }

    QTemporaryDir folder;
    QQuickView view;
    QList<int> shown; ///< per frame, the number it showed
};

} // namespace

class FrameHoldTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void aHeldWindowDrawsTheWholeChangeOnceTheHoldEnds()
    {
        Square square;
        QVERIFY(square.ready());
        FrameHold hold(&square.view, 60s);
        QSignalSpy held(&hold, &FrameHold::heldChanged);

        hold.setHeld(true);
        square.set(1);
        QTest::qWait(300);
        square.set(2);
        QTest::qWait(300);
        const qsizetype framesBefore = square.shown.size();
        // Nothing was drawn of the steps meanwhile, though the event loop ran.
        QCOMPARE(square.shown.last(), 0);

        hold.setHeld(false);
        QVERIFY(square.waitForFrame());
        QCOMPARE(square.shown.mid(framesBefore), QList<int>{2});
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.at(0).at(0).toBool(), true);
        QCOMPARE(held.at(1).at(0).toBool(), false);

        // Held again with nothing changing: the end of the hold draws nothing.
        hold.setHeld(true);
        QTest::qWait(100);
        hold.setHeld(false);
        QTest::qWait(300);
        QCOMPARE(square.shown.size(), framesBefore + 1);
    }

    void aLongHoldStillDrawsAtTheLongestPace()
    {
        Square square;
        QVERIFY(square.ready());
        FrameHold hold(&square.view, 100ms);
        hold.setHeld(true);
        // A change every 10 ms for a second: without the hold, a frame every few milliseconds.
        int n = 0;
        QTimer changes;
        QObject::connect(&changes, &QTimer::timeout, [&] { square.set(++n); });
        changes.start(10);
        const qsizetype framesBefore = square.shown.size();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 1000; }, 60000));
        changes.stop();
        const qsizetype frames = square.shown.size() - framesBefore;
        QVERIFY2(frames >= 2 && frames <= 20, qPrintable(QString::number(frames)));
        // The screen keeps following: the last frame is no older than the hold's longest time
        // and a few changes.
        QVERIFY2(square.shown.last() > 0, qPrintable(QString::number(square.shown.last())));
    }

    void aSlowFrameDoesNotLetTheNextOnesThroughAtOnce()
    {
        // Frames that take longer than the longest wait, as on a page of very many items.
        Square square;
        QVERIFY(square.ready());
        FrameHold hold(&square.view, 200ms);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> begins;
        QList<qint64> ends;
        connect(&square.view, &QQuickWindow::beforeSynchronizing, this,
                [&] { begins << clock.elapsed(); }, Qt::DirectConnection);
        connect(&square.view, &QQuickWindow::frameSwapped, this, [&] {
            QThread::msleep(300);
            ends << clock.elapsed();
        });
        hold.setHeld(true);
        int n = 0;
        QTimer changes;
        QObject::connect(&changes, &QTimer::timeout, [&] { square.set(++n); });
        changes.start(10);
        const qsizetype first = begins.size();
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= 2500; }, 60000));
        changes.stop();
        hold.setHeld(false);
        QVERIFY(begins.size() - first >= 2);
        // Between the end of one frame and the next, the hold waited again.
        for (qsizetype i = first + 1; i < begins.size() && i - 1 < ends.size(); ++i) {
            const qint64 gap = begins[i] - ends[i - 1];
            QVERIFY2(gap >= 100, qPrintable(QString("frame %1 came %2 ms after the last").arg(i).arg(gap)));
        }
    }

    void grabsAndOtherWindowsAreNotHeld()
    {
        Square held;
        Square other;
        QVERIFY(held.ready());
        QVERIFY(other.ready());
        FrameHold hold(&held.view, 60s);
        hold.setHeld(true);

        other.set(5);
        QVERIFY(other.waitForFrame());
        QCOMPARE(other.shown.last(), 5);

        held.view.rootObject()->setProperty("color", QColor(Qt::blue));
        const QImage picture = held.view.grabWindow();
        QCOMPARE(picture.pixelColor(50, 50), QColor(Qt::blue));
    }

    void theFrameHeldBackIsDrawnWhenTheHoldGoes()
    {
        Square square;
        QVERIFY(square.ready());
        auto hold = std::make_unique<FrameHold>(&square.view, 60s);
        hold->setHeld(true);
        square.set(3);
        QTest::qWait(200);
        QCOMPARE(square.shown.last(), 0);
        hold.reset();
        QVERIFY(square.waitForFrame());
        QCOMPARE(square.shown.last(), 3);

        // A window gone before its hold ends.
        auto view = std::make_unique<QQuickView>();
        FrameHold orphan(view.get(), 60s);
        orphan.setHeld(true);
        view.reset();
        orphan.setHeld(false);
        QVERIFY(!orphan.isHeld());
    }
};

KVGUI_TEST_MAIN(FrameHoldTest)
#include "framehold_test.moc"
