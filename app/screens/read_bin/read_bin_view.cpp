#include "screens/read_bin/read_bin_view.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcReadBin, "quillmere.readbin")

namespace qm {

ReadBinViewState::ReadBinViewState(QObject *parent)
    : QObject(parent), m_readPapers(this)
{
    // Any change to papers (a favourite or a delete here, a paper read elsewhere, an
    // undo) may bring read papers in or take them out: the loaded part of the list is
    // read again from the top and updated in place.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] { reloadTask(); });
}

void ReadBinViewState::setIsLoading(bool value)
{
    if (value == m_isLoading)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

void ReadBinViewState::fetchReadPapers()
{
    fetchReadPapersTask();
}

QCoro::Task<> ReadBinViewState::fetchReadPapersTask()
{
    QPointer<ReadBinViewState> self(this);
    setIsLoading(true);
    const quint64 generation = m_generation;
    try {
        // Each page is read on its own, after the last paper of the page before: the
        // same papers in the same order as the whole list, without reading it all.
        auto job = PaperPages::getReadPapersPage(m_cursor, kPageSize);
        PaperPages::PaperPage page = co_await job;
        if (!self || generation != m_generation)
            co_return; // the list was read again from the top meanwhile; that read answers
        m_cursor = page.next;
        m_atEnd = page.atEnd;
        m_readPapers.append(page.papers);
        m_hasLoaded = true;
        setIsLoading(false);
    } catch (const std::exception &e) {
        // The spinner stays and no further page is asked for while the screen is open.
        if (self)
            qCWarning(lcReadBin).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> ReadBinViewState::reloadTask()
{
    QPointer<ReadBinViewState> self(this);
    // As many rows as are loaded, so the view keeps its place (and a page more when the
    // whole list was shown, so papers put back at its end show too); a page still on
    // its way was read before the change and is dropped.
    const int limit = std::max(kPageSize, m_readPapers.rowCount() + (m_atEnd ? kPageSize : 0));
    const quint64 generation = ++m_generation;
    setIsLoading(true);
    try {
        auto job = PaperPages::getReadPapersPage({}, limit);
        PaperPages::PaperPage page = co_await job;
        if (!self || generation != m_generation)
            co_return;
        // Changed rows only: the rows that stay keep their place.
        auto update = m_readPapers.update(std::move(page.papers));
        co_await update;
        if (!self || generation != m_generation)
            co_return;
        m_cursor = page.next;
        m_atEnd = page.atEnd;
        m_hasLoaded = true;
        setIsLoading(false);
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcReadBin).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

bool ReadBinViewState::onScrolled(double offset, double maxOffset)
{
    if (m_isLoading || offset + 0.5 < maxOffset)
        return false;
    ++m_currentPage;
    emit currentPageChanged();
    fetchReadPapers();
    return true;
}

void ReadBinViewState::removePaper(const QString &id)
{
    m_readPapers.removeById(id);
}

} // namespace qm
