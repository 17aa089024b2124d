/*
 * Compares each feed's journal name in the feed table with Crossref's title for each of its ISSNs
 * and prints every mismatch or failed request. checkFeeds creates a checkOne task for every ISSN
 * before awaiting the first, then awaits them in table order, so the printed lines follow the
 * table. Each Check goes in with its feed, ISSN and expected name and comes back with either found
 * or problem set. comparableTitle normalises both titles before they are compared, and the exit
 * code is 0 only when no line was printed.
 */
#include "check_feeds.h"
#include "crossref_mapping.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace gateway {

// Example: "The Journal of Law & Economics" becomes "journal of law and economics"; "&" is spelled
// out before punctuation turns into blanks, which would otherwise lose it.
QString comparableTitle(const QString &title)
{
    QString t = title.toLower();
    t.replace(QLatin1Char('&'), QLatin1String(" and "));
    static const QRegularExpression punctuation(QStringLiteral("[^\\w\\s]"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    t.replace(punctuation, QStringLiteral(" "));
    t = t.simplified();
    if (t.startsWith(QLatin1String("the ")))
        t = t.mid(4);
    return t;
}

namespace {
struct Check {
    QString feed;
    QString issn;
    QString expected;
    QString found;   // the title upstream gives
    QString problem; // when there is none
};

// The Check is taken by value, so the coroutine frame keeps its own copy across the co_await; a
// 404, any other non-200 status or a thrown exception sets problem instead of found.
QCoro::Task<Check> checkOne(papersource::PaperSource &source, Check check)
{
    try {
        auto get = source.upstream().get(QUrl(source.options().crossrefUrl + QStringLiteral("/journals/") + check.issn));
        const papersource::UpstreamReply reply = co_await get;
        if (reply.status == 404)
            check.problem = QStringLiteral("ISSN unknown to Crossref");
        else if (reply.status != 200)
            check.problem = QStringLiteral("Crossref answered status %1").arg(reply.status);
        else
            check.found = papersource::journalTitle(reply.body);
    } catch (const std::exception &e) {
        check.problem = QString::fromUtf8(e.what());
    }
    co_return check;
}
} // namespace

QCoro::Task<int> checkFeeds(papersource::PaperSource &source)
{
    QTextStream out(stdout);
    const papersource::FeedTable &table = source.table();
    std::vector<QCoro::Task<Check>> jobs;
    int noSource = 0;
    for (const QString &name : table.names()) {
        const auto entry = table.find(name);
        if (entry->issns.isEmpty())
            ++noSource;
        for (const QString &issn : entry->issns)
            jobs.push_back(checkOne(source, Check{name, issn, entry->journal, {}, {}}));
    }
    int differences = 0;
    for (auto &job : jobs) {
        const Check c = co_await job;
        if (!c.problem.isEmpty()) {
            out << papersource::printable(c.feed) << ": ISSN " << c.issn << ": " << papersource::printable(c.problem)
                << '\n';
            ++differences;
        } else if (comparableTitle(c.found) != comparableTitle(c.expected)) {
            out << papersource::printable(c.feed) << ": ISSN " << c.issn << ": the table says \""
                << papersource::printable(c.expected) << "\", Crossref says \"" << papersource::printable(c.found)
                << "\"\n";
            ++differences;
        }
        // Flushing after each result prints it while later requests may still be pending.
        out.flush();
    }
    out << "Checked " << jobs.size() << " ISSNs of " << table.size() << " feeds (" << noSource
        << " without a source): " << differences << (differences == 1 ? " difference" : " differences") << ".\n";
    out.flush();
    co_return differences == 0 ? 0 : 1;
}

} // namespace gateway
