/*
 * Paints a fixed set of line icons with QPainter on a 24-unit grid. LineIcon repaints when its
 * name or colour changes and passes the smaller of its width and height to draw. draw scales the
 * grid to that side and picks the icon by name. Pen wraps the painter and colour, stroking with
 * round caps and joins at a chosen width and filling in the same colour. An unknown name draws
 * nothing.
 */
#include "shell/line_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <initializer_list>

namespace qm {

namespace {

// The pen and brush of one icon; shapes in grid units (24 to the side).
class Pen {
public:
    // Every icon starts at width 2 grid units: 2 pixels for a 24-pixel side, 4 for a 48-pixel one.
    Pen(QPainter *painter, const QColor &color) : m_painter(painter), m_color(color) { setWidth(2); }

    // Replaces the painter's pen; stroke reads the pen back, so a new width applies to every later
    // stroke of the same icon.
    void setWidth(qreal width)
    {
        QPen pen(m_color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_painter->setPen(pen);
    }

    // An open polyline through x0, y0, x1, y1, ...
    void line(std::initializer_list<qreal> points)
    {
        QPainterPath path;
        auto it = points.begin();
        // Reads it[0] and it[1] at once, so the list must hold at least one x, y pair; each
        // further pair adds a segment, so {9, 10, 15, 10} is one segment.
        path.moveTo(it[0], it[1]);
        for (it += 2; it < points.end(); it += 2)
            path.lineTo(it[0], it[1]);
        stroke(path);
    }

    // Clockwise on screen from `from` to `to` (radians, 0 along +x).
    static void arc(QPainterPath &path, qreal cx, qreal cy, qreal r, qreal from, qreal to)
    {
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        // QPainterPath angles are degrees counter-clockwise on screen, so the radians are negated
        // to run clockwise; a from of -π/4 becomes 45°.
        path.arcMoveTo(box, -qRadiansToDegrees(from));
        // The sweep is the negated span, so a positive span from to to turns clockwise.
        path.arcTo(box, -qRadiansToDegrees(from), -qRadiansToDegrees(to - from));
    }

    void circle(qreal cx, qreal cy, qreal r)
    {
        QPainterPath path;
        // A full turn from 0 to 2π closes the circle, starting at its rightmost point.
        arc(path, cx, cy, r, 0, 2 * M_PI);
        stroke(path);
    }

    void dot(qreal cx, qreal cy, qreal r)
    {
        QPainterPath path;
        arc(path, cx, cy, r, 0, 2 * M_PI);
        fill(path);
    }

    void rect(qreal x, qreal y, qreal w, qreal h)
    {
        QPainterPath path;
        path.addRect(x, y, w, h);
        stroke(path);
    }

    // Strokes with whatever pen is currently set, so the width follows the last setWidth.
    void stroke(const QPainterPath &path) { m_painter->strokePath(path, m_painter->pen()); }
    // A fill adds no outline, so a dot of radius 1.5 stays exactly 3 units across.
    void fill(const QPainterPath &path) { m_painter->fillPath(path, m_color); }

private:
    QPainter *m_painter;
    QColor m_color;
};

} // namespace

LineIcon::LineIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The implicit size matches the grid, so an icon with no size set draws at scale 1.
    setImplicitSize(24, 24);
}

void LineIcon::setName(const QString &name)
{
    // An equal name returns before nameChanged and update, so re-setting it causes no repaint.
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void LineIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void LineIcon::paint(QPainter *painter)
{
    // The smaller side keeps the icon square: a 40×24 item draws at side 24, scale 1, from its
    // top-left corner.
    draw(painter, m_name, m_color, qMin(width(), height()));
}

QStringList LineIcon::names()
{
    // The 15 names that draw has a branch for, in the same order.
    return {QStringLiteral("refresh"), QStringLiteral("settings"), QStringLiteral("nat"), QStringLiteral("list"),
            QStringLiteral("timeline"), QStringLiteral("sports_esports"), QStringLiteral("star"),
            QStringLiteral("eye"), QStringLiteral("search"), QStringLiteral("archive"), QStringLiteral("casino"),
            QStringLiteral("copy"), QStringLiteral("heart"), QStringLiteral("delete"), QStringLiteral("check")};
}

void LineIcon::draw(QPainter *painter, const QString &name, const QColor &color, qreal side)
{
    // A zero or negative side, such as an item not yet sized, draws nothing and leaves the painter
    // untouched.
    if (side <= 0)
        return;
    // save and restore bracket the scale and pen, so the caller's painter state is the same
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Side 48 scales by 2, so the grid point 12, 12 lands at 24, 24.
    painter->scale(side / 24, side / 24);
    Pen p(painter, color);
    if (name == QLatin1String("refresh")) {
        QPainterPath ring;
        // The ring runs clockwise from -0.25π to 1.55π, 1.8π in all, leaving a 0.2π gap at the
        // upper right beside the triangular head.
        Pen::arc(ring, 12, 12, 7, -M_PI * 0.25, M_PI * 1.55);
        p.stroke(ring);
        QPainterPath head;
        head.moveTo(20, 3.5);
        head.lineTo(20, 9.5);
        head.lineTo(14, 9.5);
        head.closeSubpath();
        p.fill(head);
    } else if (name == QLatin1String("settings")) {
        // Eight spokes 45° apart, from radius 6.5 to 9.5, just outside the ring of radius 6.
        for (int k = 0; k < 8; ++k) {
            const qreal a = k * M_PI / 4;
            p.line({12 + std::cos(a) * 6.5, 12 + std::sin(a) * 6.5, 12 + std::cos(a) * 9.5, 12 + std::sin(a) * 9.5});
        }
        // Set after the spokes, so only the two circles are drawn at 2.2.
        p.setWidth(2.2);
        p.circle(12, 12, 6);
        p.circle(12, 12, 2.5);
    } else if (name == QLatin1String("nat")) {
        p.rect(2.5, 8.5, 6, 7);
        p.rect(15.5, 8.5, 6, 7);
        p.line({9, 10, 15, 10});
        p.line({13, 8, 15, 10, 13, 12});
        p.line({15, 14, 9, 14});
        p.line({11, 12, 9, 14, 11, 16});
    } else if (name == QLatin1String("list")) {
        // Three rows at y 6, 12 and 18, each a dot at x 4 and a line from x 8 to 21.
        for (const qreal y : {6, 12, 18}) {
            p.dot(4, y, 1.5);
            p.line({8, y, 21, y});
        }
    } else if (name == QLatin1String("timeline")) {
        p.line({3, 17, 9, 9, 15, 15, 21, 7});
        p.dot(3, 17, 2);
        p.dot(9, 9, 2);
        p.dot(15, 15, 2);
        p.dot(21, 7, 2);
    } else if (name == QLatin1String("sports_esports")) {
        QPainterPath pad;
        pad.moveTo(7, 7);
        pad.lineTo(17, 7);
        pad.quadTo(22, 7, 22, 14);
        pad.quadTo(22, 19, 19, 19);
        pad.quadTo(17, 19, 15, 15);
        pad.lineTo(9, 15);
        pad.quadTo(7, 19, 5, 19);
        pad.quadTo(2, 19, 2, 14);
        pad.quadTo(2, 7, 7, 7);
        p.stroke(pad);
        p.line({5.5, 11, 9.5, 11});
        p.line({7.5, 9, 7.5, 13});
        p.dot(16, 10.5, 1.2);
        p.dot(18.5, 12.5, 1.2);
    } else if (name == QLatin1String("star")) {
        QPainterPath star;
        // Even k gives an outer point at radius 10, odd k an inner one at 4.2; ten points 36°
        // apart, starting straight up, make five tips.
        for (int k = 0; k < 10; ++k) {
            const qreal r = k % 2 == 0 ? 10 : 4.2;
            const qreal a = -M_PI / 2 + k * M_PI / 5;
            // The centre sits at y 12.8, so the top tip is at 2.8 and the lower tips reach about
            // 20.9.
            const QPointF point(12 + std::cos(a) * r, 12.8 + std::sin(a) * r);
            if (k == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        p.fill(star);
    } else if (name == QLatin1String("eye")) {
        // Watched: an open eye, its outline and the pupil.
        QPainterPath outline;
        outline.moveTo(2, 12);
        outline.quadTo(12, 1.5, 22, 12);
        outline.quadTo(12, 22.5, 2, 12);
        outline.closeSubpath();
        p.stroke(outline);
        p.circle(12, 12, 3.6);
        p.dot(12, 12, 1.6);
    } else if (name == QLatin1String("search")) {
        p.circle(10, 10, 6);
        // Only the handle is drawn at 2.6; the lens keeps width 2.
        p.setWidth(2.6);
        p.line({14.5, 14.5, 20.5, 20.5});
    } else if (name == QLatin1String("archive")) {
        p.rect(3, 4, 18, 5);
        p.rect(4.5, 9, 15, 11);
        p.line({12, 11.5, 12, 17});
        p.line({9.5, 14.5, 12, 17, 14.5, 14.5});
    } else if (name == QLatin1String("casino")) {
        // Five dots, four in the corners and one in the middle, inside a 17-unit square.
        p.rect(3.5, 3.5, 17, 17);
        p.dot(8, 8, 1.6);
        p.dot(16, 8, 1.6);
        p.dot(12, 12, 1.6);
        p.dot(8, 16, 1.6);
        p.dot(16, 16, 1.6);
    } else if (name == QLatin1String("copy")) {
        p.rect(8, 7, 12, 14);
        p.line({5, 17, 5, 4, 15, 4});
    } else if (name == QLatin1String("heart")) {
        QPainterPath heart;
        heart.moveTo(12, 20.5);
        heart.cubicTo(4, 15, 2, 11, 3, 7.5);
        heart.cubicTo(4, 4, 9, 3, 12, 7);
        heart.cubicTo(15, 3, 20, 4, 21, 7.5);
        heart.cubicTo(22, 11, 20, 15, 12, 20.5);
        heart.closeSubpath();
        p.fill(heart);
    } else if (name == QLatin1String("delete")) {
        p.line({4, 6.5, 20, 6.5});
        p.line({9, 6.5, 9, 4, 15, 4, 15, 6.5});
        p.line({6, 6.5, 7, 20.5, 17, 20.5, 18, 6.5});
        p.line({10, 10, 10, 17});
        p.line({14, 10, 14, 17});
    } else if (name == QLatin1String("check")) {
        // The check mark is the whole icon, so it is drawn at 2.6 from its first stroke.
        p.setWidth(2.6);
        p.line({4.5, 12.5, 9.5, 17.5, 19.5, 6.5});
    }
    painter->restore();
}

} // namespace qm
