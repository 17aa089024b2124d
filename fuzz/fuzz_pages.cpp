// The page readers: an NBER paper page (both screens' readings), an EconPapers paper
// page and the EconPapers listing. The first byte picks the reader.
#include "fuzz_support.h"
#include "nber/nber_client.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmfuzz::silence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray html(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString number = QStringLiteral("31337");
    qm::nber::PaperInfo record;
    switch (data[0] % 4) {
    case 0: record = qm::nber::parseNberPageForRandom(html, number); break;
    case 1: record = qm::nber::parseNberPageForSequential(html, number); break;
    case 2: record = qm::nber::parseEconPapersPage(html, number); break;
    default: {
        const auto latest = qm::nber::parseLatestNumber(QString::fromUtf8(html));
        qmfuzz::check(!latest || *latest >= 0, "a paper number is not negative");
        return 0;
    }
    }
    for (const char *key : {"id", "title", "date", "authors", "abstract"})
        qmfuzz::check(record.contains(QLatin1String(key)), "a record has all five fields");
    return 0;
}
