// A loopback stand-in of the Crossref REST API for tests: GET /journals/{ISSN}/works
// answers pages of scripted works (honouring rows and offset), GET /journals/{ISSN}
// the journal's title. Per-ISSN replies (errors, stalls, oversize bodies) can be
// scripted in front of the works, and every request is counted.
#pragma once

#include "test_http_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

namespace qmtest {

struct Work {
    QString doi;
    QString title;                    // empty: no title member
    QList<QPair<QString, QString>> authors; // given, family ("" given: organisation name in family)
    QList<int> online;                // date parts of published-online (empty: none)
    QList<int> print;
    QList<int> issued;
    QString abstract;                 // empty: none
    QString type = QStringLiteral("journal-article");
    QStringList containers;           // container-title (empty: none)

    QJsonObject json() const
    {
        QJsonObject o{{"DOI", doi}, {"type", type}};
        if (!title.isEmpty())
            o["title"] = QJsonArray{title};
        if (!authors.isEmpty()) {
            QJsonArray list;
            for (const auto &[given, family] : authors)
                list.append(given.isEmpty() ? QJsonObject{{"name", family}, {"sequence", "first"}}
                                            : QJsonObject{{"given", given}, {"family", family}});
            o["author"] = list;
        }
        const auto date = [&](const char *key, const QList<int> &parts) {
            if (parts.isEmpty())
                return;
            QJsonArray p;
            for (int v : parts)
                p.append(v);
            o[key] = QJsonObject{{"date-parts", QJsonArray{p}}};
        };
        date("published-online", online);
        date("published-print", print);
        date("issued", issued);
        if (!abstract.isEmpty())
            o["abstract"] = abstract;
        if (!containers.isEmpty())
            o["container-title"] = QJsonArray::fromStringList(containers);
        return o;
    }
};

inline QByteArray worksPage(const QList<Work> &works, int total = -1)
{
    QJsonArray items;
    for (const Work &w : works)
        items.append(w.json());
    const QJsonObject message{{"items", items}, {"total-results", total < 0 ? int(works.size()) : total}};
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"message-type", "work-list"}, {"message", message}})
        .toJson(QJsonDocument::Compact);
}

class CrossrefStandIn {
public:
    CrossrefStandIn()
    {
        m_server.onRequest([this](const Request &r) { return answer(r); });
    }

    QString baseUrl() const { return m_server.baseUrl(); }
    TestHttpServer &server() { return m_server; }

    // The works of a journal, newest first.
    void setWorks(const QString &issn, QList<Work> works) { m_works[issn] = std::move(works); }
    void setTitle(const QString &issn, const QString &title) { m_titles[issn] = title; }
    // Replies for the works of this ISSN taken in turn before the works are served;
    // `always` keeps answering with the last one.
    void script(const QString &issn, QList<Reply> replies, bool always = false)
    {
        m_scripts[issn] = std::move(replies);
        m_always[issn] = always;
    }
    // Computes the page instead (rows, offset given).
    void onPage(const QString &issn, std::function<Reply(int rows, int offset)> page) { m_pages[issn] = std::move(page); }

    int worksRequests(const QString &issn) const { return m_counts.value(issn); }
    QList<Request> requests() const { return m_server.requests(); }

private:
    Reply answer(const Request &r)
    {
        const QList<QByteArray> parts = r.path().split('/');
        // "", "journals", ISSN[, "works"]
        if (parts.size() < 3 || parts[1] != "journals")
            return Reply::json(R"({"status":"error"})", 404);
        const QString issn = QString::fromLatin1(parts[2]);
        if (parts.size() == 3) {
            if (!m_titles.contains(issn))
                return Reply::json(R"({"status":"error","message":"not found"})", 404);
            return Reply::json(QJsonDocument(QJsonObject{{"status", "ok"},
                                                         {"message", QJsonObject{{"title", m_titles[issn]}}}})
                                   .toJson(QJsonDocument::Compact));
        }
        m_counts[issn] += 1;
        if (auto it = m_scripts.find(issn); it != m_scripts.end() && !it->isEmpty()) {
            if (it->size() == 1 && m_always.value(issn))
                return it->first();
            return it->takeFirst();
        }
        const QUrlQuery query(QUrl::fromEncoded("http://x" + r.target));
        const int rows = query.queryItemValue("rows").toInt();
        const int offset = query.queryItemValue("offset").toInt();
        if (m_pages.contains(issn))
            return m_pages[issn](rows, offset);
        if (!m_works.contains(issn))
            return Reply::json(R"({"status":"error","message":"not found"})", 404);
        const QList<Work> &all = m_works[issn];
        return Reply::json(worksPage(all.mid(offset, rows), int(all.size())));
    }

    TestHttpServer m_server;
    QHash<QString, QList<Work>> m_works;
    QHash<QString, QString> m_titles;
    QHash<QString, QList<Reply>> m_scripts;
    QHash<QString, bool> m_always;
    QHash<QString, std::function<Reply(int, int)>> m_pages;
    QHash<QString, int> m_counts;
};

} // namespace qmtest
