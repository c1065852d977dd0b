#pragma once
// Why a page of a user project does not load, in terms a page can put in plain words.
#include "common/helpers/OutsideText.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

class QQmlError;

namespace kvgui::gui {

/// The page that did not load and the place and words of the error that stopped it: the QML
/// engine's innermost error (a page that uses a broken file of its own fails because of that
/// file). Paths are told relative to the project's folder. Every text that comes from the
/// project's files (names, the engine's words about them) is cut to a length a line or two can
/// show, with control characters written as escapes.
class PageProblem {
    Q_GADGET
    Q_PROPERTY(bool failed READ failed CONSTANT FINAL)
    Q_PROPERTY(QString page READ page CONSTANT FINAL)
    Q_PROPERTY(bool missing READ missing CONSTANT FINAL)
    Q_PROPERTY(QString file READ file CONSTANT FINAL)
    Q_PROPERTY(int line READ line CONSTANT FINAL)
    Q_PROPERTY(QString message READ message CONSTANT FINAL)

public:
    PageProblem() = default;
    /// The problem of page, which the engine did not load for errors (none: no problem).
    static PageProblem of(const QUrl &page, const QList<QQmlError> &errors, const QString &projectFolder);

    /// Whether there is a problem at all.
    bool failed() const { return !m_page.isEmpty(); }
    QString page() const { return m_page; }
    /// The page's file is not there at all.
    bool missing() const { return m_missing; }
    QString file() const { return m_file; }
    /// 0 or less when the error concerns the file as a whole.
    int line() const { return m_line; }
    QString message() const { return m_message; }

    bool operator==(const PageProblem &other) const;
    bool operator!=(const PageProblem &other) const { return !(*this == other); }

    /// The longest text of the project's that a problem keeps, in characters.
    static constexpr int maxShownLength = int(common::helpers::shownTextLength);
    /// For logs and standard error: "FILE, line N: MESSAGE".
    QString toString() const;

private:
    QString m_page;
    bool m_missing = false;
    QString m_file;
    int m_line = 0;
    QString m_message;
};

} // namespace kvgui::gui

Q_DECLARE_METATYPE(kvgui::gui::PageProblem)
