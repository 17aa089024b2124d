// --check-feeds: asks upstream for the journal title of every ISSN of the feed table
// and reports the entries whose title differs from the table's journal name.
#pragma once

#include "paper_source.h"

#include <QCoroTask>

namespace gateway {

// Normalised for comparison: case, "&"/"and", a leading "The", punctuation.
QString comparableTitle(const QString &title);

// Prints one line per difference and a summary; 0 when all match, 1 otherwise.
QCoro::Task<int> checkFeeds(papersource::PaperSource &source);

} // namespace gateway
