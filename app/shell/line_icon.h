// Small line icons drawn on a 24-unit grid with QPainter: no icon font is installed,
// so the glyphs the screens use are drawn here. A painted item costs no script and
// no canvas context per icon, which matters for the dozen icons of the first screen.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace qm {

class LineIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // One of names(); another name draws nothing.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit LineIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // Draws icon `name` in `color` into the square (0, 0, side, side) of `painter`.
    static void draw(QPainter *painter, const QString &name, const QColor &color, qreal side);
    static QStringList names();

signals:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = QColor(0x41, 0x41, 0x41);
};

} // namespace qm
