// Storing new papers, as a refresh hands them over: the title cleaned, the date read,
// duplicates (same title and journal, ignoring case) skipped. Papers stored are
// announced by the store's change signal.
#pragma once

#include "store/paper_input.h"

#include <QList>
#include <QString>
#include <QCoroTask>

namespace qm {

class PaperIntake {
public:
    // Stores one paper unless its cleaned title is empty or it is a duplicate;
    // answers whether it was stored.
    static QCoro::Task<bool> insertPaper(PaperInput paper);
    // Stores the papers one after the other in one transaction (all or none);
    // answers per paper whether it was stored.
    static QCoro::Task<QList<bool>> insertPapers(QList<PaperInput> papers);
    // A paper of that title and journal, ignoring case, is stored already.
    static QCoro::Task<bool> isPaperDuplicate(QString title, QString journal);
};

} // namespace qm
