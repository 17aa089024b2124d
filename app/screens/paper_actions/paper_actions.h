// The actions every paper screen offers on one paper (copy, add to the favourites,
// delete from the read bin, open its link), the bottom action sheet that lists them,
// and the confirmation dialog. The sheet and the dialog are QML components hosted by
// the window (PaperOverlays.qml); these singletons drive them.
#pragma once

#include "store/paper.h"

#include <QFuture>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantList>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class PaperActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QVariantMap paper READ paper NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList sheetActions READ sheetActions NOTIFY sheetChanged)

public:
    // Action ids accepted by showPaperActions.
    static constexpr const char *kCopyTitle = "copyTitle";
    static constexpr const char *kCopyTitleAndLink = "copyTitleAndLink";
    static constexpr const char *kAddToFavorites = "addToFavorites";
    static constexpr const char *kDeletePaper = "deletePaper";

    static PaperActions *instance();
    static PaperActions *create(QQmlEngine *, QJSEngine *);

    // Opens the sheet for one paper. `paper` is a map or a Paper with at least id,
    // title and link; `actions` the ordered list of action ids the screen offers. A
    // change the sheet makes to the store is announced by the store's change signal,
    // which the screens follow.
    Q_INVOKABLE void showPaperActions(QObject *screen, const QVariant &paper, const QStringList &actions);
    // Runs one action of the open sheet (the sheet's rows call this).
    Q_INVOKABLE void runSheetAction(const QString &action);
    // Closes the sheet without doing anything (click outside, Esc); a store action
    // already running goes on to its end.
    Q_INVOKABLE void dismissSheet();

    // The actions themselves; each closes the sheet when it has finished.
    Q_INVOKABLE void copyTitle(const QVariant &paper);
    Q_INVOKABLE void copyTitleAndLink(const QVariant &paper);
    Q_INVOKABLE void addToFavorites(const QVariant &paper);
    Q_INVOKABLE void deletePaper(const QVariant &paper);
    // Opens a paper's link with the system opener, or reports that it cannot. The
    // message is dropped when `screen` is gone by the time the answer is known.
    Q_INVOKABLE void openPaperLink(QObject *screen, const QString &link);

    // C++ forms: complete when the store change is done; false when it failed.
    QCoro::Task<bool> addToFavoritesAsync(QString id);
    QCoro::Task<bool> deletePaperAsync(QString id);

    // The address a link may be opened at: trimmed, absolute http or https with a
    // host. Anything else (other schemes, relative text, no host) gives nothing.
    static std::optional<QUrl> openableUrl(const QString &link);
    // Label and icon name of an action id, for the sheet.
    static QString actionLabel(const QString &action);
    static QString actionIcon(const QString &action);

    bool sheetOpen() const { return m_sheetOpen; }
    QVariantMap paper() const { return m_paper; }
    QVariantList sheetActions() const;

signals:
    void sheetChanged();

private:
    explicit PaperActions(QObject *parent = nullptr) : QObject(parent) {}
    void closeSheet();
    void notify(const QString &text);
    static QVariantMap paperMap(const QVariant &paper);
    QCoro::Task<> addToFavoritesTask(QVariantMap paper, bool fromSheet);
    QCoro::Task<> deletePaperTask(QVariantMap paper, bool fromSheet);

    bool m_sheetOpen = false;
    QVariantMap m_paper;
    QStringList m_actions;
    bool m_busy = false; // a store action of the sheet is running
};

// The confirmation dialog: a title, one sentence, "Cancel" and a confirming button.
// One question at a time; closing the dialog without an answer counts as no.
class Confirmation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)

public:
    static Confirmation *instance();
    static Confirmation *create(QQmlEngine *, QJSEngine *);

    // Asks and completes with the answer (true only for the confirming button).
    QCoro::Task<bool> ask(QString title, QString text, QString confirmLabel);
    // QML form: onAnswer(yes) runs once the dialog has been answered or closed.
    Q_INVOKABLE void ask(const QString &title, const QString &text, const QString &confirmLabel,
                         const QJSValue &onAnswer);
    // The dialog reports its answer; answering when no question is open does nothing.
    Q_INVOKABLE void answer(bool yes);

    bool isOpen() const { return m_open; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QString confirmLabel() const { return m_confirmLabel; }

signals:
    void changed();
    void answered(quint64 question, bool yes);

private:
    explicit Confirmation(QObject *parent = nullptr) : QObject(parent) {}
    QCoro::Task<> askWithCallback(QString title, QString text, QString confirmLabel, QJSValue onAnswer);

    bool m_open = false;
    quint64 m_question = 0;
    // The answer of the open question; finished exactly once.
    std::shared_ptr<QPromise<bool>> m_pending;
    QString m_title;
    QString m_text;
    QString m_confirmLabel;
};

} // namespace qm
