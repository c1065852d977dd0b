// Variable elements kept live through Storage and a Connection to the stand-in kv-server.
#include "KvServerRecords.h"
#include "TestSupport.h"

#include "kvgui/Connection.h"
#include "kvgui/Gui/FrameHold.h"
#include "kvgui/MainView.h"
#include "kvgui/Storage.h"
#include "kvgui/System.h"
#include "kvgui/Variable.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using kvgui::Connection;
using kvgui::Storage;
using kvgui::Variable;
using kvgui::testing::variable;

class LiveVariableTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void elementsShowServerValuesAndWriteTheUsersBack()
    {
        kvtest::KvServerSim server(kvgui::testing::table(
            {variable("t.set", "T_INT", "21"), variable("t.name", "T_STRING", "oven"),
             variable("t.other", "T_INT", "7")}));
        const auto connection = startConnection(server, 20);

        Variable setPoint;
        Variable sameSetPoint;
        Variable label;
        setPoint.setName("t.set");
        sameSetPoint.setName("t.set");
        label.setName("t.name");
        QTRY_COMPARE(sameSetPoint.value(), QVariant(21));
        QTRY_COMPARE(label.value(), QVariant("oven"));
        QCOMPARE(setPoint.value(), QVariant(21));
        QCOMPARE(setPoint.state(), Variable::STATE_SYNCHRONIZED);

        QVERIFY(setPoint.setProperty("value", 23.7)); // as QML writes it
        QCOMPARE(setPoint.state(), Variable::STATE_DIRTY);
        QTRY_COMPARE(setPoint.state(), Variable::STATE_SYNCHRONIZED);
        QCOMPARE(setPoint.value(), QVariant(23));
        QCOMPARE(sameSetPoint.value(), QVariant(23));
        bool written = false;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
            written |= request.message == "set(t.set=23;);";
        QVERIFY(written);

        // The last element of a name goes and a new one comes: the name is described again
        // and its values reach the new element; the other elements keep theirs.
        auto other = std::make_unique<Variable>();
        other->setName("t.other");
        QTRY_COMPARE(other->value(), QVariant(7));
        other.reset();
        const std::size_t before = kvgui::testing::requests(server).size();
        QTRY_VERIFY(readsAfterwardWithout(server, before, "t.other"));
        other = std::make_unique<Variable>();
        other->setName("t.other");
        QTRY_COMPARE(other->value(), QVariant(7));
        QCOMPARE(other->state(), Variable::STATE_SYNCHRONIZED);
        QCOMPARE(describesOf(server, "t.other"), 2);
        QCOMPARE(label.value(), QVariant("oven"));
        QCOMPARE(setPoint.value(), QVariant(23));
    }

    void slowScreenHoldsOneCycleOfValuesAndTheWritesStillGoOut()
    {
        // Every read brings new values; a cycle every 50 ms.
        kvtest::KvServerSim server(kvgui::testing::table({variable("p.level", "T_INT", "0"),
                                                          variable("p.set", "T_INT", "5")}),
                                   {"--changing-values"});
        auto connection = startConnection(server, 50);
        Variable level;
        Variable setPoint;
        level.setName("p.level");
        setPoint.setName("p.set");
        QTRY_VERIFY_WITH_TIMEOUT(level.value().toInt() >= 2, 30000);

        // The GUI thread is busy for 20 intervals; the user writes in the middle of it.
        QList<int> shown;
        connect(&level, &Variable::valueChanged, this,
                [&shown](const QVariant &value) { shown << value.toInt(); });
        std::size_t readsBefore = 0;
        std::size_t readsAfter = 0;
        bool busyDone = false;
        QTimer::singleShot(0, this, [&] {
            readsBefore = reads(server);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            setPoint.setProperty("value", 42);
            setPoint.setProperty("value", 43);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            readsAfter = reads(server);
            shown.clear();
            busyDone = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(busyDone && !shown.isEmpty(), 30000);
        // The worker waited for the GUI thread: at most the read under way when it got busy
        // and the next one, whose values wait for the screen to take those before.
        QVERIFY2(readsAfter <= readsBefore + 2,
                 qPrintable(QString("%1 reads while busy").arg(readsAfter - readsBefore)));
        // What the screen shows first is the newest that was read, not a queue of older ones.
        QVERIFY2(std::size_t(shown.first()) + 1 >= readsAfter,
                 qPrintable(QString("shown %1 of %2").arg(shown.first()).arg(readsAfter)));
        // The cycles go on, and the user's last write reached the server, in order.
        QTRY_VERIFY_WITH_TIMEOUT(shown.last() > shown.first() + 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(setPoint.state(), Variable::STATE_SYNCHRONIZED, 30000);
        QCOMPARE(setPoint.value(), QVariant(43));
        QStringList writes;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
            writes << request.expressions("set");
        // Both writes came between two cycles: the newest went out alone.
        QCOMPARE(writes, QStringList{"p.set=43"});

        // The GUI thread busy again, until the worker waits for it: stopping ends the wait.
        const std::size_t readsNow = reads(server);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (reads(server) == readsNow && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QElapsedTimer stopping;
        stopping.start();
        connection.reset();
        QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    }

    void aWriteFromAChangeHandlerStaysShownUntilTheServerHasIt_data()
    {
        QTest::addColumn<int>("between");
        // The acknowledgement's older value comes right after the command's in its slice, or
        // in a later slice of the same cycle.
        QTest::newRow("same slice") << 0;
        QTest::newRow("later slice") << 600;
    }

    void aWriteFromAChangeHandlerStaysShownUntilTheServerHasIt()
    {
        QFETCH(int, between);
        // Every read brings new values, until a value is written: the server keeps that one.
        QJsonArray table{variable("p.cmd", "T_INT", "0"), variable("p.ack", "T_INT", "0")};
        for (int i = 0; i < between; ++i)
            table.append(variable(QStringLiteral("p.f%1").arg(i), "T_INT", "0"));
        kvtest::KvServerSim server(kvgui::testing::table(table), {"--changing-values"});
        auto connection = startConnection(server, 20);

        // Registered in this order, the values of a cycle reach them in this order.
        Variable command;
        command.setName("p.cmd");
        std::vector<std::unique_ptr<Variable>> between_;
        for (int i = 0; i < between; ++i) {
            between_.push_back(std::make_unique<Variable>());
            between_.back()->setName(QStringLiteral("p.f%1").arg(i));
        }
        Variable ack;
        ack.setName("p.ack");
        QTRY_VERIFY_WITH_TIMEOUT(ack.value().toInt() >= 2, 30000);

        // Once, in the middle of a delivered cycle, the command's change handler acknowledges
        // it, as a page does; then what the acknowledgement shows, and when.
        int written = 0;
        bool inDelivery = false;
        Variable::State afterWrite = Variable::STATE_EMPTY;
        QList<QPair<QVariant, Variable::State>> shown; // after the write
        connect(&command, &Variable::valueChanged, this, [&](const QVariant &value) {
            if (written != 0)
                return;
            inDelivery = connection->isDelivering();
            ack.setProperty("value", -value.toInt()); // as QML writes it
            written = -value.toInt();
            afterWrite = ack.state();
        });
        const auto record = [&] {
            if (written != 0)
                shown << qMakePair(ack.value(), ack.state());
        };
        connect(&ack, &Variable::valueChanged, this, record);
        connect(&ack, &Variable::stateChanged, this, record);
        // When it shows the server's value again: whether the server had been sent the write
        // and read it back since.
        bool confirmedFirst = false;
        connect(&ack, &Variable::stateChanged, this, [&](Variable::State state) {
            if (written == 0 || state != Variable::STATE_SYNCHRONIZED)
                return;
            const std::vector<kvgui::testing::Request> all = kvgui::testing::requests(server);
            const auto set = std::find_if(all.begin(), all.end(), [&](const kvgui::testing::Request &request) {
                return request.expressions("set").contains(QStringLiteral("p.ack=%1").arg(written));
            });
            confirmedFirst = std::any_of(set, all.end(), [](const kvgui::testing::Request &request) {
                return request.expressions("get").contains("p.ack");
            });
        });

        QTRY_VERIFY_WITH_TIMEOUT(written != 0 && ack.state() == Variable::STATE_SYNCHRONIZED, 30000);
        QVERIFY(written < 0);
        QVERIFY(inDelivery);
        QCOMPARE(afterWrite, Variable::STATE_DIRTY);
        QVERIFY(confirmedFirst);
        // The written value all along: dirty until the server's own came back, which is it.
        QVERIFY(!shown.isEmpty());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].first, QVariant(written));
            QCOMPARE(shown[i].second, i + 1 < shown.size() ? Variable::STATE_DIRTY : Variable::STATE_SYNCHRONIZED);
        }
        // And it stays so, though the command goes on changing.
        const int commandNow = command.value().toInt();
        QTRY_VERIFY_WITH_TIMEOUT(command.value().toInt() > commandNow + 2, 30000);
        QCOMPARE(ack.value(), QVariant(written));
        QCOMPARE(ack.state(), Variable::STATE_SYNCHRONIZED);
    }

    void aCycleIsDeliveredInOneRunAndDrawnWhole()
    {
        // Values of many slices, all of them new in every read.
        constexpr int count = 2000;
        QJsonArray table;
        for (int i = 0; i < count; ++i)
            table.append(variable(QStringLiteral("p.v%1").arg(i), "T_INT", "0"));
        kvtest::KvServerSim server(kvgui::testing::table(table), {"--changing-values", "--record-brief"});

        auto connection = startConnection(server, 20);
        // A page of a text per value, in a window that holds its frames while a cycle is
        // delivered, as the application's window does.
        QTemporaryDir folder;
        const QString page = folder.filePath(QStringLiteral("page.qml"));
        kvgui::testing::writeFile(page, QStringLiteral(
            "import QtQuick\nimport KvGUI 5.0\n"
            "Item { width: 1024; height: 768\n"
            "  Grid { objectName: \"grid\"; columns: 40\n"
            "    Repeater { model: %1\n"
            "      Text { property Variable v: Variable { name: \"p.v\" + index }\n"
            "             text: v.value ?? \"\"; font.pixelSize: 8 } } } }\n").arg(count).toUtf8());
        QQuickView view;
        view.setSource(QUrl::fromLocalFile(page));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        const QList<QQuickItem *> texts = view.rootObject()->findChild<QQuickItem *>("grid")->childItems();
        QCOMPARE(texts.size(), count + 1); // and the repeater
        // Per frame, the texts it showed.
        QList<QSet<QString>> frames;
        connect(&view, &QQuickWindow::frameSwapped, this, [&] {
            QSet<QString> shown;
            for (QQuickItem *text : texts)
                if (text->property("text").isValid())
                    shown.insert(text->property("text").toString());
            frames << shown;
        });

        kvgui::gui::FrameHold hold(&view, kvgui::MainView::LONGEST_FRAME_HOLD);
        connect(connection.get(), &Connection::deliveringChanged, &hold, &kvgui::gui::FrameHold::setHeld);
        // Per delivery run: the values it handed over; a slice outside a run counts apart.
        QList<QList<int>> runs;
        int outside = 0;
        Connection *const source = connection.get(); // also while it is being destroyed
        connect(source, &Connection::deliveringChanged, this, [&](bool delivering) {
            QCOMPARE(source->isDelivering(), delivering);
            if (delivering)
                runs.append(QList<int>());
        });
        connect(source, &Connection::valuesReceived, this,
                [&](const Storage::ReceivedValues &values) {
                    if (!source->isDelivering() || runs.isEmpty()) {
                        ++outside;
                        return;
                    }
                    for (const Storage::ReceivedValue &value : values)
                        runs.last() << value.value.toInt();
                });
        view.show();

        // Several cycles, each drawn.
        const auto wholeFrames = [&] {
            QList<QString> values;
            for (const QSet<QString> &frame : std::as_const(frames))
                if (!frame.contains(QString()) && frame.size() == 1 && !values.contains(*frame.begin()))
                    values << *frame.begin();
            return values;
        };
        QTRY_VERIFY_WITH_TIMEOUT(wholeFrames().size() >= 4, 60000);
        QCOMPARE(outside, 0);

        // Each run held the values of one read, of every name once all were described, and
        // each frame showed one read only (the first ones a page still partly empty).
        runs.removeLast(); // perhaps under way
        while (!runs.isEmpty() && runs.first().size() < count)
            runs.removeFirst(); // while the names were being described
        QVERIFY(runs.size() >= 3);
        for (const QList<int> &run : std::as_const(runs)) {
            QCOMPARE(run.size(), count);
            QCOMPARE(QSet<int>(run.begin(), run.end()).size(), 1);
        }
        for (const QSet<QString> &frame : std::as_const(frames)) {
            QSet<QString> values = frame;
            values.remove(QString());
            QVERIFY2(values.size() <= 1, qPrintable(QStringList(values.begin(), values.end()).join(' ')));
        }
        // And each run was drawn whole before the next one began (the last one left out may
        // still wait for its frame).
        const QList<QString> drawn = wholeFrames();
        for (const QList<int> &run : std::as_const(runs))
            QVERIFY2(drawn.contains(QString::number(run.first())),
                     qPrintable(QString("the read %1 was never drawn").arg(run.first())));

        // Gone in the middle of a run: the run ends with it, and the window draws again.
        QSignalSpy delivering(connection.get(), &Connection::deliveringChanged);
        bool destroyed = false;
        connect(connection.get(), &Connection::valuesReceived, this, [&] {
            if (!destroyed) {
                destroyed = true;
                QVERIFY(hold.isHeld());
                connection.reset();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(destroyed, 30000);
        QVERIFY(!hold.isHeld());
        QCOMPARE(delivering.last().at(0).toBool(), false);
    }

private:
    /// A started connection between the application's Storage and the server, connected as
    /// the application connects them.
    std::unique_ptr<Connection> startConnection(const kvtest::KvServerSim &server, int intervalMs)
    {
        const QSharedPointer<Storage> storage =
            dynamic_cast<kvgui::System *>(QCoreApplication::instance())->storage();
        auto connection = std::make_unique<Connection>(
            "127.0.0.1", QString::fromStdString(server.port()), 1000, intervalMs, "", "", "", "",
            "", 0, "", "");
        connect(storage.data(), &Storage::createdVariable, connection.get(), &Connection::addedVariable);
        connect(storage.data(), &Storage::deletedVariable, connection.get(), &Connection::removedVariable);
        connect(storage.data(), &Storage::changedVariable, connection.get(), &Connection::changedVariable);
        connect(connection.get(), &Connection::valuesReceived, storage.data(), &Storage::onReceivedValues);
        connection->start();
        return connection;
    }
    /// The read requests that the server received.
    static std::size_t reads(const kvtest::KvServerSim &server)
    {
        const std::vector<kvgui::testing::Request> all = kvgui::testing::requests(server);
        return std::count_if(all.begin(), all.end(),
                             [](const kvgui::testing::Request &request) { return request.has("get"); });
    }
    /// Whether a request after the first ones reads values, but not the value of name.
    static bool readsAfterwardWithout(const kvtest::KvServerSim &server, std::size_t first,
                                      const QString &name)
    {
        const std::vector<kvgui::testing::Request> all = kvgui::testing::requests(server);
        for (std::size_t i = first; i < all.size(); ++i)
            if (all[i].has("get") && !all[i].expressions("get").contains(name))
                return true;
        return false;
    }
    static int describesOf(const kvtest::KvServerSim &server, const QString &name)
    {
        int count = 0;
        for (const kvgui::testing::Request &request : kvgui::testing::requests(server))
            count += request.expressions("describe").count(name);
        return count;
    }
};

KVGUI_SYSTEM_TEST_MAIN(LiveVariableTest)
#include "live_variable_test.moc"
