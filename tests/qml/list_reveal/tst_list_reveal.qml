import QtQuick
import QtTest
import Quillmere

// A list whose first screenful of entries is made over a few frames: the first rows
// come at once, the rest of the view follows frame by frame, and in the end the view
// shows exactly what it shows without the reveal, every row reachable by scrolling.
TestCase {
    id: tc
    name: "ListReveal"
    when: windowShown
    width: 420
    height: 420

    Component {
        id: listComponent
        Item {
            id: box
            width: 410
            height: 400
            property alias model: rows
            property alias plain: plainList
            property alias staged: stagedList
            property alias reveal: stagedReveal
            ListModel { id: rows }
            Component {
                id: rowDelegate
                Rectangle {
                    required property int index
                    required property string label
                    objectName: "row_" + index
                    width: ListView.view.width
                    height: 40 + (index % 3) * 7
                    color: index % 2 ? "#e0e0e0" : "#ffffff"
                    Text { anchors.centerIn: parent; text: parent.label }
                }
            }
            ListView {
                id: plainList
                width: 200
                height: 400
                clip: true
                model: rows
                delegate: rowDelegate
            }
            ListView {
                id: stagedList
                x: 210
                width: 200
                height: 400
                clip: true
                model: rows
                delegate: rowDelegate
            }
            ListReveal {
                id: stagedReveal
                view: stagedList
            }
        }
    }

    function fill(model, n, from) {
        for (let i = 0; i < n; ++i)
            model.append({ label: "Row " + ((from || 0) + i) })
    }
    // Rows of the view whose entries are made, among the first `n`.
    function made(list, n) {
        let count = 0
        for (let i = 0; i < n; ++i)
            if (list.itemAtIndex(i)) ++count
        return count
    }

    function test_firstRowsAtOnceTheRestOverFrames() {
        const box = createTemporaryObject(listComponent, tc)
        verify(box.reveal.active, "an empty list waits for its rows")
        fill(box.model, 100)
        box.plain.forceLayout()
        box.staged.forceLayout()
        // Without the reveal every row in view is made at once; with it, only the top.
        const inView = made(box.plain, 100)
        verify(inView >= 8, "rows in view: " + inView)
        const first = made(box.staged, inView)
        verify(first >= 1 && first < inView, "rows made at once: " + first + " of " + inView)
        verify(box.staged.itemAtIndex(0) !== null)
        tryVerify(() => !box.reveal.active, 2000)
        compare(box.staged.displayMarginEnd, 0)
        compare(made(box.staged, inView), inView)
    }

    function test_endsShowingWhatTheListShowsWithoutIt() {
        const box = createTemporaryObject(listComponent, tc)
        fill(box.model, 60)
        tryVerify(() => !box.reveal.active, 2000)
        waitForRendering(box)
        const plain = grabImage(box.plain)
        const staged = grabImage(box.staged)
        verify(plain.equals(staged), "the two lists are drawn alike")
    }

    function test_everyRowIsReachable() {
        const box = createTemporaryObject(listComponent, tc)
        fill(box.model, 80)
        // Scrolling while the reveal is under way fills the view at once.
        box.staged.forceLayout()
        verify(box.reveal.active)
        for (const i of [79, 0, 41, 3, 60]) {
            box.staged.positionViewAtIndex(i, ListView.Contain)
            verify(!box.reveal.active)
            const row = box.staged.itemAtIndex(i)
            verify(row !== null, "row " + i)
            compare(row.label, "Row " + i)
            // (Rows of other heights than the view's estimate may settle a pixel off the
            // edge when the view is moved while the reveal is under way.)
            verify(row.y >= box.staged.contentY - 2 && row.y + row.height <= box.staged.contentY + box.staged.height + 2,
                   "row " + i + " in view: " + row.y + "+" + row.height + " at " + box.staged.contentY)
        }
    }

    function test_anEmptiedListRevealsItsNextRowsAgain() {
        const box = createTemporaryObject(listComponent, tc)
        fill(box.model, 30)
        tryVerify(() => !box.reveal.active, 2000)
        box.model.clear()
        box.staged.forceLayout()
        compare(box.staged.count, 0)
        verify(box.reveal.active)
        fill(box.model, 30, 100)
        box.staged.forceLayout()
        box.plain.forceLayout()
        verify(made(box.staged, 30) < made(box.plain, 30))
        tryVerify(() => !box.reveal.active, 2000)
        compare(made(box.staged, 30), made(box.plain, 30))
        compare(box.staged.itemAtIndex(0).label, "Row 100")
    }

    // Rows added to a list already shown come in at once.
    function test_laterRowsComeAtOnce() {
        const box = createTemporaryObject(listComponent, tc)
        fill(box.model, 2)
        tryVerify(() => !box.reveal.active, 2000)
        fill(box.model, 40, 2)
        verify(!box.reveal.active)
        box.staged.forceLayout()
        box.plain.forceLayout()
        compare(made(box.staged, 42), made(box.plain, 42))
    }
}
