// Bionic reading: the first two words of every sentence in bold, the rest in normal
// weight. A pure function of the text; the result keeps every character of the input.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <vector>

namespace qm {

class BionicText {
public:
    struct Run {
        QString text; // one word and the space after it
        int weight;   // 700 or 400
        bool operator==(const Run &) const = default;
    };

    // Words ending with a full stop that do not end a sentence.
    static const QStringList &abbreviations();

    explicit BionicText(QString text) : m_text(std::move(text)) {}

    // The styled runs, in order; empty for an empty text.
    std::vector<Run> runs() const;
    // The runs as rich text: HTML-escaped, whitespace kept, bold runs in spans with
    // font-weight 700. Everything else takes the surrounding style.
    QString toRichText() const;

private:
    QString m_text;
};

// Lets QML render bionic text: `text: BionicFormatter.richText(abstract)`.
class BionicFormatter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString richText(const QString &text) const { return BionicText(text).toRichText(); }
};

} // namespace qm
