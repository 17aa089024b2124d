/*
 * Wraps a gumbo parse tree. HtmlDocument parses its own copy of the bytes and frees the tree in
 * its destructor, and HtmlElement is a bare pointer to one of its nodes, usable only while that
 * document lives. A query turns selector text into a list of compounds, then makes one iterative
 * pre-order pass over element nodes, carrying for each open element how many leading compounds are
 * already matched. select, selectOutermost and selectFirst share that pass and differ only in
 * whether the visitor continues, skips the match's subtree or stops. metaContent uses a plainer
 * walk with a boolean visitor.
 */
#include "net/html_document.h"

#include <gumbo.h>

#include <QStringList>

namespace qm {

namespace {

// GumboNode is gumbo's typedef of struct GumboInternalNode, so this converts the forward-declared
// type without a cast.
const GumboNode *asNode(const GumboInternalNode *n) { return n; }

bool isElement(const GumboNode *node)
{
    // Template nodes carry the same element data, so both kinds are read through v.element.
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

QString tagOf(const GumboNode *node)
{
    const GumboElement &el = node->v.element;
    // Known tags use gumbo's lowercase name. Unknown ones fall back to the source text, so
    // "<My-Tag class=x>" yields "my-tag".
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(el.tag));
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece); // strips the angle brackets and attributes
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

const GumboAttribute *findAttribute(const GumboNode *node, const QString &name)
{
    const GumboVector &attrs = node->v.element.attributes;
    // Linear scan that returns the first attribute whose name matches, ignoring case.
    for (unsigned i = 0; i < attrs.length; ++i) {
        const auto *attr = static_cast<const GumboAttribute *>(attrs.data[i]);
        if (QString::fromUtf8(attr->name).compare(name, Qt::CaseInsensitive) == 0)
            return attr;
    }
    return nullptr;
}

const GumboVector *childrenOf(const GumboNode *node)
{
    // Only documents and elements, templates included, have children. Any other node returns
    // nullptr, which the walks treat as a finished frame.
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (isElement(node))
        return &node->v.element.children;
    return nullptr;
}

bool isAsciiSpace(QChar c)
{
    // These are the five ASCII whitespace characters HTML uses to separate class names; unlike
    // QChar::isSpace, this ignores non-ASCII spaces.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

} // namespace

// ---------------------------------------------------------------------------
// Elements

QString HtmlElement::tagName() const
{
    return tagOf(asNode(m_node));
}

std::optional<QString> HtmlElement::attribute(const QString &name) const
{
    if (const GumboAttribute *attr = findAttribute(asNode(m_node), name))
        return QString::fromUtf8(attr->value);
    return std::nullopt;
}

QString HtmlElement::text() const
{
    // Iterative pre-order walk: deeply nested pages must not exhaust the stack.
    QByteArray utf8;
    // Each entry pairs a node with the index of its next child to visit.
    std::vector<std::pair<const GumboNode *, unsigned>> stack;
    stack.emplace_back(asNode(m_node), 0);
    while (!stack.empty()) {
        // The binding refers into the vector, so next is advanced before the child is pushed; a
        // push may reallocate and leave the binding dangling.
        auto &[node, next] = stack.back();
        const GumboVector *children = childrenOf(node);
        if (!children || next >= children->length) {
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children->data[next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // Text nodes are joined with nothing between them: <p>a<b>b</b> c</p> gives "ab c".
            utf8.append(child->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            stack.emplace_back(child, 0);
            break;
        // Comments and other node kinds add nothing.
        default:
            break;
        }
    }
    return QString::fromUtf8(utf8);
}

// ---------------------------------------------------------------------------
// Selectors

struct HtmlDocument::Selector {
    struct Attribute {
        QString name;
        std::optional<QString> value; // nullopt: presence only
    };
    struct Compound {
        QString tag; // empty or "*": any
        QStringList classes;
        std::vector<Attribute> attributes;
    };
    // For "div.note a[href]" there are two compounds: tag div with class note, then tag a with a
    // presence test on href.
    std::vector<Compound> compounds; // left to right, joined by descendant combinators
};

HtmlDocument::Selector HtmlDocument::parseSelector(const QString &text)
{
    // Every error path throws SelectorError naming the full selector text.
    auto fail = [&](const char *why) {
        throw SelectorError(std::string("Unsupported selector \"") + text.toStdString() + "\": " + why);
    };
    auto isNameChar = [](QChar c) {
        // Code points at or above 0x80 count as name characters, so non-ASCII class names parse.
        return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
    };

    Selector selector;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < n && isAsciiSpace(text[i]))
            ++i;
    };
    auto readName = [&] {
        const qsizetype start = i;
        while (i < n && isNameChar(text[i]))
            ++i;
        if (i == start)
            fail("name expected");
        return text.mid(start, i - start);
    };

    skipSpaces();
    while (i < n) {
        Selector::Compound compound;
        // A compound opens with an optional * or type name, followed by any run of .class and
        // [attr] parts until whitespace. '#', '>' and other characters reach the
        // unexpected-character failure.
        if (text[i] == u'*') {
            compound.tag = QStringLiteral("*");
            ++i;
        } else if (isNameChar(text[i])) {
            // Tag and attribute names are lowered to match tagOf and the case-insensitive
            // attribute lookup. Class names and values keep their case, so those comparisons are
            // case-sensitive.
            compound.tag = readName().toLower();
        }
        while (i < n && !isAsciiSpace(text[i])) {
            if (text[i] == u'.') {
                ++i;
                compound.classes.append(readName());
            } else if (text[i] == u'[') {
                ++i;
                skipSpaces();
                Selector::Attribute attr;
                attr.name = readName().toLower();
                skipSpaces();
                if (i < n && text[i] == u'=') {
                    ++i;
                    skipSpaces();
                    // A quoted value runs to the next identical quote with no escapes, so ['a b']
                    // keeps the space. An unquoted value must be a single name, so [x=] fails.
                    if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
                        const QChar quote = text[i++];
                        const qsizetype end = text.indexOf(quote, i);
                        if (end < 0)
                            fail("unterminated string");
                        attr.value = text.mid(i, end - i);
                        i = end + 1;
                    } else {
                        attr.value = readName();
                    }
                    skipSpaces();
                }
                if (i >= n || text[i] != u']')
                    fail("] expected");
                ++i;
                compound.attributes.push_back(std::move(attr));
            } else {
                fail("unexpected character");
            }
        }
        if (compound.tag.isEmpty() && compound.classes.isEmpty() && compound.attributes.empty())
            fail("empty compound");
        selector.compounds.push_back(std::move(compound));
        skipSpaces();
    }
    // Reached for empty or all-whitespace text.
    if (selector.compounds.empty())
        fail("empty selector");
    return selector;
}

namespace {

// Takes auto because the compound type is private to HtmlDocument and cannot be named here.
bool matchesCompound(const GumboNode *node, const auto &compound)
{
    if (!isElement(node))
        return false;
    if (!compound.tag.isEmpty() && compound.tag != u"*" && tagOf(node) != compound.tag)
        return false;
    if (!compound.classes.isEmpty()) {
        const GumboAttribute *cls = findAttribute(node, QStringLiteral("class"));
        if (!cls)
            return false;
        const QString value = QString::fromUtf8(cls->value);
        QStringList have;
        // Splits the class attribute on ASCII whitespace. Running i up to size() flushes the last
        // token, so " a  b" gives [a, b].
        qsizetype start = -1;
        for (qsizetype i = 0; i <= value.size(); ++i) {
            const bool space = i == value.size() || isAsciiSpace(value[i]);
            if (!space && start < 0)
                start = i;
            else if (space && start >= 0) {
                have.append(value.mid(start, i - start));
                start = -1;
            }
        }
        // Every wanted class must be present, compared case-sensitively.
        for (const QString &wanted : compound.classes)
            if (!have.contains(wanted))
                return false;
    }
    for (const auto &attr : compound.attributes) {
        const GumboAttribute *found = findAttribute(node, attr.name);
        if (!found)
            return false;
        // Without a value only presence counts; with one, the attribute must equal it exactly.
        if (attr.value && QString::fromUtf8(found->value) != *attr.value)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Documents

namespace {

// Parse errors are not kept: gumbo records each one with a copy of the open-element
// stack, which makes hostile markup (thousands of unclosed elements) quadratic in
// time and memory. Nothing here reads them.
GumboOptions parseOptions()
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return options;
}

} // namespace

HtmlDocument::HtmlDocument(const QByteArray &utf8)
    : m_source(utf8)
{
    const GumboOptions options = parseOptions();
    m_output = gumbo_parse_with_options(&options, m_source.constData(), size_t(m_source.size()));
}

HtmlDocument::HtmlDocument(const QString &html)
    : HtmlDocument(html.toUtf8())
{
}

HtmlDocument::~HtmlDocument()
{
    if (m_output)
        gumbo_destroy_output(&kGumboDefaultOptions, m_output);
}

template<typename Visit>
void HtmlDocument::walk(Visit &&visit) const
{
    if (!m_output)
        return;
    std::vector<std::pair<const GumboNode *, unsigned>> stack;
    stack.emplace_back(m_output->document, 0);
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        const GumboVector *children = childrenOf(node);
        if (!children || next >= children->length) {
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children->data[next++]);
        // Only elements reach visit. Returning false ends the whole walk, not just this branch.
        if (!isElement(child))
            continue;
        if (!visit(child))
            return;
        stack.emplace_back(child, 0);
    }
}

// One pre-order pass that carries, for every open element, how many leading
// compounds of the selector its ancestors-or-self have matched. With descendant
// combinators only, matching each compound at the outermost possible element is
// exact, so a node matches when its ancestors matched all compounds but the last and
// it matches the last. Linear in the size of the tree, whatever its depth.
// `visit(node)` returns Continue, Skip (do not enter this element) or Stop.
template<typename Visit>
void HtmlDocument::walkMatches(const Selector &selector, Visit &&visit) const
{
    if (!m_output)
        return;
    // parseSelector never returns an empty list, so this subtraction cannot wrap.
    const size_t last = selector.compounds.size() - 1;
    struct Frame {
        const GumboNode *node;
        unsigned next;
        size_t matched; // leading compounds matched by this element and its ancestors
    };
    std::vector<Frame> stack;
    stack.push_back({m_output->document, 0, 0});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const GumboVector *children = childrenOf(frame.node);
        if (!children || frame.next >= children->length) {
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children->data[frame.next++]);
        if (!isElement(child))
            continue;
        // Copied before push_back, which may reallocate and invalidate frame.
        const size_t above = frame.matched;
        VisitResult result = VisitResult::Continue;
        // For "div p", last is 1. A div raises matched from 0 to 1, so every p below it at any
        // depth is visited, while a p outside any div sees 0 and is not. Once matched reaches last
        // it stays there for the whole subtree. With a single compound, last is 0 and every
        // matching element is visited.
        if (above == last && matchesCompound(child, selector.compounds[last]))
            result = visit(child);
        if (result == VisitResult::Stop)
            return;
        // Skip leaves the match's subtree unvisited, so matches nested inside it are never
        // reported.
        if (result == VisitResult::Skip)
            continue;
        const bool advances = above < last && matchesCompound(child, selector.compounds[above]);
        stack.push_back({child, 0, advances ? above + 1 : above});
    }
}

std::vector<HtmlElement> HtmlDocument::select(const QString &selectorText) const
{
    // Bad selector text throws SelectorError here, before any walking.
    const Selector selector = parseSelector(selectorText);
    std::vector<HtmlElement> found;
    walkMatches(selector, [&](const GumboNode *node) {
        found.emplace_back(node);
        // Continue also descends into the match, so nested matches are included.
        return VisitResult::Continue;
    });
    return found;
}

std::vector<HtmlElement> HtmlDocument::selectOutermost(const QString &selectorText) const
{
    const Selector selector = parseSelector(selectorText);
    std::vector<HtmlElement> found;
    walkMatches(selector, [&](const GumboNode *node) {
        found.emplace_back(node);
        return VisitResult::Skip;
    });
    return found;
}

std::optional<HtmlElement> HtmlDocument::selectFirst(const QString &selectorText) const
{
    const Selector selector = parseSelector(selectorText);
    std::optional<HtmlElement> found;
    walkMatches(selector, [&](const GumboNode *node) {
        found.emplace(node);
        // Stop ends the pass, so the first match in pre-order is also the first in document order.
        return VisitResult::Stop;
    });
    return found;
}

std::optional<QString> HtmlDocument::metaContent(const QString &name) const
{
    std::optional<QString> content;
    walk([&](const GumboNode *node) {
        // walk passes only elements, so reading v.element.tag is valid here.
        if (node->v.element.tag != GUMBO_TAG_META)
            return true;
        const GumboAttribute *nameAttr = findAttribute(node, QStringLiteral("name"));
        // The name comparison is exact and case-sensitive.
        if (!nameAttr || QString::fromUtf8(nameAttr->value) != name)
            return true;
        // A first match without a content attribute still ends the walk, which leaves nullopt even
        // when a later meta of that name has content.
        if (const GumboAttribute *c = findAttribute(node, QStringLiteral("content")))
            content = QString::fromUtf8(c->value);
        return false; // only the first element of that name counts
    });
    return content;
}

} // namespace qm
