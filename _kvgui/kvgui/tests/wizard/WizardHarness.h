#pragma once
// What the tests of the built-in pages share: the root page in a 1024x768 window of its own
// (software renderer), the application's attached objects behind it, and a finger and eyes
// for the pages: find controls by objectName, tap, type, read what each list row shows, take
// a picture. A page test derives from WizardHarness and runs under KVGUI_SYSTEM_TEST_MAIN.
#include "TestSupport.h"

#include "kvgui/Profiles/ProfileConfig.h"
#include "kvgui/Profiles/ProfilesManager.h"
#include "kvgui/System.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QObject>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace kvgui::testing {

/// The URL of a built-in page ("qrc:///KvGUI/<file>").
QUrl builtInPage(const char *file);

/// What one row of a list shows: its text and the colour it is written in.
struct ShownRow {
    QString text;
    QColor color;
    bool operator==(const ShownRow &other) const { return text == other.text && color == other.color; }
};

class WizardHarness : public QObject {
    Q_OBJECT

protected:
    static System &app();

    /// Opens the window on the root page; for initTestCase().
    void openWindow();
    void closeWindow() { view.reset(); }
    /// Drives the application's own main window (the one System::exec shows) instead of a
    /// window of the harness: for a test that runs inside the application's event loop.
    void useMainView();
    /// Lets go of the main window, which the application owns; before the test ends.
    void leaveMainView();

    QQuickItem *page() const;
    static QUrl shownPage();
    /// Lets the page left go and the page shown lay itself out.
    void flush();
    /// Waits until the page shown takes taps: the root page holds them back for a moment after
    /// every page change.
    bool settle() const;
    /// Gives the window another size and lets the page lay itself out in it.
    void resizeWindow(const QSize &size);

    template <typename T = QQuickItem>
    T *find(const QString &name) const
    {
        for (QObject *object : pageObjects())
            if (object->objectName() == name)
                if (auto *typed = qobject_cast<T *>(object))
                    return typed;
        qWarning("no %s on %s", qPrintable(name), qPrintable(shownPage().toString()));
        return nullptr;
    }
    bool isEnabled(const QString &name) const;
    bool isVisible(const QString &name) const;
    QString text(const QString &name) const;
    QColor color(const QString &name) const;

    /// A tap in the middle of the item (scrolled into view first), as a finger gives it.
    bool tap(QQuickItem *item);
    bool tap(const QString &name) { return tap(find(name)); }
    bool tapRow(const QString &listName, int row);
    /// Types text (ASCII) into the field over what it held.
    bool typeInto(const QString &name, const QString &typed);

    /// What each row of the list shows, in row order.
    QList<ShownRow> rows(const QString &listName);
    /// The first row of the list that shows text, or -1.
    int rowShowing(const QString &listName, const QString &text);
    /// Every text that the page shows or can show.
    QStringList pageTexts() const;

    /// Shows url as the only page on the navigation stack.
    void openFirst(const QUrl &url);
    void push(const QUrl &url);
    void pop();

    profiles::ProfilesManager *manager() { return app().kvGui()->profilesManager(); }
    profiles::ProfileConfig *selected() { return manager()->selectedProfile(); }
    /// Saves a profile of that name with the given values over the defaults.
    static void saveProfile(const QString &name, const QVariantMap &values);

    /// Installs a translation file as the language package leaves it (<base>/lang/<tag>.qm)
    /// and makes tag the configured language, which the next settings page shows.
    static void useLanguage(const QString &tag, const QString &qmFile);
    static void useEnglish();

    /// The rows "en" and "pl" of a column "polish", for a page shown in both languages.
    static void addLanguageRows();
    /// The rows of a column "size" with the small screens 640x480 and 800x600 ("640x480") and,
    /// with languages, of a column "polish" for each language at each ("640x480 pl").
    static void addSmallScreenRows(bool languages);
    /// Whether the page shows each text, the English one or (polish) its Polish translation.
    bool showsTexts(const QList<QPair<QString, QString>> &texts, bool polish) const;

    /// Where item lies in the window (scene coordinates).
    static QRectF sceneRect(const QQuickItem *item);
    /// The part of the window in which item can be seen: the window cut down by every
    /// clipping item that holds it (a scrolled list or column shows only its own area).
    QRectF shownArea(const QQuickItem *item) const;

    /// A picture of the window as the user sees it: <screenshots>/<folder>/<name>.png.
    bool screenshot(const QString &folder, const QString &name) const;
    /// The same picture, and one at each size of a small and a large screen
    /// (<name>_640x480.png, <name>_1280x800.png); the window takes its size back afterwards.
    bool screenshotEachSize(const QString &folder, const QString &name);

    /// The sizes of a small and a large screen that every page must suit.
    static const QList<QSize> &screenSizes();

    std::unique_ptr<QQuickView> view;
    /// Everything below the page: children, child items and the content of popups.
    QList<QObject *> pageObjects() const;

private:
    QQuickItem *loader = nullptr;
};

} // namespace kvgui::testing
