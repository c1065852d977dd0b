// FrameHold: a held window draws nothing until the hold ends, or until it has waited for its
// longest time since the last frame drawn; the change of one hold is drawn before the next hold
// begins; other windows, grabs and a window gone meanwhile are not affected.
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

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

using kvgui::gui::FrameHold;
using namespace std::chrono_literals;

namespace {

/// A window showing a square whose colour and numbers the test changes; it counts its frames
/// and notes the numbers that each frame showed, and when it was drawn. The numbers a and b are
/// the two halves of a change made in two steps.
class Square {
public:
    Square()
    {
        const QString page = folder.filePath(QStringLiteral("square.qml"));
        kvgui::testing::writeFile(page, "import QtQuick\n"
                                        "Rectangle { width: 100; height: 100; color: \"red\"; property int n: 0\n"
                                        "            property int a: 0; property int b: 0\n"
                                        "            Text { text: parent.n + \" \" + parent.a + \" \" + parent.b } }\n");
        view.setSource(QUrl::fromLocalFile(page));
        clock.start();
        QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, [this] { frameBegun = clock.elapsed(); },
                         Qt::DirectConnection);
        QObject::connect(&view, &QQuickWindow::frameSwapped, [this] {
            if (frameBegun >= 0)
                longestFrameMs = std::max(longestFrameMs, clock.elapsed() - frameBegun);
            const QObject *root = view.rootObject();
            shown << root->property("n").toInt();
            halves << qMakePair(root->property("a").toInt(), root->property("b").toInt());
            drawnAt << clock.elapsed();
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

    void setHalf(const char *half, int value) { view.rootObject()->setProperty(half, value); }

    QTemporaryDir folder;
    QQuickView view;
    QElapsedTimer clock;
    QList<int> shown; ///< per frame, the number it showed
    QList<QPair<int, int>> halves; ///< per frame, the halves a and b it showed
    QList<qint64> drawnAt; ///< per frame, when it was drawn (ms on clock)
    qint64 frameBegun = -1;
    qint64 longestFrameMs = 0; ///< the longest a frame took to draw, from its synchronizing on
};

/// Changes a square in cycles as the server connection delivers its values: a cycle holds the
/// window, sets the half a to the cycle's number at once and b a few steps later, and ends the
/// hold; the next cycle begins in the same turn of the event loop, in the next one or after a
/// pause. It notes how late its steps came, which is what the event loop costs meanwhile.
class Cycles {
public:
    enum Next { SameTurn, NextTurn, AfterAPause };

    Cycles(Square &square, FrameHold &hold, int steps, int stepMs, Next next, int pauseMs = 50)
        : square(square)
        , hold(hold)
        , steps(steps)
        , stepMs(stepMs)
        , next(next)
        , pauseMs(pauseMs)
    {
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [this] { step(); });
    }
    /// Runs that many cycles, or until stopped.
    void start(int cycles = std::numeric_limits<int>::max())
    {
        last = cycles;
        begin();
    }
    void stop()
    {
        stopped = true;
        ticks.stop();
    }

    int ended = 0;         ///< the number of the last cycle whose hold ended
    qint64 lateMs = 0;     ///< how much later than due the latest step came

private:
    void begin()
    {
        if (stopped || cycle == last)
            return;
        ++cycle;
        hold.setHeld(true);
        square.setHalf("a", cycle);
        done = 1;
        lastStep = square.clock.elapsed();
        ticks.start(stepMs);
    }
    void step()
    {
        const qint64 now = square.clock.elapsed();
        lateMs = std::max(lateMs, now - lastStep - stepMs);
        lastStep = now;
        if (++done < steps) {
            square.set(done); // the page changes meanwhile, as a cycle's other values change it
            return;
        }
        square.setHalf("b", cycle);
        ticks.stop();
        hold.setHeld(false);
        ended = cycle;
        switch (next) {
        case SameTurn:
            begin();
            break;
        case NextTurn:
            QTimer::singleShot(0, [this] { begin(); });
            break;
        case AfterAPause:
            QTimer::singleShot(pauseMs, [this] { begin(); });
            break;
        }
    }

    Square &square;
    FrameHold &hold;
    const int steps;
    const int stepMs;
    const Next next;
    const int pauseMs;
    QTimer ticks;
    int cycle = 0;
    int last = 0;
    int done = 0;
    qint64 lastStep = 0;
    bool stopped = false;
};

} // namespace

Q_DECLARE_METATYPE(Cycles::Next)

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

    void eachCycleIsDrawnWholeBeforeTheNextBegins_data()
    {
        QTest::addColumn<Cycles::Next>("next");
        QTest::newRow("the next cycle begins in the same turn") << Cycles::SameTurn;
        QTest::newRow("the next cycle begins in the next turn") << Cycles::NextTurn;
        QTest::newRow("the next cycle begins after a pause") << Cycles::AfterAPause;
    }

    void eachCycleIsDrawnWholeBeforeTheNextBegins()
    {
        QFETCH(Cycles::Next, next);
        Square square;
        QVERIFY(square.ready());
        // The longest wait plays no part here.
        FrameHold hold(&square.view, 60s);
        Cycles cycles(square, hold, 3, 20, next);
        const qsizetype first = square.halves.size();
        cycles.start(30);
        QVERIFY(QTest::qWaitFor([&] { return cycles.ended == 30; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return !square.halves.isEmpty() && square.halves.last().first == 30; }, 10000));

        QList<int> drawn;
        for (qsizetype i = first; i < square.halves.size(); ++i) {
            const auto [a, b] = square.halves[i];
            // No frame within a cycle: both halves of one, or none of it.
            QVERIFY2(a == b, qPrintable(QString("frame %1 showed a of cycle %2, b of %3").arg(i).arg(a).arg(b)));
            drawn << a;
        }
        for (int cycle = 1; cycle <= cycles.ended; ++cycle)
            QVERIFY2(drawn.contains(cycle), qPrintable(QString("cycle %1 was never drawn").arg(cycle)));
    }

    // A page read once a second: nothing is drawn between its cycles, so the last frame is
    // long past when a cycle begins. The wait is the cycle's own, not counted from that frame.
    void aCycleAfterAQuietWhileIsDrawnWhole()
    {
        Square square;
        QVERIFY(square.ready());
        FrameHold hold(&square.view, 500ms);
        // Cycles of 60 ms, each 750 ms after the last: longer than the longest wait.
        Cycles cycles(square, hold, 3, 20, Cycles::AfterAPause, 750);
        const qsizetype first = square.halves.size();
        cycles.start(6);
        QVERIFY(QTest::qWaitFor([&] { return cycles.ended == 6; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return !square.halves.isEmpty() && square.halves.last().first == 6; }, 10000));
        if (cycles.lateMs > 300)
            QSKIP("the steps came too late for the cycles to fit the longest wait");
        for (qsizetype i = first; i < square.halves.size(); ++i) {
            const auto [a, b] = square.halves[i];
            QVERIFY2(a == b, qPrintable(QString("frame %1 showed a of cycle %2, b of %3").arg(i).arg(a).arg(b)));
        }
    }

    void aFrameWaitsAtMostTheLongestAfterTheLastOneDrawn_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<Cycles::Next>("next");
        // Steps of 20 ms against a longest wait of 250 ms.
        QTest::newRow("one hold throughout") << 1000 << Cycles::SameTurn;
        QTest::newRow("holds of twice the longest, back to back") << 24 << Cycles::SameTurn;
        QTest::newRow("holds of twice the longest, a turn apart") << 24 << Cycles::NextTurn;
        QTest::newRow("holds shorter than the longest, back to back") << 10 << Cycles::SameTurn;
    }

    void aFrameWaitsAtMostTheLongestAfterTheLastOneDrawn()
    {
        QFETCH(int, steps);
        QFETCH(Cycles::Next, next);
        constexpr qint64 longest = 250;
        Square square;
        QVERIFY(square.ready());
        FrameHold hold(&square.view, std::chrono::milliseconds(longest));
        Cycles cycles(square, hold, steps, 20, next);
        const qsizetype first = square.drawnAt.size();
        const qint64 begun = square.clock.elapsed();
        cycles.start();
        QVERIFY(QTest::qWaitFor([&] { return square.clock.elapsed() - begun >= 3000; }, 60000));
        cycles.stop();
        const qint64 end = square.clock.elapsed();
        hold.setHeld(false);

        // The page changes every step: a frame is asked for all the time. Once the longest
        // wait has passed, the next frame waits for the platform's next update (a frame's
        // time) and for the event loop, which is late by as much as the steps were, and then
        // takes its own time to draw, which a busy machine stretches too.
        const qint64 allowed = longest + 50 + 2 * cycles.lateMs + square.longestFrameMs;
        qint64 previous = begun;
        for (qsizetype i = first; i <= square.drawnAt.size(); ++i) {
            const qint64 at = i < square.drawnAt.size() ? square.drawnAt[i] : end;
            if (at > end)
                break;
            QVERIFY2(at - previous <= allowed,
                     qPrintable(QString("%1 ms without a frame from %2 ms on (at most %3; the steps "
                                        "came up to %4 ms late, a frame took up to %5 ms)")
                                    .arg(at - previous)
                                    .arg(previous - begun)
                                    .arg(allowed)
                                    .arg(cycles.lateMs)
                                    .arg(square.longestFrameMs)));
            previous = at;
        }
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
