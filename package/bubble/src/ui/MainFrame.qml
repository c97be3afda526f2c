import QtQuick 2.14
import QtQuick.Window 2.14
import QtQuick.Controls 2.14
import QtGraphicalEffects 1.13

Rectangle {
    id: bookbubble
    width: 320
    height: 70
    color: "#FF000000"
    radius: 5
    visible: false

    signal qmlShow()
    signal qmlExit()
    signal qmlNoShow()
    signal qmlOpenTV()

    Item {
        id: imageRect
        x: 0
        y: 0
        width: 126
        height: 70

        MouseArea {
            anchors.fill: parent
        }

        Image {
            id: bookimg
            // Decoded at the size shown (that of its frame), whatever size the server sends.
            sourceSize: Qt.size(126, 70)
            anchors.fill: parent
            source: strbookimgurl
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectCrop
            // Drawn through the rounded mask; the software renderer has no masks and draws it as it is.
            visible: GraphicsInfo.api === GraphicsInfo.Software
            onStatusChanged: {
                if (status === Image.Ready) {
                    if (!bookbubble.visible) {
                        bookbubble.visible = true
                        bookbubble.qmlShow()
                    }
                } else if (status === Image.Error) {
                    console.log("Error loading image:", source)
                    bookbubble.qmlExit()
                }
            }
        }

        Rectangle {
            id: bookmask
            anchors.fill: parent
            radius: 6
            visible: false
        }

        OpacityMask {
            anchors.fill: parent
            visible: !bookimg.visible
            source: bookimg
            maskSource: bookmask
        }
    }

    Text {
        id: title
        textFormat: Text.PlainText
        x: 140
        y: 6
        width: 180
        height: 20
        text: strtitle
        font.family: "Microsoft YaHei"
        font.pixelSize: 12
        color: "#FFFFFF"
    }

    Text {
        id: content
        textFormat: Text.PlainText
        x: 140
        y: 27
        width: 170
        height: 20
        text: strcontent
        font.family: "Microsoft YaHei"
        font.pixelSize: 12
        color: "#FFFFFF"
        wrapMode: Text.WrapAnywhere
    }

    MouseArea {
        x: 0
        y: 30
        width: 320
        height: 40
        cursorShape: Qt.PointingHandCursor
        onClicked: bookbubble.qmlOpenTV()
    }

    Button {
        id: closebtn
        x: 300
        y: 7
        width: 12
        height: 12
        padding: 0
        background: Rectangle {
            color: "transparent"
            Image {
                anchors.fill: parent
                source: "qrc:/src/img/close.png"
                fillMode: Image.PreserveAspectCrop
            }
        }
        onClicked: bookbubble.qmlExit()
    }
}
