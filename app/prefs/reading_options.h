// The choices the settings screen offers: text colours, background colours and font
// families, in the order they are shown.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace qm::reading {

struct NamedColor {
    QString name;
    quint32 argb;
};

const std::vector<NamedColor> &textColors();
const std::vector<NamedColor> &backgroundColors();
const QStringList &fontFamilies();

// For QML: a list of {name, argb, color} maps.
QVariantList toVariantList(const std::vector<NamedColor> &colors);

} // namespace qm::reading
