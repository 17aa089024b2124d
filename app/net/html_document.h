// An HTML document parsed with the HTML5 algorithm of browsers (gumbo), with a small
// selector matcher: type selectors, .class, [attr], [attr=value] and the descendant
// combinator (whitespace). Results are always in document order.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace qm {

// A selector the matcher does not understand.
class SelectorError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class HtmlElement {
public:
    explicit HtmlElement(const GumboInternalNode *node) : m_node(node) {}

    // Lower-case tag name ("p", "div"); for unknown tags the name as written, lowered.
    QString tagName() const;
    // The value of an attribute (names are matched without regard to case), or nullopt.
    std::optional<QString> attribute(const QString &name) const;
    // All text beneath the element, concatenated in document order, as it stands.
    QString text() const;

private:
    const GumboInternalNode *m_node;
};

class HtmlDocument {
public:
    // Parses UTF-8 bytes; malformed markup is repaired as browsers do.
    explicit HtmlDocument(const QByteArray &utf8);
    explicit HtmlDocument(const QString &html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    // Every element matching the selector, in document order. Throws SelectorError.
    std::vector<HtmlElement> select(const QString &selector) const;
    // The matching elements that lie inside no other match, in document order: each
    // piece of text belongs to at most one of them (for "p i" over nested <i>, only
    // the outer one).
    std::vector<HtmlElement> selectOutermost(const QString &selector) const;
    // The first element in document order that matches, or nullopt.
    std::optional<HtmlElement> selectFirst(const QString &selector) const;
    // The "content" attribute of the first <meta> whose name attribute is exactly
    // `name`; nullopt when there is no such element or it has no content attribute.
    std::optional<QString> metaContent(const QString &name) const;

private:
    struct Selector;
    static Selector parseSelector(const QString &text);
    enum class VisitResult { Continue, Skip, Stop };
    template<typename Visit>
    void walk(Visit &&visit) const;
    template<typename Visit>
    void walkMatches(const Selector &selector, Visit &&visit) const;

    QByteArray m_source; // gumbo keeps pointers into its input
    GumboInternalOutput *m_output = nullptr;
};

} // namespace qm
