import QtQuick
import QtTest
import Quillmere

// The line icons: each draws the shape of its reference drawing, at the grid size
// and scaled, and follows its colour.
Item {
    id: stage
    width: 400
    height: 200

    TestCase {
        id: testCase
        name: "PaperIcon"
        when: windowShown

        readonly property var names: ["refresh", "settings", "nat", "list", "timeline", "sports_esports", "star",
                                      "eye", "search", "archive", "casino", "copy", "heart", "delete", "check"]

        Component {
            id: pair
            Row {
                property alias icon: icon
                property alias reference: reference
                property alias iconBox: iconBox
                property alias referenceBox: referenceBox
                property string name
                property real size: 24
                spacing: 8
                Rectangle {
                    id: iconBox
                    width: icon.width; height: icon.height; color: "white"
                    PaperIcon { id: icon; name: parent.parent.name; size: parent.parent.size; color: "black" }
                }
                Rectangle {
                    id: referenceBox
                    width: reference.width; height: reference.height; color: "white"
                    IconReference { id: reference; name: parent.parent.name; size: parent.parent.size }
                }
            }
        }

        // Ink of each pixel (0 white .. 1 black) of a box's picture.
        function inkOf(box) {
            const image = grabImage(box)
            const ink = []
            for (let y = 0; y < image.height; ++y)
                for (let x = 0; x < image.width; ++x)
                    ink.push(1 - image.pixel(x, y).r)
            return ink
        }
        function total(ink) { return ink.reduce((a, b) => a + b, 0) }
        // Pixels whose ink differs by more than a quarter: edges may differ by a shade.
        function differing(a, b) {
            let n = 0
            for (let i = 0; i < a.length; ++i)
                if (Math.abs(a[i] - b[i]) > 0.25) ++n
            return n
        }

        // One row at a time, at the window's origin: a picture of a box is cut from the
        // window at the box's place in its row.
        function make(name, size) {
            const row = createTemporaryObject(pair, stage, {name: name, size: size})
            verify(row)
            // The reference is drawn on a later frame.
            tryVerify(() => total(inkOf(row.referenceBox)) > 0, 2000, "reference " + name + " drawn")
            return row
        }

        function test_drawsTheReferenceShape_data() {
            const rows = []
            for (const size of [24, 48])
                for (const name of names)
                    rows.push({tag: name + "@" + size, name: name, size: size})
            return rows
        }
        function test_drawsTheReferenceShape(data) {
            const row = make(data.name, data.size)
            compare(row.icon.width, data.size)
            compare(row.icon.height, data.size)
            const mine = inkOf(row.iconBox), theirs = inkOf(row.referenceBox)
            verify(total(mine) > 0.5 * total(theirs), "as much ink: " + total(mine) + " against " + total(theirs))
            verify(total(mine) < 1.5 * total(theirs), "as much ink: " + total(mine) + " against " + total(theirs))
            const off = differing(mine, theirs)
            verify(off <= mine.length * 0.02, off + " of " + mine.length + " pixels differ")
        }

        // The comparison tells shapes apart: no icon passes for another.
        function test_otherShapesDiffer_data() {
            return [{tag: "star/heart", icon: "star", reference: "heart"},
                    {tag: "check/star", icon: "check", reference: "star"},
                    {tag: "list/archive", icon: "list", reference: "archive"},
                    {tag: "settings/search", icon: "settings", reference: "search"}]
        }
        function test_otherShapesDiffer(data) {
            const row = make(data.reference, 24)
            row.icon.name = data.icon
            tryVerify(() => differing(inkOf(row.iconBox), inkOf(row.referenceBox)) > 24 * 24 * 0.02, 2000,
                      data.icon + " drawn unlike " + data.reference)
        }

        function test_unknownNameDrawsNothing() {
            const row = createTemporaryObject(pair, stage, {name: "no such icon", size: 24})
            waitForRendering(row)
            compare(total(inkOf(row.iconBox)), 0)
        }

        function test_followsNameAndColour() {
            const row = make("list", 24)
            row.icon.color = "red"
            waitForRendering(row.icon)
            const image = grabImage(row.iconBox)
            // The list's first line, red now.
            const pixel = image.pixel(14, 6)
            verify(pixel.r > 0.9 && pixel.g < 0.2 && pixel.b < 0.2, "red: " + pixel)
            row.icon.name = "check"
            row.icon.color = "black"
            tryVerify(() => differing(inkOf(row.iconBox), inkOf(row.referenceBox)) > 24 * 24 * 0.02)
            row.reference.name = "check"
            tryVerify(() => differing(inkOf(row.iconBox), inkOf(row.referenceBox)) <= 24 * 24 * 0.02)
        }
    }
}
