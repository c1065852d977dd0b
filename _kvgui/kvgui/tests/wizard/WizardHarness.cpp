/*
 * Drives the built-in pages for tests. It owns a QQuickView on the root page, or borrows the
 * application's main view, and reaches the page shown through the loader item named "pageLoader".
 * Controls are found by walking everything below that page and are worked with synthetic mouse and
 * key events. Each action ends in flush(), so a query made after it sees the new layout. Pages
 * change through the application's UndoManager, whose source is the page shown. openWindow or
 * useMainView must run before any method that uses view or loader.
 */
#include "WizardHarness.h"

#include "kvgui/Config.h"
#include "kvgui/Defs.h"
#include "kvgui/Gui/UndoManager.h"

#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QSet>
#include <QtQuickTest/quicktest.h>


namespace kvgui::testing {

namespace {

// Everything below object: children, child items and the content of popups.
void collect(QObject *object, QList<QObject *> &found, QSet<QObject *> &seen)
{
    // seen stops a second visit, since one object can be reached as a QObject child, as a child
    // item and as a popup's contentItem; found keeps first-visit, depth-first order.
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    found.append(object);
    for (QObject *child : object->children())
        collect(child, found, seen);
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            collect(child, found, seen);
    // A popup is not a QQuickItem, so its content is reached only through this property; an object
    // without it gives an invalid QVariant, which fails canConvert.
    const QVariant content = object->property("contentItem");
    if (content.canConvert<QQuickItem *>())
        collect(content.value<QQuickItem *>(), found, seen);
}

// The first visible text item below item, depth first.
QQuickItem *firstText(QQuickItem *item)
{
    // An invisible item hides its whole subtree, so its descendants are not searched.
    if (!item || !item->isVisible())
        return nullptr;
    if (item->inherits("QQuickText"))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = firstText(child))
            return found;
    return nullptr;
}

// Scrolls the flickable parts that hold item so that it is in view, as a finger would.
void scrollIntoView(QQuickItem *item)
{
    // Every enclosing flickable is adjusted, innermost first, so nested scrolling areas each bring
    // the item into view.
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        auto *content = up->property("contentItem").value<QQuickItem *>();
        const QRectF area = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal top = up->property("contentY").toReal();
        const qreal minY = up->property("originY").toReal();
        // maxY is the furthest scroll; content shorter than the view leaves it at originY.
        // Example: originY 0, contentHeight 1000, height 400 gives the range 0 to 600.
        const qreal maxY = minY + qMax<qreal>(0, up->property("contentHeight").toReal() - up->height());
        qreal y = top;
        // Scrolls as little as possible: a top above the view is aligned to the view's top, a
        // bottom below it to the view's bottom. Example: contentY 0, height 400, area 500 to 550
        // gives y 150.
        if (area.top() < top)
            y = area.top();
        else if (area.bottom() > top + up->height())
            y = area.bottom() - up->height();
        up->setProperty("contentY", qBound<qreal>(minY, y, maxY));
    }
}

} // namespace

QUrl builtInPage(const char *file)
{
    return QUrl(QStringLiteral("qrc:///KvGUI/") + QLatin1String(file));
}

System &WizardHarness::app()
{
    // The result is dereferenced unchecked, so the tests must run with a System as the application
    // object.
    return *dynamic_cast<System *>(QCoreApplication::instance());
}

void WizardHarness::openWindow()
{
    // A tablet held sideways.
    view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1024, 768);
    view->setSource(builtInPage("RootPage.qml"));
    // The failure message carries the first QML error, or nothing when there is none.
    QVERIFY2(view->status() == QQuickView::Ready,
             qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
    loader = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("pageLoader"));
    QVERIFY(loader);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
}

void WizardHarness::useMainView()
{
    QQuickView *shown = mainView();
    QVERIFY(shown && shown->rootObject());
    // view now holds a window the application owns; leaveMainView must release it before view is
    // reset or destroyed, or the unique_ptr would delete it.
    view.reset(shown);
    loader = shown->rootObject()->findChild<QQuickItem *>(QStringLiteral("pageLoader"));
    QVERIFY(loader);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
}

void WizardHarness::leaveMainView()
{
    // release gives up ownership without deleting; the cast discards the returned pointer.
    static_cast<void>(view.release()); // the application deletes it
    loader = nullptr;
}

QQuickItem *WizardHarness::page() const
{
    // loader is null until openWindow or useMainView has run.
    return loader->property("item").value<QQuickItem *>();
}

QUrl WizardHarness::shownPage()
{
    return app().undoManager()->source();
}

void WizardHarness::flush()
{
    // Objects left by deleteLater are destroyed here, so pageObjects no longer finds controls of
    // the page that was left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));
}

bool WizardHarness::settle() const
{
    // Gives up after 10 seconds and returns false.
    return QTest::qWaitFor([this] { return !view->rootObject()->property("settling").toBool(); }, 10000);
}

void WizardHarness::resizeWindow(const QSize &size)
{
    view->resize(size);
    // The root object follows the window's size only after events are processed, so this waits for
    // it before laying out.
    QTRY_COMPARE(view->rootObject()->size(), QSizeF(size));
    flush();
}

QList<QObject *> WizardHarness::pageObjects() const
{
    QList<QObject *> found;
    QSet<QObject *> seen;
    collect(page(), found, seen);
    return found;
}

bool WizardHarness::isEnabled(const QString &name) const
{
    QQuickItem *item = find(name);
    return item && item->isEnabled();
}

bool WizardHarness::isVisible(const QString &name) const
{
    QQuickItem *item = find(name);
    return item && item->isVisible();
}

QString WizardHarness::text(const QString &name) const
{
    QQuickItem *item = find(name);
    // A missing item gives a marker naming it, so a failed comparison shows what is missing and
    // never equals an empty expected text.
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

QColor WizardHarness::color(const QString &name) const
{
    QQuickItem *item = find(name);
    return item ? item->property("color").value<QColor>() : QColor();
}

bool WizardHarness::tap(QQuickItem *item)
{
    // A missing, hidden or disabled item is not tapped; the caller gets false and a warning.
    if (!item || !item->isVisible() || !item->isEnabled()) {
        qWarning("cannot tap %s", item ? qPrintable(item->objectName()) : "a missing item");
        return false;
    }
    if (!settle()) {
        qWarning("the page does not take taps");
        return false;
    }
    scrollIntoView(item);
    // Scene coordinates are the window's coordinates in a QQuickView, so the centre can be clicked
    // directly.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    flush();
    return true;
}

bool WizardHarness::tapRow(const QString &listName, int row)
{
    QQuickItem *list = find(listName);
    if (!list)
        return false;
    // A row outside the view may have no delegate, so the list is scrolled to it first; 0 is the
    // Beginning mode. For a row out of range rowItem stays null and tap refuses it.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
    flush();
    QQuickItem *rowItem = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, row));
    return tap(rowItem);
}

bool WizardHarness::typeInto(const QString &name, const QString &typed)
{
    QQuickItem *field = find(name);
    if (!field)
        return false;
    field->forceActiveFocus();
    // With everything selected, the first key replaces the old text; an empty typed sends one
    // Backspace to clear the selection.
    QMetaObject::invokeMethod(field, "selectAll");
    if (typed.isEmpty())
        QTest::keyClick(view.get(), Qt::Key_Backspace);
    for (const QChar c : typed)
        QTest::keyClick(view.get(), c.toLatin1());
    flush();
    // The result tells whether the field still has focus after the typing.
    return field->hasActiveFocus();
}

QList<ShownRow> WizardHarness::rows(const QString &listName)
{
    QList<ShownRow> result;
    QQuickItem *list = find(listName);
    if (!list)
        return result;
    // Each row is scrolled into view in turn; a row with no visible text gives an empty ShownRow.
    // The list is then scrolled back to its beginning.
    const int count = list->property("count").toInt();
    for (int row = 0; row < count; ++row) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
        flush();
        QQuickItem *rowItem = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, row));
        QQuickItem *shown = firstText(rowItem);
        result.append(shown ? ShownRow{shown->property("text").toString(), shown->property("color").value<QColor>()}
                            : ShownRow{});
    }
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    flush();
    return result;
}

int WizardHarness::rowShowing(const QString &listName, const QString &text)
{
    const QList<ShownRow> shown = rows(listName);
    for (int row = 0; row < shown.size(); ++row)
        if (shown.at(row).text == text)
            return row;
    return -1;
}

QStringList WizardHarness::pageTexts() const
{
    QStringList texts;
    for (QObject *object : pageObjects()) {
        // An object can contribute up to three texts; only non-empty strings count.
        for (const char *property : {"text", "title", "displayText"}) {
            const QVariant value = object->property(property);
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                texts.append(value.toString());
        }
    }
    return texts;
}

void WizardHarness::openFirst(const QUrl &url)
{
    manager();
    // The stack is emptied and the source cleared, and flush lets the old page go before url is
    // pushed as the only page.
    app().undoManager()->clearStack();
    app().undoManager()->setSource(QUrl());
    flush();
    push(url);
}

void WizardHarness::push(const QUrl &url)
{
    app().undoManager()->push(url, QJSValue(), QJSValue());
    flush();
}

void WizardHarness::pop()
{
    app().undoManager()->pop();
    flush();
}

void WizardHarness::saveProfile(const QString &name, const QVariantMap &values)
{
    profiles::ProfileConfig profile;
    for (auto it = values.begin(); it != values.end(); ++it)
        QVERIFY2(profile.setProperty(it.key().toUtf8().constData(), it.value()), qPrintable(it.key()));
    QVERIFY(profile.save(name));
}

void WizardHarness::useLanguage(const QString &tag, const QString &qmFile)
{
    // The file goes to <languages directory>/<tag>.qm; an existing one is removed first because
    // QFile::copy does not overwrite.
    const QString target = getLanguagesDirectoryPath() + QLatin1Char('/') + tag + QStringLiteral(".qm");
    QVERIFY(QDir().mkpath(getLanguagesDirectoryPath()));
    QFile::remove(target);
    QVERIFY(QFile::copy(qmFile, target));
    app().config()->setCurrentLanguage(tag);
}

void WizardHarness::useEnglish()
{
    app().config()->setCurrentLanguage(QString());
}

void WizardHarness::addLanguageRows()
{
    QTest::addColumn<bool>("polish");
    QTest::newRow("en") << false;
    QTest::newRow("pl") << true;
}

void WizardHarness::addSmallScreenRows(bool languages)
{
    QTest::addColumn<QSize>("size");
    if (languages)
        QTest::addColumn<bool>("polish");
    // Without languages this gives the rows "640x480" and "800x600"; with them four rows, "640x480
    // en", "640x480 pl", "800x600 en" and "800x600 pl".
    for (const QSize size : {QSize(640, 480), QSize(800, 600)}) {
        const QByteArray tag = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        if (!languages) {
            QTest::newRow(tag.constData()) << size;
            continue;
        }
        for (const bool polish : {false, true})
            QTest::newRow((tag + (polish ? " pl" : " en")).constData()) << size << polish;
    }
}

bool WizardHarness::showsTexts(const QList<QPair<QString, QString>> &texts, bool polish) const
{
    const QStringList shown = pageTexts();
    for (const auto &[english, translated] : texts) {
        // Stops at the first text not shown and warns with it.
        if (!shown.contains(polish ? translated : english)) {
            qWarning("not shown: %s", qPrintable(polish ? translated : english));
            return false;
        }
    }
    return true;
}

QRectF WizardHarness::sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QRectF WizardHarness::shownArea(const QQuickItem *item) const
{
    // Starts from the whole window and cuts it down by each clipping ancestor; an ancestor outside
    // the window leaves an empty area.
    QRectF area(QPointF(0, 0), QSizeF(view->size()));
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            area &= sceneRect(up);
    return area;
}

const QList<QSize> &WizardHarness::screenSizes()
{
    static const QList<QSize> sizes{{640, 480}, {1280, 800}};
    return sizes;
}

bool WizardHarness::screenshotEachSize(const QString &folder, const QString &name)
{
    const QSize own = view->size();
    bool saved = screenshot(folder, name);
    for (const QSize &size : screenSizes()) {
        resizeWindow(size);
        // screenshot stands left of &&, so every size is taken even after an earlier failure.
        saved = screenshot(folder, QStringLiteral("%1_%2x%3").arg(name).arg(size.width()).arg(size.height())) && saved;
    }
    resizeWindow(own);
    return saved;
}

bool WizardHarness::screenshot(const QString &folder, const QString &name) const
{
    if (!settle())
        return false;
    const QString path = QStringLiteral(KVGUI_SCREENSHOT_ROOT "/") + folder;
    const QImage picture = view->grabWindow();
    // The folder is made first; a null grab or a failed save gives false.
    return QDir().mkpath(path) && !picture.isNull() && picture.save(path + QLatin1Char('/') + name + ".png");
}

} // namespace kvgui::testing
