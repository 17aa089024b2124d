import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "CardView"
    title: "Card"
}
