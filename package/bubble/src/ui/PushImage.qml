import QtQuick 2.14
import QtQuick.Window 2.14
import QtQuick.Controls 2.14
import QtGraphicalEffects 1.13

Rectangle {
    id: rootWin
    width: 320
    height: 383
    color: "#2E2E35"
    radius: 6
    visible: false

    signal qmlShow()
    signal qmlExit()
    signal qmlNoShow()
    signal qmlOpenTV()
    signal qmlClickBubble()
    signal qmlClickPushImg()

    MouseArea {
        id: rootwinrect
        anchors.fill: parent
        onClicked: rootWin.qmlClickBubble()
    }

    Item {
        id: imageRect
        x: 0
        y: 0
        width: 320
        height: 180

        MouseArea {
            anchors.fill: parent
            onClicked: rootWin.qmlClickPushImg()
        }

        Image {
            id: topicimg
            // Decoded at the size shown (that of its frame), whatever size the server sends.
            sourceSize: Qt.size(320, 180)
            anchors.fill: parent
            source: strimgurl
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectCrop
            // Drawn through the rounded mask; the software renderer has no masks and draws it as it is.
            visible: GraphicsInfo.api === GraphicsInfo.Software
            onStatusChanged: {
                if (status === Image.Ready) {
                    if (!rootWin.visible) {
                        rootWin.visible = true
                        rootWin.qmlShow()
                    }
                } else if (status === Image.Error) {
                    console.log("Error loading image:", source)
                    rootWin.qmlExit()
                }
            }
        }

        Rectangle {
            id: topicmask
            anchors.fill: parent
            radius: 6
            visible: false
        }

        OpacityMask {
            anchors.fill: parent
            visible: !topicimg.visible
            source: topicimg
            maskSource: topicmask
        }
    }

    Button {
        id: noshowbtn
        x: 178
        y: 15
        width: 96
        height: 24
        padding: 0
        background: Rectangle {
            color: "black"
            radius: 2
        }
        contentItem: Text {
            text: "近期不再显示"
            font.family: "Microsoft YaHei"
            font.pixelSize: 13
            color: "#FFFFFF"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
        onClicked: rootWin.qmlNoShow()
    }

    Button {
        id: closebtn
        x: 281
        y: 15
        width: 24
        height: 24
        padding: 0
        background: Rectangle {
            color: "black"
            radius: 2
            Image {
                width: 14
                height: 14
                anchors.centerIn: parent
                source: "qrc:/src/img/close.png"
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
        onClicked: rootWin.qmlExit()
    }

    Button {
        id: opentvbtn
        x: 25
        y: 330
        width: 270
        height: 38
        padding: 0
        background: Image {
            anchors.fill: parent
            source: "qrc:/src/img/btnbk.png"
        }
        contentItem: Item {
            Text {
                width: 50
                height: 17
                anchors.centerIn: parent
                text: "去看看"
                font.family: "Microsoft YaHei"
                font.pixelSize: 16
                color: "#FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
        onClicked: rootWin.qmlOpenTV()
    }

    Text {
        id: maintitle
        textFormat: Text.PlainText
        x: 25
        y: 199
        width: 238
        height: 23
        text: strtitle
        font.family: "Microsoft YaHei"
        font.pixelSize: 18
        color: "#FFFFFF"
    }

    Item {
        id: tagrc
        x: 25
        y: 233
        width: 137
        height: 26
        visible: false

        Image {
            anchors.fill: parent
            source: "qrc:/src/img/tagbk.png"
        }

        Image {
            id: tagrclogo
            // Decoded at the size shown (that of its frame), whatever size the server sends.
            sourceSize: Qt.size(28, 16)
            x: 10
            y: 5
            width: 28
            height: 16
            source: strtipimg
            fillMode: Image.PreserveAspectCrop
            onStatusChanged: {
                if (status === Image.Ready)
                    tagrc.visible = true
            }
        }

        Text {
            id: tagrctxt
        textFormat: Text.PlainText
            x: 48
            y: 4
            width: 79
            height: 13
            text: strtipcontent
            font.family: "Microsoft YaHei"
            font.pixelSize: 13
            color: "#CCFF5F00"
        }
    }

    Text {
        id: subtitle
        textFormat: Text.PlainText
        x: 24
        y: tagrc.visible ? 271 : 250
        width: 280
        height: 15
        text: strsubtitle
        font.family: "Microsoft YaHei"
        font.pixelSize: 13
        color: "#7FFFFFFF"
        wrapMode: Text.WrapAnywhere
    }
}
