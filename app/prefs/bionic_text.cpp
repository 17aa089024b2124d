#include "prefs/bionic_text.h"

#include <QRegularExpression>

namespace qm {

const QStringList &BionicText::abbreviations()
{
    static const QStringList list = {QStringLiteral("U.S."), QStringLiteral("U.K."), QStringLiteral("U.N."),
                                     QStringLiteral("D.C.")};
    return list;
}

std::vector<BionicText::Run> BionicText::runs() const
{
    std::vector<Run> out;
    if (m_text.isEmpty())
        return out;
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?]$"));
    int position = 0; // index of the word within its sentence
    // Only the space character separates words; line breaks and tabs stay inside them.
    const QStringList words = m_text.split(QLatin1Char(' '));
    out.reserve(size_t(words.size()));
    for (const QString &word : words) {
        out.push_back({word + QLatin1Char(' '), position <= 1 ? 700 : 400});
        // "$" of the pattern also matches before a final line break; only the last
        // character decides, so test the end of the word itself.
        const bool endsSentence = !word.isEmpty() && sentenceEnd.match(word.right(1)).hasMatch()
                                  && !abbreviations().contains(word);
        position = endsSentence ? 0 : position + 1;
    }
    return out;
}

QString BionicText::toRichText() const
{
    const std::vector<Run> parts = runs();
    if (parts.empty())
        return {};
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const Run &run : parts) {
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        html += QStringLiteral("<span style=\"font-weight:%1\">").arg(run.weight) + escaped + QStringLiteral("</span>");
    }
    html += QStringLiteral("</span>");
    return html;
}

} // namespace qm
