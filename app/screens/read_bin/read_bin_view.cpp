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
    const int page = m_currentPage;
    setIsLoading(true);
    try {
        // The store answers every read paper each time; one page of them is kept.
        QList<Paper> all = co_await CoreDataStack::instance()->getReadPapersByTier();
        if (!self)
            co_return;
        const qsizetype from = qsizetype(page) * kPageSize;
        if (from < all.size())
            m_readPapers.append(all.mid(from, kPageSize));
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
