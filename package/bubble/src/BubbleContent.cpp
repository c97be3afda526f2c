#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickWidget>

#include "Application.h"
#include "framework/utils/JsonFieldRule.h"

namespace {
void setPageText(QQuickWidget* view, const char* name, const QString& value) {
  view->rootContext()->setContextProperty(name, QVariant(value));
}
}  // namespace

void Application::fillBubbleContent(QQuickWidget* view, BubbleType type) {
  if (!view || strMessage.isEmpty()) return;
  const QJsonDocument doc = QJsonDocument::fromJson(strMessage.toUtf8());
  if (!doc.isObject() || !doc.object().value("data").isObject()) return;
  const QJsonObject data = doc.object().value("data").toObject();

  switch (type) {
    case BubbleType::MainFrame:
      if (nMsgType == 21001) {
        setPageText(view, "strtitle", JsonFieldRule::textField(data, "title"));
        setPageText(view, "strbookimgurl", JsonFieldRule::textField(data, "img"));
        setPageText(view, "strcontent", JsonFieldRule::textField(data, "desc"));
      } else if (nMsgType == 20002) {
        const QJsonArray list = data.value("list").toArray();
        if (list.isEmpty() || !list.first().isObject()) return;
        const QJsonObject first = list.first().toObject();
        setPageText(view, "strtitle", "PeluTV新片上线");
        setPageText(view, "strbookimgurl", JsonFieldRule::textField(first, "img"));
        setPageText(view, "strcontent", "您预约的《" + JsonFieldRule::textField(first, "title") + "》开播啦");
      }
      return;
    case BubbleType::PushImage:
    case BubbleType::PushText:
      nMsgId = 0;
      nMsgId = JsonFieldRule::intField(data, "id", 0);
      setPageText(view, "strtitle", JsonFieldRule::textField(data, "title"));
      if (type == BubbleType::PushImage) {
        setPageText(view, "strimgurl", JsonFieldRule::textField(data, "image"));
        setPageText(view, "strsubtitle", JsonFieldRule::textField(data, "content"));
        setPageText(view, "strtipimg", JsonFieldRule::textField(data, "tipImage"));
        setPageText(view, "strtipcontent", JsonFieldRule::textField(data, "tipContent"));
      } else {
        setPageText(view, "strcontent", JsonFieldRule::textField(data, "content"));
        startCloseTimer();
      }
      return;
    case BubbleType::None: return;
  }
}
