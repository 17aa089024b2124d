import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "FavoriteView"
    title: "Favorite"
}
