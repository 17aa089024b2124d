/*
 * Fixed option lists for the reading settings: text colours, background colours and font families,
 * in the order shown. Each list is built once on first use and returned by reference. A converter
 * turns a colour list into maps that QML can read.
 */
#include "prefs/reading_options.h"

#include <QColor>
#include <QVariantMap>

namespace qm::reading {

const std::vector<NamedColor> &textColors()
{
    // A function-local static is built once, on the first call, and the language makes that first
    // build thread-safe. Every caller then gets a reference to this same list, and the order here
    // is the order shown on screen.
    static const std::vector<NamedColor> list = {
        {QStringLiteral("Black"), 0xFF000000},      {QStringLiteral("Light Black"), 0xFF1B1B1B},
        {QStringLiteral("Dark Brown"), 0xFF251215}, {QStringLiteral("Brown"), 0xFF4F321B},
        {QStringLiteral("Navy Blue"), 0xFF1D3C61},  {QStringLiteral("Snow White"), 0xEDFAF7F7},
        {QStringLiteral("Green"), 0xFF006400},      {QStringLiteral("Olive Green"), 0xFF556B2F},
        {QStringLiteral("Gray"), 0xFF9E9E9E},
    };
    return list;
}

const std::vector<NamedColor> &backgroundColors()
{
    // This list follows the same pattern as the text colours. Each value is packed ARGB, with
    // alpha in the top byte, which is the form QColor::fromRgba reads in toVariantList.
    static const std::vector<NamedColor> list = {
        {QStringLiteral("White"), 0xFFFFFFFF},      {QStringLiteral("Almond Yellow"), 0xFFF8F1E3},
        {QStringLiteral("Rice"), 0xFFF9F6EA},       {QStringLiteral("Brown"), 0xFFF1E6C8},
        {QStringLiteral("Ivory"), 0xFFFFFAF0},      {QStringLiteral("Mint Cream"), 0xFFEFF3F8},
        {QStringLiteral("Sea Shell"), 0xFFFFF5EE},  {QStringLiteral("Light Cyan"), 0xFFE9F4F7},
        {QStringLiteral("Navy"), 0xFF343F50},       {QStringLiteral("Dark"), 0xFF4A4A4D},
    };
    return list;
}

const QStringList &fontFamilies()
{
    static const QStringList list = {
        QStringLiteral("Roboto"),        QStringLiteral("Open Sans"),    QStringLiteral("Lato"),
        QStringLiteral("Merriweather"),  QStringLiteral("Noto Serif"),   QStringLiteral("PT Serif"),
        QStringLiteral("Source Code Pro"), QStringLiteral("Roboto Mono"), QStringLiteral("Fira Sans"),
        QStringLiteral("Comic Neue"),    QStringLiteral("Montserrat"),   QStringLiteral("Raleway"),
        QStringLiteral("Ubuntu"),        QStringLiteral("Poppins"),      QStringLiteral("Nunito Sans"),
        QStringLiteral("Fredoka"),       QStringLiteral("Outfit"),       QStringLiteral("DM Sans"),
        QStringLiteral("Manrope"),       QStringLiteral("Inter"),        QStringLiteral("Work Sans"),
        QStringLiteral("Sarabun"),       QStringLiteral("Barlow"),       QStringLiteral("Cabin"),
        QStringLiteral("Titillium Web"), QStringLiteral("Josefin Sans"), QStringLiteral("Noto Sans"),
    };
    return list;
}

QVariantList toVariantList(const std::vector<NamedColor> &colors)
{
    QVariantList out;
    // Each colour becomes one map holding the name, the raw ARGB number and a QColor made from it,
    // so QML can use either form. An empty input gives an empty list.
    for (const NamedColor &c : colors)
        out.append(QVariantMap{{QStringLiteral("name"), c.name},
                               {QStringLiteral("argb"), QVariant::fromValue(c.argb)},
                               {QStringLiteral("color"), QColor::fromRgba(c.argb)}});
    return out;
}

} // namespace qm::reading
