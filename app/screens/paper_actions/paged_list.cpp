#include "screens/paper_actions/paged_list.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcPagedList, "quillmere.pages")

namespace qm {

PagedList::Hooks PagedList::hooksFor(PaperListModel *model)
{
    return Hooks{
        [model] { return model->count(); },
        [model](Page page, bool inPlace) { return model->showReading(std::move(page), inPlace); },
        [model](Page page) { model->appendPage(std::move(page)); },
    };
}

PagedList::PagedList(int firstPage, int pageSize, Hooks hooks, QObject *parent)
    : QObject(parent), m_firstPage(firstPage), m_pageSize(pageSize), m_hooks(std::move(hooks))
{
}

void PagedList::reload(const QString &list, Loader load)
{
    m_wanted = Request{list, std::move(load)};
    ++m_generation; // a page on its way is of the rows as they were
    if (m_reloading)
        return; // read once the reading under way has answered
    setBusy(m_reloading, true);
    QMetaObject::invokeMethod(this, [this] { readFromTheTop(); }, Qt::QueuedConnection);
}

QCoro::Task<> PagedList::readFromTheTop()
{
    QPointer<PagedList> self(this);
    while (m_wanted) {
        const Request request = *std::exchange(m_wanted, std::nullopt);
        const bool inPlace = m_hasLoaded && request.list == m_list;
        // In place: as many rows as are loaded, so the view keeps its place, and a page
        // more when the whole list was loaded, so rows that came back at its end (an
        // undo) show as well.
        const int limit = inPlace ? std::max(m_firstPage, m_hooks.loadedCount() + (m_atEnd ? m_pageSize : 0))
                                  : m_firstPage;
        Page page;
        try {
            auto reading = request.load(Cursor{}, limit);
            page = co_await reading;
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            qCWarning(lcPagedList).noquote() << "Loading the papers failed:" << e.what();
            if (!m_hasLoaded && !m_firstFailed) {
                m_firstFailed = true;
                emit hasAnsweredChanged();
                if (!self)
                    co_return;
            }
            continue; // the rows shown stay
        }
        if (!self)
            co_return;
        if (m_wanted && m_wanted->list != request.list)
            continue; // another list was asked for meanwhile: this one is not shown
        const Cursor next = page.next;
        const bool atEnd = page.atEnd;
        const auto replace = m_hooks.replace;
        auto shown = replace(std::move(page), inPlace);
        co_await shown;
        if (!self)
            co_return;
        m_list = request.list;
        m_load = request.load;
        m_cursor = next;
        m_atEnd = atEnd;
        if (!m_hasLoaded) {
            const bool answered = hasAnswered();
            m_hasLoaded = true;
            emit hasLoadedChanged();
            if (!self)
                co_return;
            if (!answered) {
                emit hasAnsweredChanged();
                if (!self)
                    co_return;
            }
        }
        emit reloaded();
        if (!self)
            co_return;
    }
    setBusy(m_reloading, false);
    if (self)
        pageAnswered();
}

void PagedList::loadMore()
{
    readNextPage();
}

QCoro::Task<> PagedList::readNextPage()
{
    if (!m_hasLoaded || m_atEnd)
        co_return;
    if (m_loadingMore || m_reloading) {
        m_moreWanted = true; // asked for again once the reading under way has answered
        co_return;
    }
    QPointer<PagedList> self(this);
    setBusy(m_loadingMore, true);
    m_moreWanted = false;
    const quint64 generation = m_generation;
    const Loader load = m_load;
    Page page;
    try {
        auto reading = load(m_cursor, m_pageSize);
        page = co_await reading;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCWarning(lcPagedList).noquote() << "Loading more papers failed:" << e.what();
        setBusy(m_loadingMore, false); // the view asks again when it next nears the end
        co_return;
    }
    if (!self)
        co_return;
    setBusy(m_loadingMore, false);
    if (!self)
        co_return;
    if (generation != m_generation) {
        // The list was asked for from the top meanwhile: this page may not follow it.
        m_moreWanted = true;
        pageAnswered();
        co_return;
    }
    m_cursor = page.next;
    m_atEnd = page.atEnd;
    m_hooks.append(std::move(page));
    emit pageAdded();
    if (self)
        pageAnswered();
}

void PagedList::setBusy(bool &flag, bool value)
{
    const bool was = isBusy();
    flag = value;
    if (isBusy() != was)
        emit busyChanged();
}

void PagedList::pageAnswered()
{
    if (!m_moreWanted || m_loadingMore || m_reloading)
        return;
    m_moreWanted = false;
    readNextPage();
}

} // namespace qm
