#include "screens/read_bin/read_bin_view.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcReadBin, "quillmere.readbin")

namespace qm {

ReadBinViewState::ReadBinViewState(QObject *parent)
    : QObject(parent), m_readPapers(this)
{
    // An undone change may bring papers back or take them out: load from the start.
    connect(UndoJournal::instance(), &UndoJournal::undone, this, [this] {
        m_readPapers.clear();
        m_currentPage = 0;
        emit currentPageChanged();
        fetchReadPapers();
    });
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
    try {
        // Each page is read on its own, after the last paper of the page before: the
        // same papers in the same order as the whole list, without reading it all.
        auto job = CoreDataStack::instance()->getReadPapersPage(m_cursor, kPageSize);
        CoreDataStack::PaperPage page = co_await job;
        if (!self)
            co_return;
        m_cursor = page.next;
        m_readPapers.append(page.papers);
        m_hasLoaded = true;
        setIsLoading(false);
    } catch (const std::exception &e) {
        // The spinner stays and no further page is asked for while the screen is open.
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
