// The page navigation under a plain application object (popping the last page ends nothing).
#include "TestSupport.h"

#include "kvgui/Gui/UndoManager.h"

#include <QJSEngine>
#include <QSignalSpy>

#include <memory>

using kvgui::gui::UndoManager;

// Records, in one list, what the navigation signalled and what the undo functions did.
class Journal : public QObject {
    Q_OBJECT
public:
    // Each connection turns one signal into a journal line built from URL strings. An empty URL
    // prints as nothing, so a move from the empty page to A reads "before  qrc:/A.qml" with two
    // spaces.
    explicit Journal(UndoManager &undoManager)
    {
        connect(&undoManager, &UndoManager::beforeUrlChanged, this, [this](const QUrl &from, const QUrl &to) {
            entries << "before " + from.toString() + " " + to.toString();
        });
        connect(&undoManager, &UndoManager::sourceChanged, this,
                [this](const QUrl &source) { entries << "source " + source.toString(); });
        connect(&undoManager, &UndoManager::undoSourceChanged, this,
                [this](const QUrl &source) { entries << "undoSource " + source.toString(); });
        connect(&undoManager, &UndoManager::canPopChanged, this,
                [this](bool canPop) { entries << (canPop ? "canPop true" : "canPop false"); });
    }
    // Invokable so that the script function from noteFunction can call it through the object that
    // newQObject wraps; it appends the text as it is.
    Q_INVOKABLE void note(const QString &text) { entries << text; }

    QStringList entries;
};

class UndoManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QJSEngine> jsEngine;
    // The navigation and its journal are made fresh for each test in init, while the script engine
    // lives for the whole test case.
    std::unique_ptr<UndoManager> undoManager;
    std::unique_ptr<Journal> journal;

    // A function that notes its argument's "text" in the journal.
    QJSValue noteFunction()
    {
        // The global "journal" is set again on each call, so the function always writes to the
        // journal of the running test and never to one that cleanup has already destroyed.
        jsEngine->globalObject().setProperty("journal", jsEngine->newQObject(journal.get()));
        // The function reads ctx.text, so the context passed with it must be an object with a
        // "text" property, as context() builds.
        return jsEngine->evaluate("(function (ctx) { journal.note('undo ' + ctx.text) })");
    }
    QJSValue context(const QString &text)
    {
        QJSValue ctx = jsEngine->newObject();
        ctx.setProperty("text", text);
        return ctx;
    }

private slots:
    void initTestCase() { jsEngine = std::make_unique<QJSEngine>(); }
    void cleanupTestCase() { jsEngine.reset(); }

    void init()
    {
        undoManager = std::make_unique<UndoManager>();
        journal = std::make_unique<Journal>(*undoManager);
        // Without C++ ownership, the engine could take ownership of the parentless journal once it
        // is wrapped and free it, even though the unique_ptr here owns and deletes it.
        QJSEngine::setObjectOwnership(journal.get(), QJSEngine::CppOwnership);
    }
    void cleanup()
    {
        // The journal goes first, then the navigation it listens to.
        // destroyingTheNavigationRunsNoUndoFunction resets the navigation by itself instead.
        journal.reset();
        undoManager.reset();
    }

    void firstPushShowsThePageAndAllowsPopping()
    {
        undoManager->push(QUrl("qrc:/A.qml"), QJSValue(), QJSValue());
        // The way back is the empty start page: undoSource was empty already.
        QCOMPARE(journal->entries,
                 QStringList({"before  qrc:/A.qml", "source qrc:/A.qml", "canPop true"}));
        QCOMPARE(undoManager->source(), QUrl("qrc:/A.qml"));
        QCOMPARE(undoManager->undoSource(), QUrl());
        QVERIFY(undoManager->canPop());
    }

    void popReturnsAndThenRunsTheUndoFunction()
    {
        undoManager->push(QUrl("qrc:/A.qml"), QJSValue(), QJSValue());
        undoManager->push(QUrl("qrc:/B.qml"), noteFunction(), context("B"));
        // A null function and a null context: popping back from C must note nothing, which the
        // next expected list confirms.
        undoManager->push(QUrl("qrc:/C.qml"), QJSValue(QJSValue::NullValue), QJSValue(QJSValue::NullValue));
        QCOMPARE(undoManager->undoSource(), QUrl("qrc:/B.qml"));
        journal->entries.clear();

        // From C back to B there is still a page to pop to, so canPop does not change and no
        // canPop line appears. The way back becomes A.
        undoManager->pop();
        QCOMPARE(journal->entries,
                 QStringList({"before qrc:/C.qml qrc:/B.qml", "source qrc:/B.qml", "undoSource qrc:/A.qml"}));
        journal->entries.clear();

        // After B is popped, A is shown and its way back is the empty page. The undo function
        // stored with B runs with B's context, after every page signal.
        undoManager->pop();
        // The page changes first, the page's undo action runs afterwards, once.
        QCOMPARE(journal->entries, QStringList({"before qrc:/B.qml qrc:/A.qml", "source qrc:/A.qml",
                                                "undoSource ", "undo B"}));
        // Popping A would still lead back to the empty start page, so popping stays allowed.
        QVERIFY(undoManager->canPop());
        QCOMPARE(undoManager->source(), QUrl("qrc:/A.qml"));
    }

    void poppingTheLastPageEmptiesTheNavigation_data()
    {
        QTest::addColumn<int>("pushes");
        QTest::addColumn<QStringList>("expected");
        // One page: the pop moves from A to the empty page and then turns popping off.
        QTest::newRow("the only page")
            << 1 << QStringList({"before qrc:/A.qml ", "source ", "canPop false"});
        // Nothing pushed: no page change is signalled, yet canPop false is still emitted.
        QTest::newRow("an empty stack") << 0 << QStringList({"canPop false"});
    }
    void poppingTheLastPageEmptiesTheNavigation()
    {
        QFETCH(int, pushes);
        QFETCH(QStringList, expected);
        for (int i = 0; i < pushes; ++i)
            undoManager->push(QUrl("qrc:/A.qml"), QJSValue(), QJSValue());
        journal->entries.clear();
        undoManager->pop();
        QCOMPARE(journal->entries, expected);
        QVERIFY(!undoManager->canPop());
        QCOMPARE(undoManager->source(), QUrl());
    }

    void settingTheShownPageAgainSignalsNothing()
    {
        undoManager->setSource(QUrl("qrc:/A.qml"));
        journal->entries.clear();
        // Same source as shown, and an undo source equal to its empty start value: neither setter
        // may emit.
        undoManager->setSource(QUrl("qrc:/A.qml"));
        undoManager->setUndoSource(QUrl());
        QCOMPARE(journal->entries, QStringList());
    }

    void clearStackForgetsTheWayBackWithoutUndoing()
    {
        // Clearing an empty stack emits nothing, not even canPop false.
        undoManager->clearStack();
        QCOMPARE(journal->entries, QStringList());

        undoManager->push(QUrl("qrc:/A.qml"), noteFunction(), context("A"));
        undoManager->push(QUrl("qrc:/B.qml"), noteFunction(), context("B"));
        journal->entries.clear();
        undoManager->clearStack();
        // Popping is turned off first, then the way back is emptied. Neither stored undo function
        // runs, and the shown page stays B.
        QCOMPARE(journal->entries, QStringList({"canPop false", "undoSource "}));
        QCOMPARE(undoManager->source(), QUrl("qrc:/B.qml"));
        QVERIFY(!undoManager->canPop());
    }

    void anUndoFunctionThatThrowsIsLogged()
    {
        kvgui::testing::LogRecorder log;
        undoManager->push(QUrl("qrc:/A.qml"), QJSValue(), QJSValue());
        // The function throws Error('no ' + ctx), and the context is the string "way", so the
        // message is "Error: no way".
        undoManager->push(QUrl("qrc:/B.qml"), jsEngine->evaluate("(function (ctx) { throw new Error('no ' + ctx) })"),
                          QJSValue("way"));
        undoManager->pop();
        QCOMPARE(undoManager->source(), QUrl("qrc:/A.qml"));
        // The throw does not stop the pop: A is shown, and exactly one warning carries the script
        // error.
        QCOMPARE(log.matching(common::LogLevel::Warning, "undo function failed: Error: no way").size(), 1);
    }

    void destroyingTheNavigationRunsNoUndoFunction()
    {
        undoManager->push(QUrl("qrc:/A.qml"), QJSValue(), QJSValue());
        undoManager->push(QUrl("qrc:/B.qml"), noteFunction(), context("B"));
        // The journal outlives this reset, so its list can still be read once the navigation is
        // gone.
        QStringList *entries = &journal->entries;
        entries->clear();
        undoManager.reset();
        QCOMPARE(*entries, QStringList());
    }
};

KVGUI_TEST_MAIN(UndoManagerTest)
#include "undomanager_test.moc"
