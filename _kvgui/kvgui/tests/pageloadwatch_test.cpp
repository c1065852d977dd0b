// The watch over a user project's pages: whichever way a page is made (a Loader, a StackView
// push, Qt.createComponent), a page that does not load is told with its file, line and the
// engine's words; a page that loads and then warns is not, nor is a file outside the project.
#include "kvgui/Gui/PageLoadWatch.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kvgui::gui::PageLoadWatch;
using kvgui::gui::PageProblem;

namespace {

// The project's main page: go(url) opens a page as the row's way says.
const char mainPage[] = R"(import QtQuick
import QtQuick.Controls
Item {
    id: root
    width: 400; height: 300
    property var made: null
    function go(way, url) {
        if (way === "loader")
            loader.source = url
        else if (way === "stack")
            stack.push(url)
        else if (way === "component")
            made = Qt.createComponent(url).createObject(root)
    }
    Loader { id: loader }
    StackView { id: stack; anchors.fill: parent }
}
)";

bool put(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class PageLoadWatchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QQuickView> view;
    PageLoadWatch watch;

    QString project() const { return folder->path() + "/project qml"; }

    // Opens url from the main page the way given.
    void go(const QString &way, const QUrl &url)
    {
        QMetaObject::invokeMethod(view->rootObject(), "go", Q_ARG(QVariant, way), Q_ARG(QVariant, url));
    }

    // Lets the watch look at what the engine was asked for.
    static void turns()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(put(project() + "/main.qml", mainPage));
        QVERIFY(put(project() + "/pages/good.qml", "import QtQuick\nItem { Component.onCompleted: console.log(\"good\") }\n"));
        // Runs, and warns while it runs.
        QVERIFY(put(project() + "/pages/warns.qml",
                    "import QtQuick\nItem { Component.onCompleted: { const nothing = null; nothing.run() } }\n"));
        QVERIFY(put(project() + "/pages/broken.qml", "import QtQuick\nItem {\n    NoSuchType {}\n}\n"));
        // Loads nothing of its own wrong, but a file it uses is broken.
        QVERIFY(put(project() + "/pages/usesBroken.qml", "import QtQuick\nItem {\n    Part {}\n}\n"));
        QVERIFY(put(project() + "/pages/Part.qml", "import QtQuick\nItem {\n    property int x: 1 +\n}\n"));
        // A name of 100,000 letters: the engine's words about it are cut.
        QVERIFY(put(project() + "/pages/hugeName.qml",
                    "import QtQuick\nItem {\n    X" + QByteArray(100000, 'y') + " {}\n}\n"));
        QVERIFY(put(folder->path() + "/elsewhere/broken.qml", "import QtQuick\nItem {\n    NoSuchType {}\n}\n"));

        view = std::make_unique<QQuickView>();
        watch.watch(view->engine(), project());
        view->setSource(QUrl::fromLocalFile(project() + "/main.qml"));
        QCOMPARE(view->status(), QQuickView::Ready);
        turns();
        QVERIFY(!watch.problem().failed());
    }
    void cleanup()
    {
        watch.stop();
        view.reset();
        folder.reset();
    }

    void aPageThatDoesNotLoadIsTold_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message"); // the start of it
        QTest::addColumn<bool>("missing");
        for (const char *way : {"loader", "stack", "component"}) {
            QTest::addRow("%s, a page with an unknown type", way)
                << way << "pages/broken.qml" << "pages/broken.qml" << 3 << "NoSuchType is not a type" << false;
            QTest::addRow("%s, a page whose part is broken", way)
                << way << "pages/usesBroken.qml" << "pages/Part.qml" << 4 << "Expected token" << false;
            QTest::addRow("%s, a page that is not there", way)
                << way << "pages/gone.qml" << "pages/gone.qml" << -1 << "No such file or directory" << true;
        }
    }
    // Told each time: after the first failure the engine has the page in its cache, and a
    // second try (a double tap) is told as well.
    void aPageThatDoesNotLoadIsTold()
    {
        QFETCH(QString, way);
        QFETCH(QString, page);
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(bool, missing);
        const QUrl url = QUrl::fromLocalFile(project() + "/" + page);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QSignalSpy told(&watch, &PageLoadWatch::problemChanged);
            go(way, url);
            turns();
            const PageProblem problem = watch.problem();
            QVERIFY2(problem.failed(), qPrintable(QStringLiteral("attempt %1").arg(attempt)));
            QCOMPARE(problem.page(), page);
            QCOMPARE(problem.file(), file);
            QCOMPARE(problem.line(), line);
            QVERIFY2(problem.message().startsWith(message), qPrintable(problem.message()));
            QCOMPARE(problem.missing(), missing);
            QCOMPARE(told.count(), 1);
            // Away from the page and back, as a user goes (a Loader takes the same page again
            // only after another), and the project left and loaded again.
            if (way == "loader")
                go(way, QUrl::fromLocalFile(project() + "/pages/good.qml"));
            watch.watch(view->engine(), project());
            QVERIFY(!watch.problem().failed());
            view->engine()->trimComponentCache();
        }
    }

    void whatLoadsIsNotTold_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("page");
        for (const char *way : {"loader", "stack", "component"}) {
            // Below the temporary folder.
            QTest::addRow("%s, a page that loads", way) << way << "project qml/pages/good.qml";
            QTest::addRow("%s, a page that loads and warns as it runs", way) << way << "project qml/pages/warns.qml";
            QTest::addRow("%s, a broken file outside the project", way) << way << "elsewhere/broken.qml";
        }
    }
    void whatLoadsIsNotTold()
    {
        QFETCH(QString, way);
        QFETCH(QString, page);
        QSignalSpy told(&watch, &PageLoadWatch::problemChanged);
        go(way, QUrl::fromLocalFile(folder->path() + "/" + page));
        turns();
        QVERIFY2(!watch.problem().failed(), qPrintable(watch.problem().toString()));
        QCOMPARE(told.count(), 0);
    }

    // The engine's words about a name of 100,000 letters come cut to what a line or two shows.
    void theEnginesWordsAreCut()
    {
        go("loader", QUrl::fromLocalFile(project() + "/pages/hugeName.qml"));
        turns();
        const PageProblem problem = watch.problem();
        QVERIFY(problem.failed());
        QCOMPARE(problem.line(), 3);
        // The characters kept, and the "…" in place of the rest.
        QCOMPARE(problem.message().size(), PageProblem::maxShownLength + 1);
        QVERIFY(problem.message().startsWith("Xyyy"));
        QVERIFY(problem.message().endsWith(QChar(0x2026)));
    }

    // Stopped, the watch forgets what it told and tells nothing more.
    void stopForgetsAndTellsNothing()
    {
        go("loader", QUrl::fromLocalFile(project() + "/pages/broken.qml"));
        turns();
        QVERIFY(watch.problem().failed());
        watch.stop();
        QVERIFY(!watch.problem().failed());
        go("stack", QUrl::fromLocalFile(project() + "/pages/usesBroken.qml"));
        turns();
        QVERIFY(!watch.problem().failed());
    }
};

QTEST_MAIN(PageLoadWatchTest)
#include "pageloadwatch_test.moc"
