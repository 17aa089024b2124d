// The search query language and its index: the first line is the query, each later
// line a paper (title, authors and journal separated by tabs). The index's answer
// must equal the query's match of each paper on its own.
#include "fuzz_support.h"
#include "text/search_query.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmfuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines = input.split(QLatin1Char('\n'));
    const qm::SearchQuery query(lines.takeFirst());
    qm::SearchIndex index;
    QList<QStringList> papers;
    for (const QString &line : lines) {
        QStringList fields = line.split(QLatin1Char('\t'));
        while (fields.size() < 3)
            fields.append(QString());
        papers.append(fields);
        index.append(fields[0], fields[1], fields[2]);
    }
    const std::vector<char> hits = index.match(query);
    qmfuzz::check(hits.size() == size_t(papers.size()), "one flag per paper");
    for (qsizetype i = 0; i < papers.size(); ++i) {
        const bool alone = query.matches(papers[i][0], papers[i][1], papers[i][2]);
        qmfuzz::check(bool(hits[size_t(i)]) == alone, "the index agrees with the single check");
        if (query.matchesEverything())
            qmfuzz::check(alone, "a query with an empty alternative matches every paper");
    }
    return 0;
}
