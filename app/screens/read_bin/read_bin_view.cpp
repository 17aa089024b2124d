#include "screens/read_bin/read_bin_view.h"
#include "store/core_data_stack.h"
#include "store/paper_pages.h"

namespace qm {

ReadBinViewState::ReadBinViewState(QObject *parent)
    : QObject(parent), m_readPapers(this), m_pages(kPageSize, kPageSize, PagedList::hooksFor(&m_readPapers))
{
    connect(&m_pages, &PagedList::busyChanged, this, &ReadBinViewState::isLoadingChanged);
    connect(&m_pages, &PagedList::hasLoadedChanged, this, &ReadBinViewState::isLoadingChanged);
    connect(&m_pages, &PagedList::hasAnsweredChanged, this, &ReadBinViewState::isLoadingChanged);
    // Any change to papers (a favourite or a delete here, a paper read elsewhere, an
    // undo) may bring read papers in or take them out: the loaded part of the list is
    // read again from the top and updated in place.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, [this] {
        if (m_pages.isStarted())
            readFromTheTop();
    });
}

void ReadBinViewState::fetchReadPapers()
{
    // Each page is read on its own, after the last paper of the page before: the same
    // papers in the same order as the whole list, without reading it all.
    if (m_pages.isStarted())
        m_pages.loadMore();
    else
        readFromTheTop();
}

void ReadBinViewState::readFromTheTop()
{
    QPointer<ReadBinViewState> self(this);
    m_pages.reload(QStringLiteral("read"),
                   [self](PagedList::Cursor after, int limit) { return readPage(self, std::move(after), limit); });
}

QCoro::Task<PagedList::Page> ReadBinViewState::readPage(QPointer<ReadBinViewState> self, PagedList::Cursor after,
                                                        int limit)
{
    try {
        auto job = PaperPages::getReadPapersPage(std::move(after), limit);
        co_return co_await job;
    } catch (...) {
        // The spinner stays and no further page is asked for while the screen is open.
        if (self && !self->m_failed) {
            self->m_failed = true;
            emit self->isLoadingChanged();
        }
        throw;
    }
}

bool ReadBinViewState::onScrolled(double offset, double maxOffset)
{
    if (isLoading() || offset + 0.5 < maxOffset)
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
